#pragma once

#include "file_identity.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A picture, array or page that could not be stored. The run reports it and
// goes on with the next window, unlike every other failure.
struct file_write_error : std::runtime_error {
    file_write_error(const std::string& message, int cause)
        : std::runtime_error(message), error_number(cause) {}
    int error_number; // errno of the failure
};

// A file the run reads, which nothing it writes may replace.
struct read_input {
    file_identity identity;
    std::string name; // in messages: "the recording 'rec.wav'"
};

// The kind of recording ("WAV") that a file whose first `got` bytes (16
// suffice) are `head` holds, or nullptr when they are no recording's.
using recording_recogniser = const char* (*)(const unsigned char* head, std::size_t got);

// Whether a write failed for a reason that fails every later write to the
// same file system too: it is full, over quota, or read-only.
bool fails_every_write(const file_write_error& error);

// Replaces `path` with `bytes` so that the final name never holds a partial
// file: the bytes go to a temporary file beside it, locked by this process
// for as long as it has that name, which is renamed over the final name.
// Only the final name's own length limits it, not that of the temporary
// path. A file under the final name that is one of `inputs`, or whose
// leading bytes `recognise` takes for a recording (whatever its name, and
// wherever it was listed: a batch's later entry is not read yet), is left
// alone, and nothing is written. Throws file_write_error naming `path`
// (and what it would replace); leaves no temporary file behind on any
// failure it sees. Messages call the file `kind` ("cannot write page ...").
void replace_file(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  const char* kind, const std::vector<read_input>& inputs,
                  recording_recogniser recognise);
void replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  const char* kind = "picture", const std::vector<read_input>& inputs = {},
                  recording_recogniser recognise = nullptr);

// Whether a regular file stands under the final name `path` (a link is not
// followed, and is no picture): since files are replaced whole, one found
// there is whole.
bool final_file_exists(const std::string& path);

// The name of the hidden temporary file for a final file name `name` (no
// directory) for a write of this process: "." + name + "." + host + "." +
// pid [+ "-" + attempt] + ".tmp". The host keeps runs on other machines
// sharing the directory out of each other's way.
std::string temporary_name(const std::string& name, int attempt);

// Removes, from `dir` (empty: the current directory), the temporary files of
// pictures, arrays, overview pages (index.html, index-I-of-N.html) and
// metadata.json that runs on
// this host left behind when they were killed, that is those whose lock no
// process holds, in whatever PID namespace. Names of another form, or of
// another host, are never touched. Best effort: a directory that cannot be
// listed is left alone.
void remove_stale_temporary_files(const std::string& dir);
