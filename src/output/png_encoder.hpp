#pragma once

#include "large_pages.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What one worker reuses from image to image: two rows of pixels, the
// filtered rows, the zlib stream and the compressor's working memory and
// stream state, so that
// encoding allocates only the bytes it returns once these have grown.
struct png_scratch {
    std::vector<std::uint8_t> pixels[2]; // the row at hand and the row above
    unfilled_vector<std::uint8_t> rows;
    unfilled_vector<std::uint8_t> stream;
    unfilled_vector<std::uint8_t> compressor_memory;
    std::shared_ptr<void> compressor_state; // placed_compressor_state's, made on first use
};

// Writes row y (0 at the top) of an image into its second argument: its
// pixels' bytes, one per pixel (grey) or three (red, green, blue).
using png_row_source = std::function<void(int, std::uint8_t*)>;

// The PNG file of a rows x cols image (each at least 1) of `channels` bytes
// per pixel, 1 (grey) or 3 (red, green, blue), whose rows `source` writes,
// each once, top to bottom: 8 bits per byte of a pixel, not interlaced,
// every row with the Up filter, one zlib stream (ISA-L's DEFLATE level 1)
// in IDAT chunks. The same pixels always give the same bytes with the same
// ISA-L.
std::vector<std::uint8_t> encode_png(int rows, int cols, int channels, const png_row_source& source,
                                     png_scratch& scratch);
