#pragma once

#include "matrix.hpp"

#include <cstdint>
#include <vector>

// Where each output row or column samples its source, kept by a worker from
// image to image.
struct stretch_scratch {
    std::vector<int> col_offsets;          // left source column of each output column
    std::vector<std::int16_t> col_weights; // its two weights, of 2048 in all
    std::vector<int> row_offsets;          // upper source row of each output row (may be -1)
    std::vector<std::int16_t> row_weights;
    std::vector<std::int16_t> upper, lower; // two source rows interpolated along, times 128
};

// `source` (at least 1 x 1) stretched or shrunk to rows x cols by bilinear
// interpolation with pixel centres aligned: output position d samples the
// source at (d + 0.5) * source_size / size - 0.5. Weights are in 11-bit
// fixed point, rounded, and combined exactly as OpenCV's resize with
// INTER_LINEAR does for 8-bit images, so that every pixel equals its.
void stretch_bilinear(const matrix<std::uint8_t>& source, int rows, int cols,
                      matrix<std::uint8_t>& out, stretch_scratch& scratch);
