#include "level_scale.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

bool operator==(const level_scale& a, const level_scale& b) {
    return a.decibels == b.decibels && a.low == b.low && a.high == b.high &&
           a.below_top == b.below_top && a.range == b.range && a.power_factor == b.power_factor;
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

std::uint8_t level_between(double v, double low, double high) {
    if (!(v > low)) { // NaN, and -inf from a power of 0
        return 0;
    }
    if (v >= high) { // 255 even where (high - low) * 255 / (high - low) rounds below it
        return 255;
    }
    return static_cast<std::uint8_t>((v - low) * 255.0 / (high - low));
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
    // v = c log2(P * factor), c = 10 ln 2 or 10 log10 2.
    const double c = scale.decibels ? 10.0 * std::log10(2.0) : 10.0 * std::log(2.0);
    thresholds.slope = c * 255.0 / (high - low);
    thresholds.offset = (c * std::log2(factor) - low) * 255.0 / (high - low);
    // The guess errs low by less than 0.0861 of log2 P, and by 0.01 taken
    // off against rounding.
    thresholds.one_step = thresholds.slope <= 11.0;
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

// The level of p from the thresholds and a guess of it: log2 p ~ exponent +
// (mantissa - 1) errs low by less than 0.0861, and a little more is taken
// off against rounding. When that is less than a level (one_step), one
// comparison with the next threshold settles it, without a branch;
// otherwise the guess walks up. Powers outside the thresholds, NaN among
// them, are at an end.
template <bool one_step> std::uint8_t level_among(double p, const level_thresholds& thresholds) {
    const auto& first_power = thresholds.first_power;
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
    const double guess = thresholds.slope * (exponent + fraction) + thresholds.offset - 0.01;
    auto level = static_cast<std::size_t>(std::clamp(guess, 0.0, 254.0));
    if (one_step) {
        return static_cast<std::uint8_t>(level + (p >= first_power[level + 1] ? 1 : 0));
    }
    while (p >= first_power[level + 1]) { // stops at 254: p is below first_power[255]
        ++level;
    }
    while (p < first_power[level]) { // stops at 1: p is at least first_power[1]
        --level;
    }
    return static_cast<std::uint8_t>(level);
}

template <bool one_step>
void levels_among(const matrix<double>& power, matrix<std::uint8_t>& levels, int first_column,
                  const level_thresholds& thresholds) {
    for (int j = 0; j < power.rows; ++j) {
        const double* p = power.row(j);
        for (int k = 0; k < power.cols; ++k) {
            levels.at(k, first_column + j) = level_among<one_step>(p[k], thresholds);
        }
    }
}

} // namespace

void levels_into(const matrix<double>& power, matrix<std::uint8_t>& levels, int first_column,
                 const level_thresholds& thresholds) {
    assert(levels.rows == power.cols && first_column + power.rows <= levels.cols);
    if (thresholds.one_step) {
        levels_among<true>(power, levels, first_column, thresholds);
    } else {
        levels_among<false>(power, levels, first_column, thresholds);
    }
}

matrix<std::uint8_t> level_matrix(const matrix<double>& power) {
    matrix<std::uint8_t> levels;
    levels.resize(power.cols, power.rows);
    levels_into(power, levels, 0, thresholds_of(level_scale{}));
    return levels;
}
