#pragma once

#include "matrix.hpp"

#include <cstdint>
#include <vector>

// Where each output row or column samples its source, for the sizes it was
// prepared for, and the two source rows last interpolated along; kept by a
// worker from image to image.
struct stretch_scratch {
    int source_rows = 0, source_cols = 0, rows = 0, cols = 0; // the sizes of the weights
    std::vector<int> col_offsets;          // left source column of each output column
    std::vector<std::int16_t> col_weights; // its two weights, of 2048 in all
    std::vector<int> row_offsets;          // upper source row of each output row (may be -1)
    std::vector<std::int16_t> row_weights;
    std::vector<std::int16_t> along[2]; // two source rows interpolated along, times 128
    int along_row[2] = {-1, -1};        // which source rows they are; -1 for none
};

// Readies `scratch` to stretch a source of source_rows x source_cols (at
// least 1 x 1) to rows x cols with stretched_row; the weights are computed
// only when the sizes change.
void prepare_stretch(int source_rows, int source_cols, int rows, int cols,
                     stretch_scratch& scratch);

// The source columns that stretched_row reads, for the sizes prepare_stretch
// readied `scratch` for, into `sampled`: source_cols flags, 1 where read.
// Shrinking a long window, the rest are never read, and need no level.
void sampled_columns(const stretch_scratch& scratch, std::vector<std::uint8_t>& sampled);

// Row y (0 to rows - 1) of `source`, stretched as prepare_stretch readied
// `scratch` for, into `out` (cols bytes). Rows come in any order; one next to
// the row before reuses its work. Bilinear interpolation with pixel centres
// aligned: output position d samples the source at
// (d + 0.5) * source_size / size - 0.5. Weights are in 11-bit fixed point,
// rounded, and combined exactly as OpenCV's resize with INTER_LINEAR does for
// 8-bit images, so that every pixel equals its.
void stretched_row(const matrix<std::uint8_t>& source, int y, stretch_scratch& scratch,
                   std::uint8_t* out);

// `source` (at least 1 x 1) stretched or shrunk to rows x cols, every row as
// stretched_row gives it.
void stretch_bilinear(const matrix<std::uint8_t>& source, int rows, int cols,
                      matrix<std::uint8_t>& out, stretch_scratch& scratch);
