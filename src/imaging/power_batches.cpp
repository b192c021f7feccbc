#include "power_batches.hpp"

#include "fast_powers.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

window_analysis default_analysis(std::int64_t frame_num, int sample_rate) {
    window_analysis analysis;
    analysis.layout = layout_segments(static_cast<std::size_t>(frame_num));
    analysis.axis = whole_linear_axis(analysis.layout.length, sample_rate);
    return analysis;
}

namespace {

// Segments whose samples are read at once: enough that a read's own cost
// is spread over many, few enough that the samples stay in the cache and
// that a process making one image touches few pages for them (115 KB: 64
// segments of 256 samples; fewer of longer ones). A run of many images
// took the same time with 32 to 256 of them.
int batch_segments_of(int length) {
    return std::max(1, 64 * 256 / length);
}

// Reads positions offset .. offset + count - 1 of the window padded by
// layout.pad samples on each side into `out`, the window's own samples from
// `read` in order. Reflection needs the samples after the first before they
// come in order, so the first pad + 1 are read at once and kept; the last
// pad + 1 are kept as they pass. `real_next` counts the samples read so far.
void read_padded(const sample_source& read, const segment_layout& layout, centring mode,
                 power_scratch& scratch, std::int64_t& real_next, std::int64_t offset,
                 std::int64_t count, double* out) {
    const std::int64_t n = layout.sample_num;
    const std::int64_t pad = layout.pad;
    const bool reflect = mode == centring::reflect;
    assert(!reflect || pad <= n - 1);
    const auto head_num = static_cast<std::size_t>(reflect ? std::min(n, pad + 1) : 0);
    if (reflect && real_next == 0) {
        scratch.pad_head.resize(head_num);
        scratch.pad_tail.assign(static_cast<std::size_t>(pad + 1), 0.0);
        read(0, static_cast<std::int64_t>(head_num), scratch.pad_head.data());
        real_next = static_cast<std::int64_t>(head_num);
    }
    const std::int64_t end = offset + count;
    std::int64_t i = offset;
    for (; i < std::min(end, pad); ++i) { // x[-j] = x[j]
        *out++ = reflect ? scratch.pad_head[static_cast<std::size_t>(pad - i)] : 0.0;
    }
    const std::int64_t real_end = std::min(end, pad + n);
    if (i < real_end) {
        const std::int64_t first = i - pad;
        const std::int64_t last = real_end - pad; // one past
        std::int64_t r = first;
        for (; r < last && r < static_cast<std::int64_t>(head_num); ++r) {
            *out++ = scratch.pad_head[static_cast<std::size_t>(r)];
        }
        if (r < last) {
            assert(r == real_next);
            read(r, last - r, out);
            out += last - r;
            real_next = last;
        }
        if (reflect) { // keep x[n - 1 - pad .. n - 1] for the end's reflection
            const std::int64_t tail_from = n - 1 - pad;
            for (std::int64_t t = std::max(first, tail_from); t < last; ++t) {
                scratch.pad_tail[static_cast<std::size_t>(t - tail_from)] = *(out - (last - t));
            }
        }
        i = real_end;
    }
    for (; i < end; ++i) { // x[n - 1 + j] = x[n - 1 - j]
        const std::int64_t j = i - (pad + n) + 1;
        *out++ = reflect ? scratch.pad_tail[static_cast<std::size_t>(pad - j)] : 0.0;
    }
}

// Fits `scratch` to the analysis: its taper, its transform, and room for
// a whole batch of `batch_segments` segments of `layout` (of the analysis's
// length, any hop) of `bin_num` bins.
void fit_scratch(const window_analysis& analysis, const segment_layout& layout, int batch_segments,
                 int bin_num, power_scratch& scratch) {
    const spectrum_estimator& estimator = analysis.estimator;
    if (scratch.transform.length != layout.length || !(scratch.taper_made == estimator.taper)) {
        scratch.taper = window_taper(estimator.taper, layout.length);
        scratch.taper_made = estimator.taper;
    }
    if (scratch.transform.length != layout.length) {
        scratch.transform = make_real_transform(layout.length);
    }
    if (estimator.detrend == detrend_kind::linear) {
        scratch.detrended.resize(static_cast<std::size_t>(layout.length));
    }
    // Sized for a whole batch whatever the window, so that nothing shrinks
    // at a window's last batch to grow again at the next window's first.
    const auto batch_samples =
        static_cast<std::size_t>(batch_segments - 1) * static_cast<std::size_t>(layout.hop) +
        static_cast<std::size_t>(layout.length);
    if (scratch.samples.size() < batch_samples) {
        scratch.samples.resize(batch_samples);
    }
    scratch.means.resize(static_cast<std::size_t>(batch_segments));
    scratch.power.resize(1, bin_num);
}

// Where the batches of one window stand: scratch.samples holds the samples
// from `held_from` on, `held` of them; a padded window's first `real_next`
// samples have been read.
struct batch_reading {
    std::int64_t held_from = 0;
    std::int64_t held = 0;
    std::int64_t real_next = 0;
};

// Puts the window's samples [from, to) into scratch.samples: those the
// batch shares with the one before move to the front, the rest are read.
void read_batch(const sample_source& read, const window_analysis& analysis,
                const segment_layout& layout, std::int64_t from, std::int64_t to, batch_reading& at,
                power_scratch& scratch) {
    const std::int64_t kept = std::max<std::int64_t>(0, at.held_from + at.held - from);
    if (kept > 0) { // segments further apart than their length share nothing
        const auto overlap =
            scratch.samples.begin() + static_cast<std::ptrdiff_t>(from - at.held_from);
        std::copy(overlap, overlap + static_cast<std::ptrdiff_t>(kept), scratch.samples.begin());
    }
    if (layout.pad > 0) {
        read_padded(read, layout, analysis.estimator.centre, scratch, at.real_next, from + kept,
                    to - from - kept, scratch.samples.data() + kept);
    } else {
        read(from + kept, to - from - kept, scratch.samples.data() + kept);
    }
    at.held_from = from;
    at.held = to - from;
}

// Hands `sink` the powers of the batch's `segment_num` segments in
// scratch.samples, the first of them numbered `first`, each power times
// `scale`, of bins first_bin .. first_bin + bin_num - 1.
void batch_powers(const window_analysis& analysis, const segment_layout& layout, double scale,
                  int first, int segment_num, int first_bin, int bin_num, power_scratch& scratch,
                  const batch_sink& sink) {
    const detrend_kind detrend = analysis.estimator.detrend;
    const bool linear = analysis.axis.axis_scale == frequency_scale::linear;
    const bool one_sided = analysis.estimator.scaling != spectrum_scaling::none;
    if (detrend == detrend_kind::none) {
        std::fill_n(scratch.means.begin(), segment_num, 0.0);
    } else {
        segment_means(scratch.samples.data(), segment_num, layout, scratch.means.data());
    }
    for (int j = 0; j < segment_num; ++j) {
        const double* x = scratch.samples.data() + static_cast<std::ptrdiff_t>(j) * layout.hop;
        if (detrend == detrend_kind::linear) {
            const double slope = segment_slope(x, layout.length);
            const double centre = (layout.length - 1) / 2.0;
            for (int n = 0; n < layout.length; ++n) {
                scratch.detrended[static_cast<std::size_t>(n)] = x[n] - slope * (n - centre);
            }
            x = scratch.detrended.data();
        }
        segment_power_row(x, scratch.means[static_cast<std::size_t>(j)], scratch.taper, scale,
                          scratch.transform, first_bin, bin_num, scratch.power.row(0), one_sided);
        if (analysis.pcen.on) {
            square_roots(scratch.power.row(0), bin_num);
        }
        if (linear) {
            sink(scratch.power, first + j);
        } else {
            band_power(analysis.axis, scratch.power, scratch.band_power);
            sink(scratch.band_power, first + j);
        }
    }
}

} // namespace

void power_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                   power_scratch& scratch, const batch_sink& sink) {
    power_batches(read, analysis, analysis.layout, sample_rate, scratch, sink);
}

void power_batches(const sample_source& read, const window_analysis& analysis,
                   const segment_layout& layout, int sample_rate, power_scratch& scratch,
                   const batch_sink& sink) {
    const frequency_axis& axis = analysis.axis;
    assert(axis.length == layout.length);
    const bool linear = axis.axis_scale == frequency_scale::linear;
    const int batch_segments = batch_segments_of(layout.length);
    const int first_bin = linear ? axis.first_bin : 0;
    const int bin_num = linear ? axis.row_num : layout.length / 2 + 1;
    fit_scratch(analysis, layout, batch_segments, bin_num, scratch);
    const double scale = power_scale(analysis.estimator.scaling, scratch.taper, sample_rate);
    batch_reading at;
    for (int first = 0; first < layout.segment_num; first += batch_segments) {
        const int segment_num = std::min(batch_segments, layout.segment_num - first);
        const std::int64_t from = static_cast<std::int64_t>(first) * layout.hop;
        const std::int64_t to =
            from + static_cast<std::int64_t>(segment_num - 1) * layout.hop + layout.length;
        read_batch(read, analysis, layout, from, to, at, scratch);
        batch_powers(analysis, layout, scale, first, segment_num, first_bin, bin_num, scratch,
                     sink);
    }
}
