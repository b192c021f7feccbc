#pragma once

#include "energy_normalisation.hpp"
#include "frequency_axis.hpp"
#include "matrix.hpp"
#include "power_spectrogram.hpp"
#include "row_background.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// How every window of a recording is analysed: the segments it is cut into
// and the rows its spectra give.
struct window_analysis {
    segment_layout layout; // centred (a pad) when estimator.centre is not none
    frequency_axis axis;   // of transform length layout.length
    spectrum_estimator estimator;
    // When on, the rows are of the bins' magnitudes (square roots of their
    // powers, summed in the bands as they are), normalised (pcen_batches).
    pcen_plan pcen;
    // When on, the rows are of powers less each row's background
    // (background_batches).
    background_plan background;
};

// 256-sample segments overlapping by 32 and every bin, for a window of
// `frame_num` samples (at least one) at `sample_rate`.
window_analysis default_analysis(std::int64_t frame_num, int sample_rate);

// What the windows before a window hand over to it as they are made, so
// that what one worker computed of them another need not compute again.
struct window_neighbours {
    // The whole windows of this one's length that the recording holds
    // before it, on its grid.
    std::int64_t windows_before = 0;
    // The rows of the last frames of the window `back` windows before this
    // one, as its maker handed them over (with `wait`, waited for while it
    // is being made); null when none are at hand.
    std::function<std::shared_ptr<const matrix<double>>(int back, bool wait)> handed_over;
    // Takes the rows of this window's last frames for the windows after it.
    std::function<void(std::shared_ptr<const matrix<double>> rows)> hand_over;
};

// Supplies `count` samples of a window, from `offset` samples after its
// start, into `out`: each call continues where the one before stopped, but
// that a source holding the `before` samples that precede the window reads
// them first, from offset -before on, and then the window from its start,
// and one holding the `after` samples that follow it reads them last, up
// to offset frame_num + after. Reads before or after need not be in order.
struct sample_source {
    std::function<void(std::int64_t offset, std::int64_t count, double* out)> read;
    std::int64_t before = 0; // the recording's samples before the window it holds
    std::int64_t after = 0;  // and after it
    // The windows before it, when they hand over what they made; none: the
    // windows before it are as many as `before` holds.
    const window_neighbours* neighbours = nullptr;

    template <typename reader,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<reader>, sample_source>>>
    sample_source(reader given, std::int64_t held_before = 0, // NOLINT: a lambda is one
                  std::int64_t held_after = 0)
        : read(std::move(given)), before(held_before), after(held_after) {}

    void operator()(std::int64_t offset, std::int64_t count, double* out) const {
        read(offset, count, out);
    }
};

// Whether segment `segment` is among those `sampled` flags (a flag a
// segment, 1 for those a picture reads); empty flags every segment.
inline bool is_sampled(const std::vector<std::uint8_t>& sampled, int segment) {
    return sampled.empty() || sampled[static_cast<std::size_t>(segment)] != 0;
}

// Takes the powers of one segment (1 x rows of the axis, row 0 the lowest
// frequency) and its index among the window's segments.
using batch_sink = std::function<void(const matrix<double>& rows, int segment)>;

// What one worker reuses from window to window to compute spectra.
struct power_scratch {
    unfilled_vector<double> samples; // the samples of the batch of segments at hand
    std::vector<double> means;       // of the batch's segments
    std::vector<double> taper;
    taper_shape taper_made;        // the shape `taper` has
    std::vector<double> detrended; // one segment less its least-squares line
    std::vector<double> pad_head;  // a centred window's first samples, for its reflection
    std::vector<double> pad_tail;  // and its last ones
    real_transform transform;
    matrix<double> power;      // one segment x bins
    matrix<double> band_power; // one segment x bands
};

// The powers (with analysis.pcen on, the magnitudes) of every segment of a
// window of analysis.layout, handed to
// `sink` one segment at a time in order, while they are in the cache. The
// samples are read a batch of segments at a time, so that no buffer grows
// with the window; a centred window's pad is made from its own samples,
// read once and in order like the others.
void power_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                   power_scratch& scratch, const batch_sink& sink);

// power_batches of the segments of `layout` (of analysis.layout's length and
// hop) in place of analysis.layout's.
void power_batches(const sample_source& read, const window_analysis& analysis,
                   const segment_layout& layout, int sample_rate, power_scratch& scratch,
                   const batch_sink& sink);
