#include "recording_list.hpp"

#include "recording_formats.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

std::string in_quotes(const std::string& text) {
    return "'" + text + "'";
}

std::string cannot_read(const recording_list& list) {
    return "cannot read the list of recordings " + in_quotes(list.name);
}

// Bytes read at once: a list arriving through a pipe is taken as it comes,
// a read at a time, whatever this size.
constexpr std::size_t read_size = 65536;

// Reads more of the list into its buffer: false at its end.
bool read_more(recording_list& list) {
    list.buffer.resize(read_size);
    list.taken = 0;
    list.held = 0;
    if (list.stream != nullptr) {
        list.stream->read(list.buffer.data(), static_cast<std::streamsize>(read_size));
        if (list.stream->bad()) {
            throw std::runtime_error(cannot_read(list));
        }
        list.held = static_cast<std::size_t>(list.stream->gcount());
        return list.held > 0;
    }
    for (;;) {
        const ssize_t got = ::read(list.file.fd, list.buffer.data(), read_size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::runtime_error(cannot_read(list) + ": " + std::strerror(errno));
        }
        list.held = static_cast<std::size_t>(got);
        return got > 0;
    }
}

// Whether the first of the `got` bytes of the list hold a control byte
// (other than a tab, a line end or the list's delimiter) or 0xFF, as every
// recording's header does and a list of paths hardly ever does.
bool holds_binary(const recording_list& list, std::size_t got) {
    for (std::size_t i = 0; i < std::min<std::size_t>(got, 64); ++i) {
        const auto c = static_cast<unsigned char>(list.buffer[i]);
        const bool text = c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ||
                          c == static_cast<unsigned char>(list.delimiter);
        if (!text || c == 0xff) {
            return true;
        }
    }
    return false;
}

// Whether the list starts with UTF-16's byte-order mark and a zero byte
// beside each ASCII one after it, as editors save "Unicode" text: read as
// bytes, its mark looks like an MP3 frame's sync, or its paths split into
// entries of stray bytes.
bool is_utf16_text(const unsigned char* head, std::size_t held) {
    const bool little = held >= 4 && head[0] == 0xff && head[1] == 0xfe;
    const bool big = held >= 4 && head[0] == 0xfe && head[1] == 0xff;
    if (!little && !big) {
        return false;
    }
    for (std::size_t i = 2; i + 1 < std::min<std::size_t>(held, 64); i += 2) {
        const unsigned char high = little ? head[i + 1] : head[i];
        const unsigned char low = little ? head[i] : head[i + 1];
        if (high != 0 || low == 0) {
            return i > 2; // past the first character: other text than ASCII
        }
    }
    return true;
}

// Refuses a recording given as a list, which would otherwise be split into
// thousands of entries of binary bytes, each reported as a failure. A list
// whose first path merely begins as a container's tag ("caff", "ID3") is
// text, and taken as a list. The first read holds the header unless the
// list comes through a pipe in smaller pieces; a recording is then tried
// as entries.
void refuse_a_recording(const recording_list& list) {
    const auto* head = reinterpret_cast<const unsigned char*>(list.buffer.data());
    if (is_utf16_text(head, list.held)) {
        throw std::runtime_error(in_quotes(list.name) +
                                 " is UTF-16 text: save the list of recordings as UTF-8, one "
                                 "path a line");
    }
    const recording_container* container = container_of_leading_bytes(head, list.held);
    if (container != nullptr && holds_binary(list, list.held)) {
        throw std::runtime_error(in_quotes(list.name) + " is a recording (" + container->name +
                                 "), not a list of recordings: " +
                                 (container->lossy ? lossy_container_refusal(*container)
                                                   : "to picture it, leave out --batch"));
    }
    // No path holds a NUL byte: a list of lines that does near its start is
    // an archive, a picture or other binary bytes, which split into
    // hundreds of entries, or entries that end with NUL.
    const std::size_t start = std::min<std::size_t>(list.held, 512);
    if (list.delimiter != '\0' && std::memchr(head, 0, start) != nullptr) {
        throw std::runtime_error(in_quotes(list.name) +
                                 " is not a list of recordings: it holds NUL bytes, which no path "
                                 "does (a list whose entries end with NUL, as find -print0 "
                                 "writes them, is read with -z)");
    }
}

// A list saved as UTF-8 with a byte-order mark starts with its three
// bytes, which are no part of its first path.
void skip_byte_order_mark(recording_list& list) {
    if (list.held >= 3 && std::memcmp(list.buffer.data(), "\xef\xbb\xbf", 3) == 0) {
        list.taken = 3;
    }
}

// The next byte of the list, or nothing at its end.
std::optional<char> next_byte(recording_list& list) {
    if (list.taken == list.held && !read_more(list)) {
        return std::nullopt;
    }
    if (!list.head_checked) {
        refuse_a_recording(list);
        skip_byte_order_mark(list);
        list.head_checked = true;
        if (list.taken == list.held) {
            return next_byte(list);
        }
    }
    return list.buffer[list.taken++];
}

void append(recording_list& list, std::string& entry, char c) {
    if (entry.size() == max_entry_length) {
        throw std::runtime_error(cannot_read(list) + ": its entry " +
                                 std::to_string(list.position + 1) + " is longer than " +
                                 std::to_string(max_entry_length) +
                                 " bytes, the longest path there can be");
    }
    entry.push_back(c);
}

// Claims the directory of an entry another share pictures, so that this
// share refuses its own entries that clash with it exactly as one run over
// the whole list would: the later of two. An entry that run would refuse
// claims nothing, and is that share's to report.
void claim_for_another_share(recording_list& list, const std::string& entry) {
    try {
        claim_images_dir(list, entry);
    } catch (const std::runtime_error&) {
    }
}

} // namespace

void open_recording_list(recording_list& list, const std::string& name, char delimiter,
                         std::istream& standard_input) {
    list.name = name;
    list.delimiter = delimiter;
    if (name == "-") {
        if (&standard_input == &std::cin) {
            list.file = file_descriptor(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
            if (list.file.fd < 0) {
                throw std::runtime_error(cannot_read(list) + ": " + std::strerror(errno));
            }
        } else {
            list.stream = &standard_input;
        }
        return;
    }
    const std::string cannot = cannot_read(list) + ": ";
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        throw std::runtime_error(cannot + "it is a directory");
    }
    list.file = file_descriptor(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (list.file.fd < 0) {
        throw std::runtime_error(cannot + std::strerror(errno));
    }
}

std::optional<std::string> next_entry(recording_list& list) {
    std::string entry;
    // A CR is held back until what follows it shows whether it ends a line.
    bool held_cr = false;
    for (;;) {
        const std::optional<char> c = next_byte(list);
        const bool cr_ends = held_cr && (!c || *c == '\n');
        if (held_cr && !cr_ends) {
            append(list, entry, '\r');
        }
        held_cr = false;
        if (!c || *c == list.delimiter) {
            if (!entry.empty()) {
                const std::int64_t position = list.position++;
                if (position % list.shard_count == list.shard_index) {
                    return entry;
                }
                claim_for_another_share(list, entry);
                entry.clear();
            }
            if (!c) {
                return std::nullopt;
            }
            continue;
        }
        if (*c == '\r' && list.delimiter == '\n') {
            held_cr = true;
            continue;
        }
        append(list, entry, *c);
    }
}

std::string images_dir_of(const std::string& entry) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= entry.size()) {
        const std::size_t slash = std::min(entry.find('/', from), entry.size());
        const std::string part = entry.substr(from, slash - from);
        if (part == "..") {
            throw std::runtime_error("its path has a '..' part, which could lead outside the "
                                     "output directory");
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    if (parts.empty() || entry.back() == '/') {
        throw std::runtime_error("its path names no file");
    }
    // "x.wav" gives "x"; a name that is all extension, as ".wav" or
    // "...wav", stays whole, so that it cannot become "." or "..".
    std::string& last = parts.back();
    const std::size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        const std::string stem = last.substr(0, dot);
        if (stem != "." && stem != "..") {
            last = stem;
        }
    }
    std::string dir;
    for (const auto& part : parts) {
        dir += (dir.empty() ? "" : "/") + part;
    }
    return dir;
}

std::string claim_images_dir(recording_list& list, const std::string& entry) {
    if (list.delimiter != '\0' && entry.find('\0') != std::string::npos) {
        throw std::runtime_error("it holds a NUL byte: if the list's entries end with NUL (as "
                                 "find -print0 writes them), read it with -z");
    }
    const std::string dir = images_dir_of(entry);
    const auto claimed = list.claimed_by.find(dir);
    if (claimed != list.claimed_by.end()) {
        // Named here: the earlier entry, or the directory, may read as this one.
        throw std::runtime_error("cannot picture " + in_quotes(entry) +
                                 ": its pictures would go to " + in_quotes(dir) + ", as those of " +
                                 in_quotes(claimed->second) + " listed before it do");
    }
    if (list.recent_dirs.size() == remembered_entry_num) {
        list.claimed_by.erase(list.recent_dirs.front());
        list.recent_dirs.pop_front();
    }
    list.recent_dirs.push_back(dir);
    list.claimed_by.emplace(dir, entry);
    return dir;
}
