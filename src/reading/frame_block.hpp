#pragma once

#include "large_pages.hpp"

#include <cstdint>

// What a reader reads at a time, at most: enough to keep calls few, little
// enough that a recording with many channels keeps memory flat.
constexpr std::int64_t read_block_bytes = 64 * 1024;

// Frames as the file stores them, a block at a time; kept by a reader from
// call to call so that reading allocates nothing once it has grown.
struct frame_block {
    large_vector<short> pcm_16;
    large_vector<int> pcm_32;
    large_vector<float> float_32;
    large_vector<double> float_64;
    large_vector<unsigned char> raw; // frames as bytes, where we read them ourselves
};

// Frames of `frame_bytes` each in one block: at least 1, at most `frame_num`.
inline std::int64_t block_frame_num(std::int64_t frame_bytes, std::int64_t frame_num) {
    const std::int64_t fit = read_block_bytes / frame_bytes;
    return fit < 1 ? 1 : fit < frame_num ? fit : frame_num;
}
