#pragma once

#include "background_batches.hpp"
#include "matrix.hpp"
#include "pcen_batches.hpp"
#include "power_batches.hpp"

// What one worker reuses from window to window to make decibel matrices.
struct decibel_scratch {
    power_scratch power;
    pcen_scratch pcen;
    background_scratch background;
    matrix<float> decibels;
};

// 10 log10(max(p, 1e-10)) of each power p of a window multiplied by
// `power_factor` (1, or 1 over the square of the full scale), rows of
// analysis.axis (row 0 the lowest frequency) by segments of
// analysis.layout, into scratch.decibels: the analysis itself, before any
// level scale. With analysis.pcen on, the normalised values in their place;
// with analysis.background on, the decibels above each row's background.
const matrix<float>& window_decibels(const sample_source& read, const window_analysis& analysis,
                                     int sample_rate, double power_factor,
                                     decibel_scratch& scratch);
