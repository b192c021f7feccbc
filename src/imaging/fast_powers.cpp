#include "fast_powers.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

// The helpers below are inlined into each clone of fast_negative_powers;
// no vector crosses a call, whatever GCC warns of returning them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Four lanes: one AVX register, or two SSE2 ones, of the same values either
// way (neither target fuses a multiply and an add, which would round
// differently).
using lanes = double __attribute__((vector_size(32)));
using int_lanes = std::int64_t __attribute__((vector_size(32)));
using unsigned_lanes = std::uint64_t __attribute__((vector_size(32)));

constexpr int lane_num = 4;
constexpr std::int64_t one_bits = 0x3FF0000000000000;
constexpr std::int64_t mantissa_bits = 0x000FFFFFFFFFFFFF;
// 1.5 * 2^52: added to |v| < 2^51, it rounds v to an integer held in the
// low bits of the sum (to nearest, ties to even).
constexpr double round_magic = 6755399441055744.0;
constexpr std::int64_t round_magic_bits = 0x4338000000000000;

// log2(y) of positive normal y: y = 2^k m with m in [sqrt(1/2), sqrt(2)),
// log2 m = (2 / ln 2) atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716: the odd
// series to s^17, whose first term left out is below 1e-15 of the sum.
__attribute__((always_inline)) inline lanes log2_of(const lanes& y) {
    const int_lanes bits = reinterpret_cast<int_lanes>(y);
    int_lanes k = reinterpret_cast<int_lanes>(reinterpret_cast<unsigned_lanes>(bits) >> 52) - 1023;
    const int_lanes mantissa = (bits & mantissa_bits) | one_bits;
    lanes m = reinterpret_cast<lanes>(mantissa);
    const int_lanes above = m > 1.4142135623730951; // -1 where true
    m = above ? m * 0.5 : m;
    k -= above;
    const int_lanes k_bits = k + round_magic_bits;
    const lanes k_value = reinterpret_cast<lanes>(k_bits) - round_magic;
    const lanes s = (m - 1.0) / (m + 1.0);
    // Estrin's scheme: short chains of dependent operations, so that
    // blocks in flight overlap.
    const lanes s2 = s * s;
    const lanes s4 = s2 * s2;
    const lanes s8 = s4 * s4;
    const lanes low = (1.0 + s2 * (1.0 / 3.0)) + s4 * ((1.0 / 5.0) + s2 * (1.0 / 7.0));
    const lanes high = ((1.0 / 9.0) + s2 * (1.0 / 11.0)) + s4 * ((1.0 / 13.0) + s2 * (1.0 / 15.0));
    const lanes series = low + s8 * (high + s8 * (1.0 / 17.0));
    constexpr double two_over_ln2 = 2.8853900817779268; // 2 / ln 2
    return k_value + s * two_over_ln2 * series;
}

// 2^z for |z| <= 1020: 2^n 2^f, n the integer nearest z, |f| <= 1/2 exact,
// 2^f = e^r, r = f ln 2, by its Taylor series to r^12 (the rest below
// 2e-16).
__attribute__((always_inline)) inline lanes exp2_of(const lanes& z) {
    const lanes shifted = z + round_magic;
    const lanes n = shifted - round_magic;
    const lanes r = (z - n) * 0.6931471805599453;
    const lanes r2 = r * r;
    const lanes r4 = r2 * r2;
    const lanes c0 = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
    const lanes c4 = ((1.0 / 24.0) + r * (1.0 / 120.0)) + r2 * ((1.0 / 720.0) + r * (1.0 / 5040.0));
    const lanes c8 = ((1.0 / 40320.0) + r * (1.0 / 362880.0)) +
                     r2 * ((1.0 / 3628800.0) + r * (1.0 / 39916800.0));
    const lanes series = c0 + r4 * (c4 + r4 * (c8 + r4 * (1.0 / 479001600.0)));
    // Adding n to the exponent field multiplies by 2^n exactly (unsigned:
    // n may be negative, and only its low bits matter).
    const unsigned_lanes n_bits =
        reinterpret_cast<unsigned_lanes>(shifted) - static_cast<std::uint64_t>(round_magic_bits);
    const unsigned_lanes bits = reinterpret_cast<unsigned_lanes>(series) + (n_bits << 52);
    return reinterpret_cast<lanes>(bits);
}

// Powers of one block of lanes into `out`; `outside` gains -1 in a lane
// whose input or power is out of range.
__attribute__((always_inline)) inline void
block_powers(const lanes& x, double offset, double exponent, lanes& out, int_lanes& outside) {
    const lanes y = x + offset;
    outside |= !(y >= DBL_MIN && y <= DBL_MAX);
    const lanes z = -exponent * log2_of(y);
    outside |= !(z >= -1020.0 && z <= 1020.0);
    out = exp2_of(z);
}

// Each below is built twice, for AVX2 and plain x86-64, and chosen at
// start-up. Kept inside this file: clang resolves clones only for calls in
// the file that defines them, so the outside calls a plain function.
__attribute__((target_clones("avx2", "default"))) bool
negative_powers_in_lanes(const double* x, int n, double offset, double exponent, double* out) {
    int_lanes outside = {0, 0, 0, 0};
    int i = 0;
    for (; i + lane_num <= n; i += lane_num) {
        lanes block;
        std::copy_n(x + i, lane_num, reinterpret_cast<double*>(&block));
        lanes result;
        block_powers(block, offset, exponent, result, outside);
        std::copy_n(reinterpret_cast<const double*>(&result), lane_num, out + i);
    }
    if (i < n) { // the last few, beside copies of the first
        lanes block;
        for (int j = 0; j < lane_num; ++j) { // the first again in the spare lanes
            block[j] = x[i + (j < n - i ? j : 0)];
        }
        lanes result;
        block_powers(block, offset, exponent, result, outside);
        std::copy_n(reinterpret_cast<const double*>(&result), n - i, out + i);
    }
    return !(outside[0] | outside[1] | outside[2] | outside[3]);
}

__attribute__((target_clones("avx2", "default"))) void square_roots_in_lanes(double* values,
                                                                             int n) {
    for (int i = 0; i < n; ++i) {
        values[i] = std::sqrt(values[i]);
    }
}

} // namespace

bool fast_negative_powers(const double* x, int n, double offset, double exponent, double* out) {
    return negative_powers_in_lanes(x, n, offset, exponent, out);
}

void square_roots(double* values, int n) {
    square_roots_in_lanes(values, n);
}
