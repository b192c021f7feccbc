#include "power_batches.hpp"

#include <algorithm>
#include <cassert>

window_analysis default_analysis(std::int64_t frame_num) {
    window_analysis analysis;
    analysis.layout = layout_segments(static_cast<std::size_t>(frame_num));
    analysis.axis = whole_linear_axis(analysis.layout.length);
    return analysis;
}

namespace {

// Segments transformed at once: enough for the transform to run at full
// speed, few enough that their samples and spectra stay in the cache. 256
// segments of 256 samples; fewer of longer ones.
int batch_segments_of(int length) {
    return std::max(1, 256 * 256 / length);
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
        scratch.samples.resize(static_cast<std::size_t>(to - from));
        read(from + kept, to - from - kept, scratch.samples.data() + kept);
        held_from = from;
        held = to - from;

        if (linear) {
            segment_power(scratch.samples.data(), segment_num, layout, scratch.taper, sample_rate,
                          scratch.transform, scratch.power, axis.first_bin, axis.row_num);
            sink(scratch.power, first);
        } else {
            segment_power(scratch.samples.data(), segment_num, layout, scratch.taper, sample_rate,
                          scratch.transform, scratch.power);
            band_power(axis, scratch.power, scratch.band_power);
            sink(scratch.band_power, first);
        }
    }
}
