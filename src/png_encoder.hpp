#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

// What one worker reuses from image to image: the compressor, the filtered
// rows and the zlib stream, so that encoding allocates only the bytes it
// returns once these have grown.
struct png_scratch {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> stream;
};

png_scratch make_png_scratch();

// The PNG file of an 8-bit BGR image: 8-bit RGB, not interlaced, every row
// with the Up filter, one zlib stream (DEFLATE level 1) in IDAT chunks.
// The same image always gives the same bytes with the same DEFLATE library.
std::vector<std::uint8_t> encode_png(const cv::Mat& image, png_scratch& scratch);
