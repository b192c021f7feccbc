#pragma once

#include "level_scale.hpp"
#include "matrix.hpp"
#include "power_batches.hpp"
#include "row_background.hpp"

#include <cstdint>
#include <utility>
#include <vector>

// What one worker reuses from window to window to remove backgrounds.
struct background_scratch {
    // Rows x frames: the statistic's frames, in order of their samples; a
    // row's powers side by side for its statistic. Each is written before
    // it is read: growing it clears nothing.
    matrix<double, false> powers;
    // The window's segments that are held (those a picture samples, or
    // all), a row of bins each: a picture of a long window samples few of
    // them, and a segment's powers stay side by side as they came.
    matrix<double, false> held;
    std::vector<int> held_row;      // each of the window's segments' in `held`, -1: none
    std::vector<double> background; // each row's, in dB
    std::vector<double> over;       // each row's 10^(-background / 10)
    selection_scratch work;         // to select among a row's values
    // The thresholds of the last scale of dB above background, found once
    // per worker.
    level_scale prepared_scale;
    level_thresholds prepared;
    bool is_prepared = false;
};

// The samples on each side of a window that its context reads at most:
// one window's (none unless analysis.background is on).
std::int64_t background_context_samples(const window_analysis& analysis);

// The powers of a window's segments that `sampled` flags (analysis.background
// on; a flag a segment, empty: all) and of the statistic's frames (of the
// window's own and of those context_of finds within the `before` and
// `after` samples `read` holds), and each row's background from the latter
// (times `power_factor`, in dB), into `scratch`: it depends on the
// recording and the window alone, not on other windows. Of the context only
// its runs of frames are read.
void background_rows(const sample_source& read, const window_analysis& analysis, int sample_rate,
                     double power_factor, power_scratch& power, background_scratch& scratch,
                     const std::vector<std::uint8_t>& sampled = {});

// The values of background_rows' window (given every segment), rows x
// segments, into `out`: each power's decibels, 10 log10(max(p power_factor,
// 1e-10)), less its row's background, and 0 where that is below 0 (NaN
// stays NaN).
void background_decibels(const background_scratch& scratch, double power_factor,
                         matrix<float>& out);

// The levels of those values on `scale` (of values above_background, its
// power_factor the powers'), rows x segments, into `levels`: of the segments
// `sampled` flags (a flag a segment; empty: all; background_rows given the
// same or all), the others' left as they were.
void background_levels(background_scratch& scratch, const level_scale& scale,
                       const std::vector<std::uint8_t>& sampled, matrix<std::uint8_t>& levels);
