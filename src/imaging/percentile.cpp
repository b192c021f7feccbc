#include "percentile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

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

// A sample of 128 spread over the values; its ranks 16 either side of
// where a rank falls bracket it but for about one time in 200 (2.8
// standard deviations).
constexpr std::size_t sample_num = 128;
constexpr std::size_t margin = 16;
// Fewer values than this are selected among at once.
constexpr std::size_t narrowed_least = 4 * sample_num;

// Narrows the `n` values at `values` to those between two values of a
// sample that bracket ranks `r` (less `skipped`, the values below those
// given), into out[0 .. kept), in one pass without a branch; `out` may be
// `values` itself. False, `skipped` and `kept` as they were, when the
// bracket missed the ranks (out[] is then spoilt).
bool narrow(const double* values, std::size_t n, const ranks& r, std::size_t& skipped, double* out,
            std::size_t& kept) {
    std::array<double, sample_num> sample{};
    for (std::size_t i = 0; i < sample_num; ++i) {
        sample[i] = values[i * n / sample_num];
    }
    const auto sample_at = [&sample](std::size_t i) {
        select_nth(sample.data(), sample_num, i);
        return sample[i];
    };
    const std::size_t at = (r.below - skipped) * sample_num / n;
    const double infinity = std::numeric_limits<double>::infinity();
    const double high = at + margin + 1 >= sample_num ? infinity : sample_at(at + margin + 1);
    const double low = at < margin ? -infinity : sample_at(at - margin);
    std::size_t less = 0;
    std::size_t inside = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        out[inside] = v;
        inside += static_cast<std::size_t>((v >= low) & (v <= high));
        less += static_cast<std::size_t>(v < low);
    }
    if (r.below < skipped + less || r.above >= skipped + less + inside) {
        return false;
    }
    skipped += less;
    kept = inside;
    return true;
}

} // namespace

percentile_picks percentile_picks_in(const double* values, std::size_t n, double percentile,
                                     std::vector<double>& work) {
    const ranks r = ranks_of(n, percentile);
    if (n >= narrowed_least) {
        work.resize(n);
        std::size_t skipped = 0;
        std::size_t kept = 0;
        bool bracketed = narrow(values, n, r, skipped, work.data(), kept);
        // Again while that halves them: many equal values may not narrow.
        for (std::size_t before = n; bracketed && kept >= narrowed_least && kept <= before / 2;) {
            before = kept;
            bracketed = narrow(work.data(), kept, r, skipped, work.data(), kept);
        }
        if (bracketed) {
            return picks_among(work, kept, r, skipped);
        }
    }
    work.assign(values, values + n);
    return picks_among(work, n, r, 0);
}

double interpolate(double low, double high, double fraction) {
    const double step = high - low;
    return fraction >= 0.5 ? high - step * (1.0 - fraction) : low + step * fraction;
}

double percentile_of(std::vector<double>& values, double percentile) {
    const percentile_picks picks = percentile_picks_of(values, percentile);
    return picks.single ? picks.low : interpolate(picks.low, picks.high, picks.fraction);
}
