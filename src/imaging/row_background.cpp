#include "row_background.hpp"

#include "percentile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

double decibels_of(double power) {
    return 10.0 * std::log10(power < 1e-10 ? 1e-10 : power); // NaN fails the test: stays NaN
}

namespace {

// Two doubles side by side (one SSE2 register), and their comparisons.
using lanes = double __attribute__((vector_size(16)));
using int_lanes = std::int64_t __attribute__((vector_size(16)));
using bit_lanes = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t lane_num = 2;

constexpr std::uint64_t mantissa_bits = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t one_bits = std::uint64_t{1023} << 52;

// Power i of the mean's row (times its factor, at least 1e-10) as its
// binary exponent, added to `exponent`, and its mantissa in [1, 2),
// multiplied into `mantissa`: every value a normal double, these are its
// bits.
void multiply_in(double p, double& mantissa, std::int64_t& exponent, bool& infinite) {
    infinite |= p == HUGE_VAL;
    p = p < 1e-10 ? 1e-10 : p;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    exponent += static_cast<std::int64_t>(bits >> 52) - 1023;
    bits = (bits & mantissa_bits) | one_bits;
    std::memcpy(&p, &bits, sizeof p);
    mantissa *= p;
}

// multiply_in of the two powers at `powers` into the two lanes of
// `mantissa`, both at once; `infinite` has its top bit set once one is:
// only an exponent of all ones carries into it.
void multiply_in(const double* powers, double factor, lanes& mantissa, bit_lanes& exponent,
                 bit_lanes& infinite) {
    lanes p;
    std::memcpy(&p, powers, sizeof p);
    p *= factor;
    const lanes floor = {1e-10, 1e-10};
    p = p < floor ? floor : p;
    bit_lanes bits;
    std::memcpy(&bits, &p, sizeof bits);
    infinite |= bits + (std::uint64_t{1} << 52);
    exponent += bits >> 52;
    bits = (bits & mantissa_bits) | one_bits;
    std::memcpy(&p, &bits, sizeof p);
    mantissa *= p;
}

// The mean of the decibels of `n` powers times `factor` (none NaN): 10
// log10 of their product over n, the product kept as a mantissa and a
// binary exponent, so that one logarithm serves the row, not one a value.
// Four products side by side, power i in product i mod 4, keep the
// multiplier busy, none waiting for the one before; two at a time in each
// SSE2 register, with the very products, in the very order, one at a time
// made.
double mean_decibels(const double* powers, std::size_t n, double factor) {
    constexpr std::size_t side_by_side = 4;
    constexpr std::size_t renormalised = 2048; // 512 factors below 2 stay inside a double's range
    lanes mantissa[2] = {{1.0, 1.0}, {1.0, 1.0}};
    bit_lanes biased = {0, 0}; // the powers' biased exponents, summed
    bit_lanes infinite = {0, 0};
    std::int64_t exponent = 0;
    std::size_t i = 0;
    for (; i + side_by_side <= n; i += side_by_side) {
        multiply_in(powers + i, factor, mantissa[0], biased, infinite);
        multiply_in(powers + i + lane_num, factor, mantissa[1], biased, infinite);
        if ((i + side_by_side) % renormalised == 0) {
            for (lanes& pair : mantissa) {
                for (std::size_t lane = 0; lane < lane_num; ++lane) {
                    int shift = 0;
                    pair[lane] = std::frexp(pair[lane], &shift);
                    exponent += shift;
                }
            }
        }
    }
    double product[side_by_side] = {mantissa[0][0], mantissa[0][1], mantissa[1][0], mantissa[1][1]};
    bool infinite_rest = false;
    for (std::size_t lane = 0; i < n; ++i, ++lane) { // fewer than four: no renormalising
        multiply_in(powers[i] * factor, product[lane], exponent, infinite_rest);
    }
    if (infinite_rest || ((infinite[0] | infinite[1]) >> 63) != 0) {
        return HUGE_VAL;
    }
    exponent += static_cast<std::int64_t>(biased[0] + biased[1]) -
                1023 * static_cast<std::int64_t>(n - n % side_by_side);
    double log2_product = static_cast<double>(exponent);
    for (const double m : product) {
        log2_product += std::log2(m);
    }
    return 10.0 * std::log10(2.0) * log2_product / static_cast<double>(n);
}

// Whether any of the `n` values at `values` is NaN: two pairs a step, with
// no exit at the first, as a loop that may exit is compared one by one.
bool any_nan(const double* values, std::size_t n) {
    int_lanes nan[2] = {{0, 0}, {0, 0}};
    std::size_t i = 0;
    for (; i + 2 * lane_num <= n; i += 2 * lane_num) {
        for (std::size_t half = 0; half < 2; ++half) {
            lanes pair;
            std::memcpy(&pair, values + i + half * lane_num, sizeof pair);
            nan[half] |= pair != pair;
        }
    }
    bool rest = false;
    for (; i < n; ++i) {
        rest |= std::isnan(values[i]);
    }
    const int_lanes both = nan[0] | nan[1];
    return rest || (both[0] | both[1]) != 0;
}

} // namespace

double row_background(const double* powers, std::size_t n, const background_plan& plan,
                      double power_factor, selection_scratch& work) {
    if (any_nan(powers, n)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (plan.statistic == background_statistic::mean) {
        return mean_decibels(powers, n, power_factor);
    }
    // Decibels never fall as the power grows, so the ranks of the powers are
    // those of their decibels: only the two picked are turned into decibels.
    const percentile_picks picks = percentile_picks_in(powers, n, plan.percentile, work);
    const double low = decibels_of(picks.low * power_factor);
    return picks.single ? low
                        : interpolate(low, decibels_of(picks.high * power_factor), picks.fraction);
}

int background_stride(int segment_num) {
    constexpr std::int64_t most_frames = 1024;
    const std::int64_t spanned = 3 * static_cast<std::int64_t>(segment_num); // and context
    return static_cast<int>(std::max<std::int64_t>(4, (spanned + most_frames - 1) / most_frames));
}

namespace {

// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// counted_between(0, x) for x >= 0, and minus counted_between(x, 0) below.
std::int64_t counted_below(const background_plan& plan, std::int64_t x) {
    const std::int64_t period = static_cast<std::int64_t>(plan.stride) * plan.run;
    const std::int64_t whole = floor_div(x, period);
    return whole * plan.run + std::min<std::int64_t>(x - whole * period, plan.run);
}

} // namespace

std::int64_t counted_between(const background_plan& plan, std::int64_t a, std::int64_t b) {
    return counted_below(plan, b) - counted_below(plan, a);
}

context_span context_of(const segment_layout& layout, std::int64_t before, std::int64_t after) {
    const std::int64_t span = layout.sample_num;
    context_span frames;
    // Frame -m starts m hop + pad samples before the window.
    const std::int64_t room_before = std::min(before, span) - layout.pad;
    frames.first = room_before < 0 ? 0 : -(room_before / layout.hop);
    // Frame j ends at j hop - pad + length, within span + the samples after.
    const std::int64_t room_after = span + std::min(after, span) + layout.pad - layout.length;
    frames.end = std::max<std::int64_t>(layout.segment_num, floor_div(room_after, layout.hop) + 1);
    return frames;
}
