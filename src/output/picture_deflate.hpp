#pragma once

#include "large_pages.hpp"
#include "picture_matches.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// What the encoder reuses from picture to picture.
struct picture_deflate_scratch {
    std::vector<picture_match> matches;
};

// Writes into `stream`, resized to fit, the zlib stream (RFC 1950, DEFLATE
// of RFC 1951) of the `size` bytes of `data`: rows of filtered PNG pixels,
// each `row_length` bytes long (its filter byte included), their pixels
// `pixel_bytes` bytes each. Returns the stream's length. Each block of the
// stream has one Huffman code made for it (or is stored, where that is
// shorter); the only repeats looked for are those a pixel and a row back
// (see picture_matches.hpp). The same bytes always give the same stream, on
// every processor.
std::size_t picture_zlib(const std::uint8_t* data, std::size_t size, std::size_t row_length,
                         std::size_t pixel_bytes, unfilled_vector<std::uint8_t>& stream,
                         picture_deflate_scratch& scratch);

// The same with the portable scan alone, for comparing the two.
std::size_t picture_zlib_portably(const std::uint8_t* data, std::size_t size,
                                  std::size_t row_length, std::size_t pixel_bytes,
                                  unfilled_vector<std::uint8_t>& stream,
                                  picture_deflate_scratch& scratch);
