#pragma once

#include "percentile.hpp"
#include "power_spectrogram.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// Background removal: each row's background is a statistic of its decibels
// over frames of the window and of the context around it, one in a stride
// of them; a value is the decibels above it, at least 0.

enum class background_statistic { median, mean, percentile };

// How a run's windows have their background removed.
struct background_plan {
    bool on = false;
    background_statistic statistic = background_statistic::median;
    double percentile = 50.0; // 0 .. 100, for the median 50
    // The statistic's frames are those of the window's own frame grid in
    // runs of `run` neighbours, one run in every `stride` runs' length
    // (is_counted), within the window and its context: one frame in
    // `stride`, and a context's frames read a run at a time, as a read of
    // its own costs more than the samples of a few frames.
    int stride = 4; // background_stride
    int run = 8;
};

// The stride of the statistic's frames for windows of `segment_num` frames
// (at least 1): one frame in 4 at least, so that the context costs half a
// window's transforms, not two windows'; and for long windows fewer, about
// 1,000 frames over the window and its context, as a median of 1,000 values
// is already within a few hundredths of their spread of the median of all,
// and each frame more than that costs a long window transforms and reads
// of samples around it for no change that a level could show.
int background_stride(int segment_num);

// Whether frame j (of any sign) of a window's grid is among the plan's
// counted ones: j mod (stride run) < run. Inline: it is asked of every
// segment of a window.
inline bool is_counted(const background_plan& plan, std::int64_t j) {
    const std::int64_t period = static_cast<std::int64_t>(plan.stride) * plan.run;
    const std::int64_t phase = j % period;
    return (phase < 0 ? phase + period : phase) < plan.run;
}

// How many frames a <= j < b are counted (a <= b).
std::int64_t counted_between(const background_plan& plan, std::int64_t a, std::int64_t b);

// The decibels of a power (already times its factor), as arrays hold them:
// 10 log10(max(p, 1e-10)); NaN stays NaN.
double decibels_of(double power);

// The background of one row, the plan's statistic of the decibels of the
// `n` powers at `powers` (each times `power_factor`; at least one): for
// the median and percentiles numpy's linear interpolation between ranks;
// NaN when any power is NaN. `work` is scratch.
double row_background(const double* powers, std::size_t n, const background_plan& plan,
                      double power_factor, selection_scratch& work);

// The frames a window's statistic may take from its context, on its own
// grid, where frame j (of `layout`) starts j * hop - pad samples after the
// window's first sample: frames first .. -1 before the window and
// layout.segment_num .. end - 1 after it, those that lie wholly within one
// window length (layout.sample_num) before and after the window and within
// the `before` and `after` samples the recording holds around it. The
// statistic's frames are the counted ones of these and of the window's own.
struct context_span {
    std::int64_t first = 0; // at most 0
    std::int64_t end = 0;   // at least layout.segment_num
};

context_span context_of(const segment_layout& layout, std::int64_t before, std::int64_t after);
