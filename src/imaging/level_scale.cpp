#include "level_scale.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

bool operator==(const level_scale& a, const level_scale& b) {
    return a.decibels == b.decibels && a.low == b.low && a.high == b.high &&
           a.below_top == b.below_top && a.range == b.range && a.power_factor == b.power_factor &&
           a.values == b.values;
}

std::uint8_t level_between(double v, double low, double high) {
    if (!(v > low)) { // NaN, and -inf from a power of 0
        return 0;
    }
    if (v >= high) { // 255 even where (high - low) * 255 / (high - low) rounds below it
        return 255;
    }
    return static_cast<std::uint8_t>((v - low) * 255.0 / (high - low));
}

namespace {

// Built for AVX2 and plain x86-64, chosen at start-up, inside this file as
// clang resolves clones only there: four divisions at once in place of two.
__attribute__((target_clones("avx2", "default"))) void
levels_in_lanes(const double* v, int count, double low, double high, std::uint8_t* out) {
    const double span = high - low;
    for (int k = 0; k < count; ++k) {
        const double x = v[k];
        double level = (x - low) * 255.0 / span;
        level = x >= high ? 255.0 : level;
        level = x > low ? level : 0.0; // NaN, and -inf
        out[k] = static_cast<std::uint8_t>(static_cast<int>(level));
    }
}

} // namespace

void levels_between(const double* v, int count, double low, double high, std::uint8_t* out) {
    levels_in_lanes(v, count, low, high, out);
}

namespace {

double value_of(double power, bool decibels) {
    return decibels ? 10.0 * std::log10(power) : 10.0 * std::log(power); // natural log, not dB
}

// The ends of the scale for an image whose largest power is `top_power`;
// false when a below_top scale has no finite top.
bool ends_of(const level_scale& scale, double top_power, double& low, double& high) {
    if (!scale.below_top) {
        low = scale.low;
        high = scale.high;
        return true;
    }
    high = value_of(top_power * scale.power_factor, scale.decibels);
    low = high - scale.range;
    return top_power > 0.0 && std::isfinite(high);
}

std::uint64_t bits_of(double p) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    return bits;
}

double of_bits(std::uint64_t bits) {
    double p = 0.0;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// The least power at or above level k, for levels that never fall as the
// power grows: non-negative doubles are ordered as their bit patterns, so
// the search gallops over those from `estimate`, which is usually a few
// apart, then halves the bracket it found.
template <typename level_function>
double first_power_at(int k, double estimate, const level_function& level) {
    const std::uint64_t infinity_bits = bits_of(HUGE_VAL);
    const auto at_or_above = [&](std::uint64_t bits) { return level(of_bits(bits)) >= k; };
    std::uint64_t below = 0;             // a pattern whose level is under k
    std::uint64_t above = infinity_bits; // one at or over it
    const std::uint64_t start = std::min(bits_of(std::max(estimate, 0.0)), infinity_bits);
    if (at_or_above(start)) {
        above = start;
        for (std::uint64_t step = 1; above > 0; step *= 2) {
            const std::uint64_t next = above > step ? above - step : 0;
            if (!at_or_above(next)) {
                below = next;
                break;
            }
            above = next;
        }
        if (above == 0) {
            return 0.0;
        }
    } else {
        below = start;
        for (std::uint64_t step = 1; below < infinity_bits; step *= 2) {
            const std::uint64_t next = std::min(below + step, infinity_bits);
            if (at_or_above(next)) {
                above = next;
                break;
            }
            below = next;
        }
    }
    while (above - below > 1) {
        const std::uint64_t middle = below + (above - below) / 2;
        (at_or_above(middle) ? above : below) = middle;
    }
    return of_bits(above);
}

} // namespace

std::uint8_t level_of(double power, const level_scale& scale, double top_power) {
    double low = 0.0;
    double high = 0.0;
    if (!ends_of(scale, top_power, low, high)) {
        return power == HUGE_VAL ? 255 : 0;
    }
    return level_between(value_of(power * scale.power_factor, scale.decibels), low, high);
}

std::uint8_t level_of(double power) {
    return level_of(power, level_scale{});
}

namespace {

// The bucket table of `thresholds`, with the fewest mantissa bits that keep
// each bucket to one threshold at most; none past max_buckets.
void fill_buckets(level_thresholds& thresholds) {
    constexpr std::uint64_t max_buckets = std::uint64_t{1} << 14;
    const auto& first_power = thresholds.first_power;
    if (!(first_power[1] < HUGE_VAL)) {
        return; // every finite power is at level 0
    }
    // A power's level is the number of levels whose least power it reaches.
    const auto level_at = [&first_power](std::uint64_t bits) {
        return static_cast<int>(
            std::upper_bound(first_power.begin() + 1, first_power.end(), of_bits(bits)) -
            (first_power.begin() + 1));
    };
    const std::uint64_t infinity_bits = bits_of(HUGE_VAL);
    for (int shift = 52; shift >= 0; --shift) {
        const std::uint64_t first = bits_of(first_power[1]) >> shift;
        const std::uint64_t last = bits_of(first_power[255]) >> shift;
        if (last - first + 1 > max_buckets) {
            return;
        }
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(last - first + 1));
        bool one_threshold_each = true;
        for (std::uint64_t bucket = first; bucket <= last && one_threshold_each; ++bucket) {
            const int least = level_at(bucket << shift);
            const int most = level_at(std::min(((bucket + 1) << shift) - 1, infinity_bits));
            levels[static_cast<std::size_t>(bucket - first)] = static_cast<std::uint8_t>(least);
            one_threshold_each = most - least <= 1;
        }
        if (one_threshold_each) {
            thresholds.bucket_level = std::move(levels);
            thresholds.first_bucket = first;
            thresholds.bucket_shift = shift;
            return;
        }
    }
}

} // namespace

level_thresholds thresholds_of(const level_scale& scale, double top_power) {
    level_thresholds thresholds;
    double low = 0.0;
    double high = 0.0;
    if (!ends_of(scale, top_power, low, high)) {
        thresholds.first_power.fill(HUGE_VAL);
        return thresholds;
    }
    const double factor = scale.power_factor;
    const auto level = [&](double p) {
        return level_between(value_of(p * factor, scale.decibels), low, high);
    };
    for (int k = 1; k < 256; ++k) {
        const double v = low + k * (high - low) / 255.0;
        const double estimate =
            (scale.decibels ? std::pow(10.0, v / 10.0) : std::exp(v / 10.0)) / factor;
        thresholds.first_power[static_cast<std::size_t>(k)] = first_power_at(k, estimate, level);
    }
    fill_buckets(thresholds);
    return thresholds;
}

double largest_power(const matrix<double>& power) {
    double top = 0.0;
    for (const double p : power.values) {
        top = p > top ? p : top; // NaN never wins
    }
    return top;
}

namespace {

// The level of p: its bucket's, or one more where it reaches the next
// threshold; without buckets, the number of thresholds it reaches. Powers
// outside the thresholds, NaN among them, are at an end.
std::uint8_t level_among(double p, const level_thresholds& thresholds) {
    const auto& first_power = thresholds.first_power;
    if (!(p >= first_power[1])) {
        return 0;
    }
    if (p >= first_power[255]) {
        return 255;
    }
    if (thresholds.bucket_level.empty()) {
        return static_cast<std::uint8_t>(
            std::upper_bound(first_power.begin() + 1, first_power.end(), p) -
            (first_power.begin() + 1));
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    const std::uint8_t least = thresholds.bucket_level[static_cast<std::size_t>(
        (bits >> thresholds.bucket_shift) - thresholds.first_bucket)];
    return static_cast<std::uint8_t>(least + (p >= first_power[least + 1u] ? 1 : 0));
}

} // namespace

void levels_into(const matrix<double>& power, matrix<std::uint8_t>& levels, int first_column,
                 const level_thresholds& thresholds) {
    assert(levels.rows == power.cols && first_column + power.rows <= levels.cols);
    for (int j = 0; j < power.rows; ++j) {
        const double* p = power.row(j);
        for (int k = 0; k < power.cols; ++k) {
            levels.at(k, first_column + j) = level_among(p[k], thresholds);
        }
    }
}

void levels_of(const double* power, int count, const level_thresholds& thresholds,
               std::uint8_t* out) {
    for (int k = 0; k < count; ++k) {
        out[k] = level_among(power[k], thresholds);
    }
}

void scaled_levels_of(const double* power, int count, const power_scaling& scaling,
                      const level_thresholds& thresholds, std::uint8_t* out) {
    for (int k = 0; k < count; ++k) {
        const double p = power[k] * scaling.factor;
        const double v = (p < scaling.floor ? scaling.floor : p) * scaling.scale;
        out[k] = level_among(v < scaling.least ? scaling.least : v, thresholds); // NaN stays NaN
    }
}

void scaled_column_levels(const double* power, int count, const power_scaling& scaling,
                          const double* scales, const level_thresholds& thresholds,
                          std::uint8_t* out, std::ptrdiff_t stride) {
    for (int k = 0; k < count; ++k) {
        const double p = power[k] * scaling.factor;
        const double v = (p < scaling.floor ? scaling.floor : p) * scales[k];
        out[k * stride] = level_among(v < scaling.least ? scaling.least : v, thresholds);
    }
}

matrix<std::uint8_t> level_matrix(const matrix<double>& power) {
    matrix<std::uint8_t> levels;
    levels.resize(power.cols, power.rows);
    levels_into(power, levels, 0, thresholds_of(level_scale{}));
    return levels;
}
