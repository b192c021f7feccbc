#include "recording_list.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

std::string in_quotes(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

void open_recording_list(recording_list& list, const std::string& name, char delimiter,
                         std::istream& standard_input) {
    list.name = name;
    list.delimiter = delimiter;
    if (name == "-") {
        list.in = &standard_input;
        return;
    }
    const std::string cannot = "cannot read the list of recordings " + in_quotes(name) + ": ";
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        throw std::runtime_error(cannot + "it is a directory");
    }
    errno = 0;
    list.file.open(name, std::ios::binary);
    if (!list.file) {
        throw std::runtime_error(cannot + (errno != 0 ? std::strerror(errno) : "cannot open it"));
    }
    list.in = &list.file;
}

std::optional<std::string> next_entry(recording_list& list) {
    std::string entry;
    char c = 0;
    for (;;) {
        const bool got = static_cast<bool>(list.in->get(c));
        if (!got || c == list.delimiter) {
            if (!entry.empty()) {
                const std::int64_t position = list.position++;
                if (position % list.shard_count == list.shard_index) {
                    return entry;
                }
                entry.clear();
            }
            if (!got) {
                break;
            }
            continue;
        }
        if (entry.size() == max_entry_length) {
            throw std::runtime_error("cannot read the list of recordings " + in_quotes(list.name) +
                                     ": its entry " + std::to_string(list.position + 1) +
                                     " is longer than " + std::to_string(max_entry_length) +
                                     " bytes, the longest path there can be");
        }
        entry.push_back(c);
    }
    if (list.in->bad()) {
        throw std::runtime_error("cannot read the list of recordings " + in_quotes(list.name));
    }
    return std::nullopt;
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
    if (list.delimiter == '\n' && entry.back() == '\r') {
        throw std::runtime_error("it ends with a carriage return: is the list in CRLF?");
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
