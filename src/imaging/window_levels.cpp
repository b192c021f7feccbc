#include "window_levels.hpp"

#include "power_spectrogram.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Segments transformed at once: enough for the transform to run at full
// speed, few enough that their samples stay in the cache.
constexpr int batch_segments = 256;

} // namespace

const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, const level_scale& scale,
                                          level_scratch& scratch) {
    const segment_layout layout = layout_segments(static_cast<std::size_t>(frame_num));
    if (scratch.transform.length != layout.length) {
        scratch.taper = tukey_taper(layout.length);
        scratch.transform = make_real_transform(layout.length);
    }
    const int bin_num = layout.length / 2 + 1;
    scratch.levels.resize(bin_num, layout.segment_num);
    if (scale.below_top) {
        scratch.window_power.resize(layout.segment_num, bin_num);
    } else if (!scratch.is_prepared || !(scratch.prepared_scale == scale)) {
        scratch.prepared = thresholds_of(scale);
        scratch.prepared_scale = scale;
        scratch.is_prepared = true;
    }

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

        segment_power(scratch.samples.data(), segment_num, layout, scratch.taper, sample_rate,
                      scratch.transform, scratch.power);
        if (scale.below_top) {
            std::copy(scratch.power.values.begin(), scratch.power.values.end(),
                      scratch.window_power.row(first));
        } else {
            levels_into(scratch.power, scratch.levels, first, scratch.prepared);
        }
    }
    if (scale.below_top) {
        levels_into(scratch.window_power, scratch.levels, 0,
                    thresholds_of(scale, largest_power(scratch.window_power)));
    }
    return scratch.levels;
}

const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, level_scratch& scratch) {
    return window_levels(read, frame_num, sample_rate, level_scale{}, scratch);
}
