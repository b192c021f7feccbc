#include "percentile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The ranks a percentile lies between, and how far past the first.
struct ranks {
    std::size_t below = 0; // the floor of the percentile's rank
    std::size_t above = 0; // the next, or below itself at the last
    double fraction = 0.0;
};

// Where percentile `percentile` of `n` values (at least one) falls.
ranks ranks_of(std::size_t n, double percentile) {
    const double rank = percentile / 100.0 * static_cast<double>(n - 1);
    ranks r;
    r.below = std::min(static_cast<std::size_t>(std::floor(rank)), n - 1);
    r.above = std::min(r.below + 1, n - 1);
    r.fraction = rank - static_cast<double>(r.below);
    return r;
}

// Puts the k-th least of a[0 .. n) at a[k], the values before it at most
// it and those after at least it, as std::nth_element does, but with
// partitions whose comparisons steer no branch: among values in no order
// half of them would be mispredicted. Rounds that stop halving hand over to
// std::nth_element, whose worst case is bounded.
void select_nth(double* a, std::size_t n, std::size_t k) {
    for (int rounds = 0; n > 32; ++rounds) {
        if (rounds > 64) {
            std::nth_element(a, a + k, a + n);
            return;
        }
        const double x = a[0];
        const double y = a[n / 2];
        const double z = a[n - 1];
        const double pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
        std::size_t less = 0; // a[0 .. less) < pivot <= a[less .. i)
        for (std::size_t i = 0; i < n; ++i) {
            const double v = a[i];
            a[i] = a[less];
            a[less] = v;
            less += static_cast<std::size_t>(v < pivot);
        }
        if (k < less) {
            n = less;
            continue;
        }
        std::size_t equal = less; // a[less .. equal) == pivot < a[equal .. i)
        for (std::size_t i = less; i < n; ++i) {
            const double v = a[i];
            a[i] = a[equal];
            a[equal] = v;
            equal += static_cast<std::size_t>(!(pivot < v));
        }
        if (k < equal) {
            return;
        }
        a += equal;
        n -= equal;
        k -= equal;
    }
    std::sort(a, a + n);
}

// The picks of ranks `r` shifted down by `skipped` among `values`.
percentile_picks picks_among(std::vector<double>& values, std::size_t size, ranks r,
                             std::size_t skipped) {
    const auto below = values.begin() + static_cast<std::ptrdiff_t>(r.below - skipped);
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(size);
    select_nth(values.data(), size, r.below - skipped);
    percentile_picks picks;
    picks.low = *below;
    picks.high = picks.low;
    if (r.above != r.below) {
        // Every value past `below` is at least it after nth_element: the
        // next rank is the least of them.
        picks.high = *std::min_element(below + 1, end);
        picks.fraction = r.fraction;
        picks.single = false;
    }
    return picks;
}

} // namespace

percentile_picks percentile_picks_of(std::vector<double>& values, double percentile) {
    return picks_among(values, values.size(), ranks_of(values.size(), percentile), 0);
}

namespace {

// Non-negative doubles order as their bits do, read as unsigned integers;
// buckets by the top 16 bits (the sign, the exponent and 4 mantissa bits)
// hold values within a sixteenth of a binade of each other.
constexpr int bucket_shift = 48;
constexpr std::size_t bucket_num = std::size_t{1} << (64 - bucket_shift);
constexpr std::uint64_t first_negative = bucket_num / 2; // the sign bit's buckets
// Fewer values than this are selected among at once.
constexpr std::size_t bucketed_least = 256;

std::uint64_t bucket_of(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> bucket_shift;
}

// Counts the `n` values at `values` per bucket into `counts` (all 0 before)
// in one pass without a branch; the least and the greatest bucket counted.
// Two values a step, their bounds apart: half the loop's own instructions,
// and neither bound waits for the other value's.
void count_buckets(const double* values, std::size_t n, std::uint32_t* counts, std::uint64_t& least,
                   std::uint64_t& greatest) {
    std::uint64_t low[2] = {bucket_num, bucket_num};
    std::uint64_t high[2] = {0, 0};
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        for (std::size_t lane = 0; lane < 2; ++lane) {
            const std::uint64_t b = bucket_of(values[i + lane]);
            ++counts[b];
            low[lane] = b < low[lane] ? b : low[lane];
            high[lane] = b > high[lane] ? b : high[lane];
        }
    }
    if (i < n) {
        const std::uint64_t b = bucket_of(values[i]);
        ++counts[b];
        low[0] = b < low[0] ? b : low[0];
        high[0] = b > high[0] ? b : high[0];
    }
    least = std::min(low[0], low[1]);
    greatest = std::max(high[0], high[1]);
}

// The buckets from `least` on that hold ranks r.below and r.above, and how
// many values lie in buckets below the first: a walk along the counts.
void buckets_of_ranks(const std::uint32_t* counts, std::uint64_t least, const ranks& r,
                      std::uint64_t& first, std::uint64_t& last, std::size_t& skipped) {
    std::uint64_t b = least;
    std::size_t below = 0;
    while (below + counts[b] <= r.below) {
        below += counts[b];
        ++b;
    }
    first = b;
    skipped = below;
    std::size_t through = below + counts[b];
    while (through <= r.above) {
        ++b;
        through += counts[b];
    }
    last = b;
}

// Copies those of the `n` values at `values` whose buckets are first ..
// last into out[0 .. kept), in one pass without a branch, two values a
// step; how many.
std::size_t values_in_buckets(const double* values, std::size_t n, std::uint64_t first,
                              std::uint64_t last, double* out) {
    const std::uint64_t width = last - first;
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double v = values[i];
        const double w = values[i + 1];
        out[kept] = v;
        kept += static_cast<std::size_t>(bucket_of(v) - first <= width);
        out[kept] = w;
        kept += static_cast<std::size_t>(bucket_of(w) - first <= width);
    }
    if (i < n) {
        out[kept] = values[i];
        kept += static_cast<std::size_t>(bucket_of(values[i]) - first <= width);
    }
    return kept;
}

} // namespace

percentile_picks percentile_picks_in(const double* values, std::size_t n, double percentile,
                                     selection_scratch& work) {
    const ranks r = ranks_of(n, percentile);
    if (n >= bucketed_least) {
        work.counts.resize(bucket_num);
        std::uint64_t least = 0;
        std::uint64_t greatest = 0;
        count_buckets(values, n, work.counts.data(), least, greatest);
        if (greatest < first_negative) {
            std::uint64_t first = 0;
            std::uint64_t last = 0;
            std::size_t skipped = 0;
            buckets_of_ranks(work.counts.data(), least, r, first, last, skipped);
            std::fill(work.counts.begin() + static_cast<std::ptrdiff_t>(least),
                      work.counts.begin() + static_cast<std::ptrdiff_t>(greatest + 1), 0U);
            work.values.resize(n);
            const std::size_t kept = values_in_buckets(values, n, first, last, work.values.data());
            return picks_among(work.values, kept, r, skipped);
        }
        std::fill(work.counts.begin(), work.counts.end(), 0U); // negatives: rare, in any bucket
    }
    work.values.assign(values, values + n);
    return picks_among(work.values, n, r, 0);
}

double interpolate(double low, double high, double fraction) {
    const double step = high - low;
    return fraction >= 0.5 ? high - step * (1.0 - fraction) : low + step * fraction;
}

double percentile_of(std::vector<double>& values, double percentile) {
    const percentile_picks picks = percentile_picks_of(values, percentile);
    return picks.single ? picks.low : interpolate(picks.low, picks.high, picks.fraction);
}
