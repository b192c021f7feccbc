#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// An image that could not be stored. The run reports it and goes on with the
// next window, unlike every other failure.
struct image_write_error : std::runtime_error {
    image_write_error(const std::string& message, int cause)
        : std::runtime_error(message), error_number(cause) {}
    int error_number; // errno of the failure
};

// Whether a write failed for a reason that fails every later write to the
// same file system too: it is full, over quota, or read-only.
bool fails_every_write(const image_write_error& error);

// Replaces `path` with `bytes` so that the final name never holds a partial
// file: the bytes go to a temporary file beside it, locked by this process
// for as long as it has that name, which is renamed over the final name.
// Only the final name's own length limits it, not that of the temporary
// path. Throws image_write_error naming `path`; leaves no temporary file
// behind on any failure it sees.
void replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The same for `size` bytes at `bytes` of a file that messages call `kind`
// ("cannot write page ..."), so that no copy of them has to be made first.
void replace_file(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  const char* kind);

// Whether a regular file stands under the final name `path` (a link is not
// followed, and is no image): since images are replaced whole, an image
// found there is whole.
bool final_file_exists(const std::string& path);

// The name of the hidden temporary file for a final file name `name` (no
// directory) for a write of this process: "." + name + "." + host + "." +
// pid [+ "-" + attempt] + ".tmp". The host keeps runs on other machines
// sharing the directory out of each other's way.
std::string temporary_name(const std::string& name, int attempt);

// Removes, from `dir` (empty: the current directory), the temporary files of
// images, overview pages (index.html, index-I-of-N.html) and metadata.json that runs on
// this host left behind when they were killed, that is those whose lock no
// process holds, in whatever PID namespace. Names of another form, or of
// another host, are never touched. Best effort: a directory that cannot be
// listed is left alone.
void remove_stale_temporary_files(const std::string& dir);
