#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Where a WAV file's samples lie and how they are stored, as far as reading
// them without libsndfile needs: for standard input, and for files whose
// writer could not know their length when it wrote the header.
struct wav_layout {
    int sample_rate = 0;
    int channel_num = 0;
    int bytes_per_sample = 0; // 1 (unsigned, 0..255), 2, 3 or 4 (signed), 4 or 8 (float)
    bool is_float = false;
    std::int64_t data_offset = 0; // bytes before the first sample
    std::int64_t data_bytes = -1; // -1: the header's size is a placeholder, read to the end
};

// Reads `count` bytes into `into`; returns fewer only at the end of input.
using byte_source = std::function<std::size_t(unsigned char* into, std::size_t count)>;

// Reads a RIFF or RF64 WAVE header from `read` up to the first sample.
// Throws std::runtime_error saying what is wrong: no WAVE header, the input
// ending inside it, an encoding other than integer or float samples.
wav_layout read_wav_layout(const byte_source& read);

// One channel of `frame_num` frames laid out as `layout` says, in the scale
// they are stored in, into `out`.
void decode_channel(const unsigned char* frames, std::int64_t frame_num, const wav_layout& layout,
                    int channel, double* out);
