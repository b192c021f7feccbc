#pragma once

#include "matrix.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// How powers become 8-bit levels. Each power P, after multiplying by
// power_factor, gives a value v = 10 ln P (the scale every image had before
// scales could be chosen) or v = 10 log10 P (decibels), and
// level = floor((clip(v, low, high) - low) * 255 / (high - low)), in
// double. A power of 0 is at level 0, and so is NaN. Normalised values and
// decibels above a background are v themselves, on the scale's low and high.
enum class level_values {
    power,
    normalised,       // per-channel energy normalisation's values
    above_background, // decibels above each row's background
};

struct level_scale {
    level_values values = level_values::power;
    bool decibels = false; // v = 10 log10 P; otherwise v = 10 ln P
    double low = -200.0;   // v at and below which the level is 0
    double high = 200.0;   // v at and above which it is 255
    // high is the image's own largest v and low = high - range; low and
    // high above are then unused.
    bool below_top = false;
    double range = 0.0;
    // A power of 2 (1 over the square of a full scale), so that a power
    // multiplied by it is exact and levels equal those of samples divided
    // by the full scale.
    double power_factor = 1.0;
};

bool operator==(const level_scale& a, const level_scale& b);

// The level of a value v of the scale's own (10 ln P, dB, a normalised
// value) between `low` and `high`: floor((clip(v, low, high) - low) * 255 /
// (high - low)), 0 for NaN.
std::uint8_t level_between(double v, double low, double high);

// level_between of each of v[0 .. count - 1] into out[0 .. count - 1]: the
// same levels, found side by side without a branch.
void levels_between(const double* v, int count, double low, double high, std::uint8_t* out);

// Per level k = 1 .. 255 the least power (before power_factor) at level k or
// above, and a table from which each power's level is found with one
// comparison.
struct level_thresholds {
    std::array<double, 256> first_power{}; // [0] unused
    // Powers from first_power[1] to below first_power[255] in buckets by
    // their bits from bucket_shift up (the binary exponent and the top
    // mantissa bits): per bucket from first_bucket on, the level of its
    // least power. No bucket holds more than one threshold, so the level of
    // a power is its bucket's or one more. Empty where no such table of at
    // most 2^14 buckets exists (none is known to need more): levels are then
    // searched for among the thresholds.
    std::vector<std::uint8_t> bucket_level;
    std::uint64_t first_bucket = 0;
    int bucket_shift = 52;
};

// The level of one power on `scale`, for an image whose largest power
// (before power_factor) is `top_power`, which only a below_top scale reads.
// Computed with the logarithm: the definition the thresholds are found from.
std::uint8_t level_of(double power, const level_scale& scale, double top_power = 0.0);

// The level of one power on the fixed scale of 10 ln P over [-200, 200].
std::uint8_t level_of(double power);

// Thresholds of `scale` for an image whose largest power is `top_power`.
// A below_top scale for an image with no positive power, or an infinite
// one, puts every finite power at level 0.
level_thresholds thresholds_of(const level_scale& scale, double top_power = 0.0);

// The largest power of `power`, NaN ignored; 0 when there is none.
double largest_power(const matrix<double>& power);

// Powers (segments x rows of the image, any number of each) to levels into
// columns first_column .. of `levels` (rows of the image x segments), equal
// to level_of for each.
void levels_into(const matrix<double>& power, matrix<std::uint8_t>& levels, int first_column,
                 const level_thresholds& thresholds);

// The levels of `count` powers (before the scale's power_factor) into
// out[0 .. count - 1], as levels_into finds them.
void levels_of(const double* power, int count, const level_thresholds& thresholds,
               std::uint8_t* out);

// How powers are made the values levelled: max(max(p factor, floor)
// scale, least), NaN staying NaN.
struct power_scaling {
    double factor = 1.0;
    double floor = 0.0;
    double scale = 1.0;
    double least = 0.0;
};

// levels_of the `count` powers at `power` made values by `scaling`, found
// as they are made, not written out first.
void scaled_levels_of(const double* power, int count, const power_scaling& scaling,
                      const level_thresholds& thresholds, std::uint8_t* out);

// scaled_levels_of with power k scaled by scales[k] in place of
// scaling.scale, its level into out[k * stride]: one segment's bins, each
// row of its own scale, into a column of levels.
void scaled_column_levels(const double* power, int count, const power_scaling& scaling,
                          const double* scales, const level_thresholds& thresholds,
                          std::uint8_t* out, std::ptrdiff_t stride);

// levels_into a new matrix, on the fixed scale. For tests, beside
// power_spectra: the run fills its levels with levels_into.
matrix<std::uint8_t> level_matrix(const matrix<double>& power);
