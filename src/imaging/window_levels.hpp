#pragma once

#include "power_spectrogram.hpp"

#include <cstdint>
#include <functional>
#include <vector>

// 8-bit level on the fixed scale shared by every image, of a value already
// on the logarithmic scale v = 10 ln p: floor((clip(v, -200, 200) + 200) *
// 255 / 400). NaN gives level 0.
std::uint8_t level_of_log_power(double v);

// The level of one power value p.
std::uint8_t level_of(double power);

// Power spectra (segments x bins) to the level matrix (bins x segments: row
// 0 is 0 Hz, column 0 the earliest segment).
matrix<std::uint8_t> level_matrix(const matrix<double>& spectra);

// The levels of `spectra` into columns first_column .. of `levels` (bins x
// segments).
void levels_into(const matrix<double>& spectra, matrix<std::uint8_t>& levels, int first_column);

// Supplies `count` samples of a window, from `offset` samples after its
// start, into `out`: each call continues where the one before stopped.
using sample_source = std::function<void(std::int64_t offset, std::int64_t count, double* out)>;

// What one worker reuses from window to window to make level matrices.
struct level_scratch {
    large_vector<double> samples; // the samples of the segments at hand
    std::vector<double> taper;
    real_transform transform;
    matrix<double> power;
    matrix<std::uint8_t> levels;
};

// The level matrix of a window of `frame_num` samples (at least one), into
// scratch.levels. The samples are read and turned into levels a batch of
// segments at a time, so that only the level matrix grows with the window.
const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, level_scratch& scratch);
