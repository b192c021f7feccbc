#pragma once

#include "bilinear_stretch.hpp"
#include "colour_maps.hpp"
#include "level_scale.hpp"
#include "matrix.hpp"

#include <cstdint>
#include <vector>

// A long-term picture is one column per bin, its rows stretched to the
// picture's height as a window's are, and always red, green, blue: a bin
// with no audio is drawn in gap_colour, which no map gives any level, and
// grey levels are written as three equal bytes so that the gap can be.

// Magenta: far from every colour of every map (grey included), so that a
// gap is never read as a level.
extern const rgb_colour gap_colour;

// What one worker reuses from picture to picture.
struct long_term_scratch {
    matrix<std::uint8_t> levels;
    stretch_scratch stretch;
    std::vector<std::uint8_t> stretched;
};

// The levels on `scale` of `power` (bins x rows of the axis, NaN where a bin
// has no audio) into scratch.levels (rows x bins, row 0 the lowest
// frequency), and the stretch readied for a picture of `height` rows
// (at least 1). A below_top scale takes its top from the picture's own
// largest power.
void prepare_long_term(const matrix<double>& power, const level_scale& scale, int height,
                       long_term_scratch& scratch);

// Row y (0 at the top) of the prepared picture: bins x 3 bytes into `out`,
// gap_colour where gap[bin] is not 0.
void long_term_row(const long_term_scratch& prepared, colour_map colours,
                   const std::vector<std::uint8_t>& gap, int y, long_term_scratch& scratch,
                   std::uint8_t* out);

// 10 log10(max(p * power_factor, 1e-10)) of each power of `power` (bins x
// rows), transposed into rows x bins; NaN stays NaN.
void long_term_decibels(const matrix<double>& power, double power_factor, matrix<float>& out);
