#pragma once

#include "large_pages.hpp"
#include "picture_deflate.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What one worker reuses from image to image: two rows of pixels, the
// filtered rows, the zlib stream and the encoder's match list, so that
// encoding allocates only the bytes it returns once these have grown.
struct png_scratch {
    std::vector<std::uint8_t> pixels[2]; // the row at hand and the row above
    unfilled_vector<std::uint8_t> rows;
    unfilled_vector<std::uint8_t> stream;
    picture_deflate_scratch deflate;
    std::shared_ptr<void> other_writer_state; // what a zlib_writer of its own keeps
};

// Writes row y (0 at the top) of an image into its second argument: its
// pixels' bytes, one per pixel (grey) or three (red, green, blue).
using png_row_source = std::function<void(int, std::uint8_t*)>;

// Writes into its fifth argument, resized to fit, the zlib stream of the
// filtered rows at its first (their size, each row's length with its filter
// byte, the bytes of a pixel): returns the stream's length.
using zlib_writer = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                                    unfilled_vector<std::uint8_t>&, png_scratch&);

// Writes the filtered bytes of a row (its first argument, its length the
// third) to its last argument, given the row above (zeros above the first)
// and the bytes of a pixel.
using row_filter = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t,
                            std::uint8_t*);

// How rows become a PNG's zlib stream: one filter for every row, then a
// zlib stream of the filtered rows.
struct png_method {
    std::uint8_t filter_type;
    row_filter filter_row;
    zlib_writer write_zlib;
};

// The method made for pictures: the Paeth filter (paeth_filter.hpp), then
// picture_zlib (picture_deflate.hpp).
png_method picture_png_method();

// The PNG file of a rows x cols image (each at least 1) of `channels` bytes
// per pixel, 1 (grey) or 3 (red, green, blue), whose rows `source` writes,
// each once, top to bottom: 8 bits per byte of a pixel, not interlaced,
// every row filtered and the whole stream written by `method`, in IDAT
// chunks. The same pixels always give the same bytes, on every processor.
std::vector<std::uint8_t> encode_png(int rows, int cols, int channels, const png_row_source& source,
                                     png_scratch& scratch,
                                     const png_method& method = picture_png_method());
