#pragma once

#include "file_descriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A list of recordings to picture, read an entry at a time so that a list of
// any length costs no more memory than its longest entry and the recent
// entries' directories.
struct recording_list {
    std::string name; // as given, for messages
    // The list's file, or a copy of standard input's descriptor: read
    // through a descriptor, a failed read is told from the end, with its
    // reason.
    file_descriptor file;
    std::istream* stream = nullptr; // read instead: a stream given as standard input
    std::vector<char> buffer;       // bytes read and not yet taken, from `taken` to `held`
    std::size_t taken = 0;
    std::size_t held = 0;
    char delimiter = '\n'; // with '\n', a CR before it (CR LF) ends the entry as well
    // With --shard I/N, the entries taken are those whose position, counted
    // from 0 over entries (not empty ones), is I modulo N.
    std::int64_t shard_index = 0;
    std::int64_t shard_count = 1;
    std::int64_t position = 0; // of the next entry
    bool head_checked = false; // whether its first bytes were found to be no recording
    // The images directories of the most recent entries taken, oldest
    // first, with the entry that claimed each.
    std::deque<std::string> recent_dirs;
    std::unordered_map<std::string, std::string> claimed_by;
};

// The longest entry accepted, in bytes: the longest path the system takes.
constexpr std::size_t max_entry_length = 4096;

// How many recent entries' images directories are remembered, so that two
// entries whose pictures would go to one directory are told apart without
// a list of any length costing memory without bound.
constexpr std::size_t remembered_entry_num = 65536;

// Opens the list `name`, "-" for `standard_input` (the process's own is
// read through its descriptor), whose entries end with `delimiter`. Throws
// std::runtime_error naming it, and saying why, when it cannot be opened or
// is a directory.
void open_recording_list(recording_list& list, const std::string& name, char delimiter,
                         std::istream& standard_input);

// The next entry of the list's shard, empty ones skipped, or nothing at the
// list's end. The entries of other shards passed on the way claim their
// images directories (claim_images_dir), as they would in one run. A list
// of lines may end them with LF or CR LF, and its last line with neither.
// Throws std::runtime_error when a read of the list fails, with the
// system's reason, or an entry is longer than max_entry_length; the entries
// before are given first. A list whose first bytes are those of a recording
// (a recording given with --batch) is refused before any entry, in one line
// saying how to picture it.
std::optional<std::string> next_entry(recording_list& list);

// Where, relative to the output directory, the images of the listed
// recording `entry` go: its path with the extension of its last part
// removed, and leading "/" and "." parts dropped. Throws std::runtime_error
// for a ".." part, which could lead outside the output directory, and for a
// path that names no file.
std::string images_dir_of(const std::string& entry);

// images_dir_of(entry), claimed for `entry` among the recent entries of the
// list. Throws std::runtime_error, saying what is wrong with the entry, for
// a NUL byte in an entry of a list of lines (a list made with -print0 read
// without -z), and when the directory is that of one of the last
// remembered_entry_num entries, naming that entry.
std::string claim_images_dir(recording_list& list, const std::string& entry);
