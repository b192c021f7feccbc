#pragma once

#include "level_scale.hpp"
#include "power_spectrogram.hpp"

#include <cstdint>
#include <functional>
#include <vector>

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
    // The thresholds of the last fixed scale used, found once per worker.
    level_scale prepared_scale;
    level_thresholds prepared;
    bool is_prepared = false;
    matrix<double> window_power; // a below_top scale's powers of the whole window
};

// The level matrix of a window of `frame_num` samples (at least one) on
// `scale`, into scratch.levels. The samples are read and transformed a batch
// of segments at a time, so that only the level matrix grows with the
// window; on a below_top scale the powers of the whole window are held as
// well, since no level is known before the window's largest power is.
const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, const level_scale& scale,
                                          level_scratch& scratch);

// window_levels on the fixed scale.
const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, level_scratch& scratch);
