#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// An image that could not be stored. The run reports it and goes on with the
// next window, unlike every other failure.
struct image_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Replaces `path` with `bytes` so that the final name never holds a partial
// file: the bytes go to a temporary file beside it, which is renamed over the
// final name. Throws image_write_error naming `path`; leaves no temporary
// file behind on any failure it sees.
void replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The hidden temporary file beside `path` for a write of this process:
// "." + final name + "." + host + "." + pid [+ "-" + attempt] + ".tmp". Host
// and pid let a later run tell what a killed run left behind from what a run
// still going, here or on another machine sharing the directory, is writing.
std::string temporary_name(const std::string& path, int attempt);

// Removes, from `dir` (empty: the current directory), the temporary files of
// images that runs on this host left behind when they were killed, that is
// those whose process no longer exists. Best effort: a directory that cannot
// be listed is left alone.
void remove_stale_temporary_files(const std::string& dir);
