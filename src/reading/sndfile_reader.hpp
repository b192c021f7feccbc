#pragma once

#include "file_descriptor.hpp"
#include "frame_block.hpp"
#include "recording_formats.hpp"

#include <sndfile.hh>

#include <cstdint>
#include <string>

// libsndfile's reading, for every container we read whose header says
// where its samples end.
struct sndfile_reader {
    SndfileHandle file;
    stored_sample encoding = stored_sample::pcm_16;
};

// Opens the recording on `file` (taken over, closed even on failure) and
// checks what libsndfile says of it: a container and encoding we read, a
// sample rate, channels and a length; compressed audio, which our own
// readers decode, is refused. Throws std::runtime_error saying why not,
// without the path.
sndfile_reader open_with_libsndfile(file_descriptor file);

// Frames [first, first + frame_num) of channel `channel` (checked by the
// caller), in the scale the file stores (8-bit PCM as 0..255), into `out`,
// through `block`. Returns how many frames were there: fewer only when the
// file ends or fails early. Throws std::runtime_error when it cannot seek to
// `first`.
std::int64_t read_sndfile_channel(sndfile_reader& reader, int channel, std::int64_t first,
                                  std::int64_t frame_num, double* out, frame_block& block);
