/*
 * Turns a matrix of bin powers into the pixel rows of a picture, or into decibels.
 * prepare_long_term must run before long_term_row, which takes levels from `prepared` but the
 * stretch and its row buffer from `scratch`, so both must be readied for the same picture.
 */
#include "long_term_picture.hpp"

#include <cmath>

const rgb_colour gap_colour = {255, 0, 255};

void prepare_long_term(const matrix<double>& power, const level_scale& scale, int height,
                       long_term_scratch& scratch) {
    scratch.levels.resize(power.cols, power.rows);
    // The largest power is searched for only when the scale reads it, which saves a pass over the
    // matrix.
    levels_into(power, scratch.levels, 0,
                thresholds_of(scale, scale.below_top ? largest_power(power) : 0.0));
    // One column per bin: only the rows are stretched.
    prepare_stretch(power.cols, power.rows, height, power.rows, scratch.stretch);
    scratch.stretched.resize(static_cast<std::size_t>(power.rows));
}

void long_term_row(const long_term_scratch& prepared, colour_map colours,
                   const std::vector<std::uint8_t>& gap, int y, long_term_scratch& scratch,
                   std::uint8_t* out) {
    const int height = scratch.stretch.rows;
    const int cols = prepared.levels.cols;
    // Level rows run upwards from the lowest frequency and picture rows downwards: at height 100,
    // y = 0 takes stretched row 99.
    stretched_row(prepared.levels, height - 1 - y, scratch.stretch, scratch.stretched.data());
    const colour_table* table = colours == colour_map::gray ? nullptr : &colours_of(colours);
    for (int c = 0; c < cols; ++c) {
        std::uint8_t* pixel = out + 3 * static_cast<std::ptrdiff_t>(c);
        const std::uint8_t level = scratch.stretched[static_cast<std::size_t>(c)];
        // Tested before the level, because a gap's NaN powers became level 0 and would otherwise
        // look like silence.
        if (gap[static_cast<std::size_t>(c)] != 0) {
            pixel[0] = gap_colour[0];
            pixel[1] = gap_colour[1];
            pixel[2] = gap_colour[2];
        } else if (table == nullptr) {
            pixel[0] = pixel[1] = pixel[2] = level;
        } else {
            pixel[0] = (*table)[level][0];
            pixel[1] = (*table)[level][1];
            pixel[2] = (*table)[level][2];
        }
    }
}

void long_term_decibels(const matrix<double>& power, double power_factor, matrix<float>& out) {
    out.resize(power.cols, power.rows);
    for (int b = 0; b < power.rows; ++b) {
        const double* p = power.row(b);
        for (int k = 0; k < power.cols; ++k) {
            // The floor keeps silence finite; NaN stays NaN.
            const double value = p[k] * power_factor;
            // 1e-10 comes out as -100 dB, the least value written. The comparison is false for
            // NaN, which therefore passes through.
            const double floored = value < 1e-10 ? 1e-10 : value;
            out.at(k, b) = static_cast<float>(10.0 * std::log10(floored));
        }
    }
}
