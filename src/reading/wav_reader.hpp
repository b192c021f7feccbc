#pragma once

#include "file_descriptor.hpp"
#include "frame_block.hpp"
#include "recording_formats.hpp"

#include <cstdint>

// Our own reading of WAV samples: for standard input, and for files whose
// writer could not know their length when it wrote the header.

// Where the samples lie and how they are stored.
struct wav_layout {
    int sample_rate = 0;
    int channel_num = 0;
    int bytes_per_sample = 0; // 1 (unsigned, 0..255), 2, 3 or 4 (signed), 4 or 8 (float)
    bool is_float = false;
    std::int64_t data_offset = 0; // bytes before the first sample
    std::int64_t data_bytes = -1; // -1: the header's size is a placeholder, read to the end
};

// A recording we read ourselves.
struct wav_reader {
    wav_layout layout;
    file_descriptor file;
    std::int64_t position = 0; // frames of a stream read so far
};

// Reads the RIFF or RF64 WAVE header on `fd` up to the first sample: from
// its start when `in_order` is false, else (a pipe) from where it stands,
// which is then the first sample. Throws std::runtime_error saying what is
// wrong: no WAVE header, the input ending inside it, an encoding or a
// format that is not read (as refusal_of_wave_format says it).
wav_layout read_wav_layout(int fd, bool in_order);

// How the samples are stored.
stored_sample stored_sample_of(const wav_layout& layout);

// Frames declared by the header: -1 for a placeholder size.
std::int64_t declared_frame_num(const wav_layout& layout);

// Channel `channel` of `frame_num` frames laid out as `layout` says, in the
// scale they are stored in, into `out`.
void decode_channel(const unsigned char* frames, std::int64_t frame_num, const wav_layout& layout,
                    int channel, double* out);

// Frames [first, first + frame_num) of a file, channel `channel`, into `out`,
// through `block`. Returns how many frames were there (fewer only when the
// file ends early); throws std::runtime_error when reading fails.
std::int64_t read_wav_channel(const wav_reader& reader, int channel, std::int64_t first,
                              std::int64_t frame_num, double* out, frame_block& block);

// The next frames of a stream, at most `frame_num` and a block, into
// block.raw; how many, 0 at the end of the input or of the frames its
// header declares.
std::int64_t next_stream_frames(wav_reader& reader, std::int64_t frame_num, frame_block& block);
