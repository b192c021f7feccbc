#pragma once

#include "background_batches.hpp"
#include "level_scale.hpp"
#include "pcen_batches.hpp"
#include "power_batches.hpp"

#include <cstdint>
#include <vector>

// What one worker reuses from window to window to make level matrices.
struct level_scratch {
    power_scratch power;
    pcen_scratch pcen;
    background_scratch background;
    matrix<std::uint8_t> levels;
    std::vector<std::uint8_t> column; // one segment's levels, on their way to their column
    // The thresholds of the last fixed scale used, found once per worker.
    level_scale prepared_scale;
    level_thresholds prepared;
    bool is_prepared = false;
    matrix<double> whole_power; // a below_top scale's powers of the whole window
    // On a below_top scale, the last window's largest power (before
    // power_factor): the top its levels are below, 0 when it has none.
    double top_power = 0.0;
};

// The level matrix (rows of analysis.axis x segments of analysis.layout) of
// a window on `scale`, into scratch.levels. The samples are read and
// transformed a batch of segments at a time, so that only the level matrix
// grows with the window; on a below_top scale the powers of the whole window
// are held as well, since no level is known before the window's largest
// power is. With analysis.pcen on, the levels are of the normalised values
// on the scale's low and high; with analysis.background on, of the decibels
// above each row's background likewise (its powers and context's are held).
// Only the segments that `sampled` flags (a flag a segment; empty: all) have
// levels found, the others' left as they were: a picture shrinking a long
// window reads a few of them, and the rest would cost a normalised value or
// a level each for nothing.
const matrix<std::uint8_t>& window_levels(const sample_source& read,
                                          const window_analysis& analysis, int sample_rate,
                                          const level_scale& scale, level_scratch& scratch,
                                          const std::vector<std::uint8_t>& sampled = {});

// window_levels with default_analysis(frame_num, sample_rate) on the fixed scale.
const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, level_scratch& scratch);
