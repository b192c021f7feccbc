/*
 * Filters one image row with the PNG Paeth filter, by a portable loop and by an AVX2 kernel that
 * gives the same bytes. The row entry point lets the loop do the first pixel, the kernel whole
 * groups of 16 bytes, and the loop again the tail. Both read unfiltered left neighbours from the
 * input row, so the output must not overlap it.
 */
#include "paeth_filter.hpp"

#include <immintrin.h>

#include <cstdlib>

namespace {

// With p = a + b - c, the distances |p - a|, |p - b| and |p - c| reduce to the forms below. Ties
// go to a, then to b. For a = 10, b = 20, c = 12 they are 8, 2 and 6, so b is predicted.
std::uint8_t paeth_predictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void filter_portably(const std::uint8_t* row, const std::uint8_t* above, std::size_t from,
                     std::size_t to, std::size_t pixel_bytes, std::uint8_t* out) {
    for (std::size_t i = from; i < to; ++i) {
        const bool left = i >= pixel_bytes;
        const int a = left ? row[i - pixel_bytes] : 0;
        const int c = left ? above[i - pixel_bytes] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - paeth_predictor(a, above[i], c));
    }
}

__attribute__((target("avx2"))) __m256i widened(const std::uint8_t* at) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// 16 bytes at a time in 16-bit lanes, from `pixel_bytes` on (where every
// byte has its left neighbours).
__attribute__((target("avx2"))) std::size_t
filter_avx2(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
            std::size_t pixel_bytes, std::uint8_t* out) {
    std::size_t i = pixel_bytes;
    const __m256i low_byte = _mm256_set1_epi16(0xff);
    for (; i + 16 <= row_bytes; i += 16) {
        const __m256i a = widened(row + i - pixel_bytes);
        const __m256i b = widened(above + i);
        const __m256i c = widened(above + i - pixel_bytes);
        const __m256i b_c = _mm256_sub_epi16(b, c);
        const __m256i a_c = _mm256_sub_epi16(a, c);
        const __m256i pa = _mm256_abs_epi16(b_c);
        const __m256i pb = _mm256_abs_epi16(a_c);
        const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(b_c, a_c));
        const __m256i not_a =
            _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
        const __m256i not_b = _mm256_cmpgt_epi16(pb, pc);
        const __m256i predicted = _mm256_blendv_epi8(a, _mm256_blendv_epi8(b, c, not_b), not_a);
        // Masking to the low byte takes the difference modulo 256; without it the saturating pack
        // would turn -1 into 0 instead of 255.
        const __m256i difference =
            _mm256_and_si256(_mm256_sub_epi16(widened(row + i), predicted), low_byte);
        // The pack works within each 128-bit half, which leaves bytes 0 to 7 in quarter 0 and 8 to
        // 15 in quarter 2; 0x08 brings these two together.
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(difference, difference), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace

void paeth_filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
                      std::size_t pixel_bytes, std::uint8_t* out) {
    // A row shorter than one pixel goes wholly through the loop, since the first-pixel call below
    // would run past its end.
    if (!has_avx2() || row_bytes < pixel_bytes) {
        filter_portably(row, above, 0, row_bytes, pixel_bytes, out);
        return;
    }
    filter_portably(row, above, 0, pixel_bytes, pixel_bytes, out);
    const std::size_t done = filter_avx2(row, above, row_bytes, pixel_bytes, out);
    filter_portably(row, above, done, row_bytes, pixel_bytes, out);
}

void paeth_filter_row_portably(const std::uint8_t* row, const std::uint8_t* above,
                               std::size_t row_bytes, std::size_t pixel_bytes, std::uint8_t* out) {
    filter_portably(row, above, 0, row_bytes, pixel_bytes, out);
}
