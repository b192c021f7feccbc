#include "power_batches.hpp"

#include <algorithm>
#include <cassert>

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

} // namespace

void power_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                   power_scratch& scratch, const batch_sink& sink) {
    const segment_layout& layout = analysis.layout;
    const frequency_axis& axis = analysis.axis;
    assert(axis.length == layout.length);
    if (scratch.transform.length != layout.length) {
        scratch.taper = tukey_taper(layout.length);
        scratch.transform = make_real_transform(layout.length);
    }
    const bool linear = axis.axis_scale == frequency_scale::linear;
    const int batch_segments = batch_segments_of(layout.length);
    const double scale = density_scale(scratch.taper, sample_rate);
    const int first_bin = linear ? axis.first_bin : 0;
    const int bin_num = linear ? axis.row_num : layout.length / 2 + 1;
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

    // scratch.samples holds the samples from `held_from` on, `held` of them.
    std::int64_t held_from = 0;
    std::int64_t held = 0;
    for (int first = 0; first < layout.segment_num; first += batch_segments) {
        const int segment_num = std::min(batch_segments, layout.segment_num - first);
        const std::int64_t from = static_cast<std::int64_t>(first) * layout.hop;
        const std::int64_t to =
            from + static_cast<std::int64_t>(segment_num - 1) * layout.hop + layout.length;
        // The samples this batch shares with the one before move to the
        // front; the rest are read.
        const std::int64_t kept = std::max<std::int64_t>(0, held_from + held - from);
        const auto overlap =
            scratch.samples.begin() + static_cast<std::ptrdiff_t>(from - held_from);
        std::copy(overlap, overlap + static_cast<std::ptrdiff_t>(kept), scratch.samples.begin());
        read(from + kept, to - from - kept, scratch.samples.data() + kept);
        held_from = from;
        held = to - from;

        segment_means(scratch.samples.data(), segment_num, layout, scratch.means.data());
        for (int j = 0; j < segment_num; ++j) {
            segment_power_row(scratch.samples.data() + static_cast<std::ptrdiff_t>(j) * layout.hop,
                              scratch.means[static_cast<std::size_t>(j)], scratch.taper, scale,
                              scratch.transform, first_bin, bin_num, scratch.power.row(0));
            if (linear) {
                sink(scratch.power, first + j);
            } else {
                band_power(axis, scratch.power, scratch.band_power);
                sink(scratch.band_power, first + j);
            }
        }
    }
}
