#include "picture_matches.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

// Filtered picture rows are mostly small differences from the row above;
// the repeats worth coding are runs (the same pixel again, `near`) and
// stretches that changed as the row above did (`far`, one row back). Only
// those two distances are tried, so finding a match is two comparisons per
// position, 32 positions at a time where the processor has AVX2.

namespace {

// How many bytes from p equal those `distance` before, at most `cap`.
std::size_t common_length(const std::uint8_t* data, std::size_t p, std::size_t distance,
                          std::size_t cap) {
    std::size_t n = 0;
    while (n < cap && data[p + n] == data[p + n - distance]) {
        ++n;
    }
    return n;
}

// The match at p, of which `near_starts` and `far_starts` say whether one
// starts there at either distance; appends it and returns its length.
std::size_t take_match(const std::uint8_t* data, std::size_t block_start, std::size_t p,
                       std::size_t to, std::size_t near, std::size_t far, bool near_starts,
                       bool far_starts, std::vector<picture_match>& found,
                       std::size_t (*length_at)(const std::uint8_t*, std::size_t, std::size_t,
                                                std::size_t)) {
    const std::size_t cap = std::min(max_picture_match, to - p);
    const std::size_t near_length = near_starts ? length_at(data, p, near, cap) : 0;
    const std::size_t far_length = far_starts ? length_at(data, p, far, cap) : 0;
    const bool use_far = far_length > near_length;
    const std::size_t length = use_far ? far_length : near_length;
    found.push_back({static_cast<std::uint32_t>(p - block_start),
                     static_cast<std::uint16_t>(length),
                     static_cast<std::uint16_t>(use_far ? far : near)});
    return length;
}

// The scan from p on, one position at a time.
void scan_portably(const std::uint8_t* data, std::size_t block_start, std::size_t p, std::size_t to,
                   std::size_t near, std::size_t far, std::vector<picture_match>& found) {
    while (p + min_picture_match <= to) {
        const bool near_starts = std::memcmp(data + p, data + p - near, min_picture_match) == 0;
        const bool far_starts = std::memcmp(data + p, data + p - far, min_picture_match) == 0;
        if (near_starts || far_starts) {
            p += take_match(data, block_start, p, to, near, far, near_starts, far_starts, found,
                            common_length);
        } else {
            ++p;
        }
    }
}

__attribute__((target("avx2,bmi,popcnt"))) std::size_t
common_length_avx2(const std::uint8_t* data, std::size_t p, std::size_t distance, std::size_t cap) {
    std::size_t n = 0;
    for (; n + 32 <= cap; n += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + n));
        const __m256i b =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + n - distance));
        const auto differ =
            ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        if (differ != 0) {
            return n + static_cast<std::size_t>(_tzcnt_u32(differ));
        }
    }
    return n + common_length(data, p + n, distance, cap - n);
}

// Bit k of the result set where bytes k to k + 63 from p equal those
// `distance` before.
__attribute__((target("avx2"))) std::uint64_t equal_bytes(const std::uint8_t* data, std::size_t p,
                                                          std::size_t distance) {
    const auto* at = reinterpret_cast<const __m256i*>(data + p);
    const auto* before = reinterpret_cast<const __m256i*>(data + p - distance);
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(at), _mm256_loadu_si256(before))));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), _mm256_loadu_si256(before + 1))));
    return std::uint64_t{high} << 32 | low;
}

// Bit k set where bits k to k + min_picture_match - 1 of `equal` all are.
constexpr std::uint64_t run_starts(std::uint64_t equal) {
    std::uint64_t starts = equal;
    for (std::size_t k = 1; k < min_picture_match; ++k) {
        starts &= equal >> k;
    }
    return starts;
}

__attribute__((target("avx2,bmi,popcnt"))) void
scan_avx2(const std::uint8_t* data, std::size_t block_start, std::size_t p, std::size_t to,
          std::size_t near, std::size_t far, std::vector<picture_match>& found) {
    // Starts among the first 32 of 64 positions compared are certain.
    static_assert(min_picture_match <= 33);
    while (p + 64 <= to) {
        const std::uint64_t near_starts = run_starts(equal_bytes(data, p, near));
        const std::uint64_t far_starts = run_starts(equal_bytes(data, p, far));
        const auto starts = static_cast<std::uint32_t>(near_starts | far_starts);
        if (starts == 0) {
            p += 32;
            continue;
        }
        const unsigned k = _tzcnt_u32(starts);
        p += k;
        p += take_match(data, block_start, p, to, near, far, (near_starts >> k) & 1,
                        (far_starts >> k) & 1, found, common_length_avx2);
    }
    scan_portably(data, block_start, p, to, near, far, found);
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    return has;
}

} // namespace

void scan_picture_matches(const std::uint8_t* data, std::size_t block_start, std::size_t from,
                          std::size_t to, std::size_t near, std::size_t far,
                          std::vector<picture_match>& found) {
    if (has_avx2()) {
        scan_avx2(data, block_start, from, to, near, far, found);
    } else {
        scan_portably(data, block_start, from, to, near, far, found);
    }
}

void scan_picture_matches_portably(const std::uint8_t* data, std::size_t block_start,
                                   std::size_t from, std::size_t to, std::size_t near,
                                   std::size_t far, std::vector<picture_match>& found) {
    scan_portably(data, block_start, from, to, near, far, found);
}
