#include "recording_list.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

void open_recording_list(recording_list& list, const std::string& name, char delimiter,
                         std::istream& standard_input) {
    list.name = name;
    list.delimiter = delimiter;
    if (name == "-") {
        list.in = &standard_input;
        return;
    }
    list.file.open(name, std::ios::binary);
    if (!list.file) {
        throw std::runtime_error("cannot read the list of recordings '" + name + "'");
    }
    list.in = &list.file;
}

std::optional<std::string> next_entry(recording_list& list) {
    std::string entry;
    while (std::getline(*list.in, entry, list.delimiter)) {
        if (!entry.empty()) {
            return entry;
        }
    }
    if (list.in->bad()) {
        throw std::runtime_error("cannot read the list of recordings '" + list.name + "'");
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
