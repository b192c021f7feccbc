#pragma once

#include "percentile.hpp"
#include "power_spectrogram.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// Background removal: each row's background is a statistic of its decibels
// over the window's frames and context frames around it; a value is the
// decibels above it, at least 0.

enum class background_statistic { median, mean, percentile };

// How a run's windows have their background removed.
struct background_plan {
    bool on = false;
    background_statistic statistic = background_statistic::median;
    double percentile = 50.0; // 0 .. 100, for the median 50
    // Context frames are those of the window's own frame grid whose index
    // is a multiple of it: a quarter of the frames around the window cost
    // half a window's transforms, not two windows'.
    int stride = 4;
};

// The decibels of a power (already times its factor), as arrays hold them:
// 10 log10(max(p, 1e-10)); NaN stays NaN.
double decibels_of(double power);

// The background of one row, the plan's statistic of the decibels of the
// `n` powers at `powers` (each times `power_factor`; at least one): for
// the median and percentiles numpy's linear interpolation between ranks;
// NaN when any power is NaN. `work` is scratch.
double row_background(const double* powers, std::size_t n, const background_plan& plan,
                      double power_factor, selection_scratch& work);

// The context frames of a window on its own grid, where frame j (of
// `layout`) starts j * hop - pad samples after the window's first sample:
// those of index a multiple of `stride`, below 0 or past the window's last
// frame, that lie wholly within one window length (layout.sample_num)
// before and after the window and within the `before` and `after` samples
// the recording holds around it.
struct context_frames {
    int before_num = 0;  // frames -stride, -2 stride, ..., -before_num stride
    int first_after = 0; // the first frame after, a multiple of stride
    int after_num = 0;   // first_after, first_after + stride, ...
};

context_frames context_of(const segment_layout& layout, int stride, std::int64_t before,
                          std::int64_t after);
