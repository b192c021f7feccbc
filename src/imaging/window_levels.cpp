#include "window_levels.hpp"

#include "power_spectrogram.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

std::uint8_t level_of_log_power(double v) {
    if (!(v >= -200.0)) { // NaN, and -inf from a power of 0
        v = -200.0;
    }
    if (v > 200.0) {
        v = 200.0;
    }
    return static_cast<std::uint8_t>((v + 200.0) * 255.0 / 400.0);
}

std::uint8_t level_of(double power) {
    return level_of_log_power(10.0 * std::log(power)); // natural log, not decibels
}

namespace {

using level_thresholds = std::array<double, 256>;

// first_power[k], k = 1 .. 255: the least power p with level_of(p) >= k.
// Found from exp of the boundary on the log scale, then moved to the exact
// double where level_of steps, which is at most a few ulps away.
level_thresholds thresholds_of_level_of() {
    level_thresholds first_power{};
    for (int k = 1; k < 256; ++k) {
        double p = std::exp((k * 400.0 / 255.0 - 200.0) / 10.0);
        while (level_of(p) >= k) {
            p = std::nextafter(p, 0.0);
        }
        while (level_of(p) < k) {
            p = std::nextafter(p, HUGE_VAL);
        }
        first_power[static_cast<std::size_t>(k)] = p;
    }
    return first_power;
}

const level_thresholds& first_power_of_each_level() {
    static const level_thresholds first_power = thresholds_of_level_of(); // a constant
    return first_power;
}

// The level of p from its thresholds and a guess of it one level short at
// most: log2 p ~ exponent + (mantissa - 1) errs low by less than 0.09, that
// is 0.4 of a level, and a little more is taken off against rounding. One
// comparison with the next threshold then settles it, without a branch.
// Powers outside the thresholds, NaN among them, are at an end.
std::uint8_t level_among(double p, const level_thresholds& first_power) {
    if (!(p >= first_power[1])) {
        return 0;
    }
    if (p >= first_power[255]) {
        return 255;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    const double exponent = static_cast<double>(static_cast<int>(bits >> 52) - 1023);
    const double fraction = static_cast<double>(bits & ((std::uint64_t{1} << 52) - 1)) * 0x1p-52;
    // level = (10 ln p + 200) * 255 / 400 = 6.375 ln p + 127.5
    const double guess = 6.375 * 0.6931471805599453 * (exponent + fraction) + 127.5 - 0.01;
    const auto short_by_one_at_most =
        static_cast<std::size_t>(std::clamp(static_cast<int>(guess), 0, 254));
    return static_cast<std::uint8_t>(short_by_one_at_most +
                                     (p >= first_power[short_by_one_at_most + 1] ? 1 : 0));
}

} // namespace

void levels_into(const matrix<double>& spectra, matrix<std::uint8_t>& levels, int first_column) {
    assert(levels.rows == spectra.cols && first_column + spectra.rows <= levels.cols);
    const level_thresholds& first_power = first_power_of_each_level();
    for (int j = 0; j < spectra.rows; ++j) {
        const double* p = spectra.row(j);
        for (int k = 0; k < spectra.cols; ++k) {
            levels.at(k, first_column + j) = level_among(p[k], first_power);
        }
    }
}

matrix<std::uint8_t> level_matrix(const matrix<double>& spectra) {
    matrix<std::uint8_t> levels;
    levels.resize(spectra.cols, spectra.rows);
    levels_into(spectra, levels, 0);
    return levels;
}

namespace {

// Segments transformed at once: enough for the transform to run at full
// speed, few enough that their samples stay in the cache.
constexpr int batch_segments = 256;

} // namespace

const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, level_scratch& scratch) {
    const segment_layout layout = layout_segments(static_cast<std::size_t>(frame_num));
    if (scratch.transform.length != layout.length) {
        scratch.taper = tukey_taper(layout.length);
        scratch.transform = make_real_transform(layout.length);
    }
    const int bin_num = layout.length / 2 + 1;
    scratch.levels.resize(bin_num, layout.segment_num);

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
        levels_into(scratch.power, scratch.levels, first);
    }
    return scratch.levels;
}
