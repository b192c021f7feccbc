#pragma once

#include <fstream>
#include <istream>
#include <optional>
#include <string>

// A list of recordings to picture, read an entry at a time so that a list of
// any length costs no memory.
struct recording_list {
    std::string name;           // as given, for messages
    std::ifstream file;         // unless the list is standard input
    std::istream* in = nullptr; // `file` or standard input
    char delimiter = '\n';
};

// Opens the list `name`, "-" for `standard_input`, whose entries end with
// `delimiter`. Throws std::runtime_error naming it when it cannot be opened.
void open_recording_list(recording_list& list, const std::string& name, char delimiter,
                         std::istream& standard_input);

// The next entry, empty ones skipped, or nothing at the list's end. Throws
// std::runtime_error when the list cannot be read.
std::optional<std::string> next_entry(recording_list& list);

// Where, relative to the output directory, the images of the listed
// recording `entry` go: its path with the extension of its last part
// removed, and leading "/" and "." parts dropped. Throws std::runtime_error
// for a ".." part, which could lead outside the output directory, and for a
// path that names no file.
std::string images_dir_of(const std::string& entry);
