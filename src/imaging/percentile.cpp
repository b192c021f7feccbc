#include "percentile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct ranks {
    std::size_t below = 0; // the floor of the percentile's rank
    std::size_t above = 0; // the next, or below itself at the last
    double fraction = 0.0;
};

ranks ranks_of(std::size_t n, double percentile) {
    const double rank = percentile / 100.0 * static_cast<double>(n - 1);
    ranks r;
    r.below = std::min(static_cast<std::size_t>(std::floor(rank)), n - 1);
    r.above = std::min(r.below + 1, n - 1);
    r.fraction = rank - static_cast<double>(r.below);
    return r;
}

// The picks of ranks `r` shifted down by `skipped` among `values`.
percentile_picks picks_among(std::vector<double>& values, std::size_t size, ranks r,
                             std::size_t skipped) {
    const auto below = values.begin() + static_cast<std::ptrdiff_t>(r.below - skipped);
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(size);
    std::nth_element(values.begin(), below, end);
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

percentile_picks percentile_picks_in(const double* values, std::size_t n, double percentile,
                                     std::vector<double>& work) {
    const ranks r = ranks_of(n, percentile);
    // A sample of 128 spread over the values; its ranks 16 either side of
    // where the percentile falls bracket it but for about one time in 200
    // (2.8 standard deviations), when every value is selected among instead.
    constexpr std::size_t sample_num = 128;
    constexpr std::size_t margin = 16;
    if (n >= 16 * sample_num) {
        work.resize(n);
        for (std::size_t i = 0; i < sample_num; ++i) {
            work[i] = values[i * n / sample_num];
        }
        const std::size_t at = r.below * sample_num / n;
        const double infinity = std::numeric_limits<double>::infinity();
        const auto sample_at = [&work](std::size_t i) {
            std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(i),
                             work.begin() + sample_num);
            return work[i];
        };
        const double high = at + margin + 1 >= sample_num ? infinity : sample_at(at + margin + 1);
        const double low = at < margin ? -infinity : sample_at(at - margin);
        std::size_t less = 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) { // no branch: the values fall as they may
            const double v = values[i];
            work[kept] = v;
            kept += static_cast<std::size_t>((v >= low) & (v <= high));
            less += static_cast<std::size_t>(v < low);
        }
        if (r.below >= less && r.above < less + kept) {
            return picks_among(work, kept, r, less);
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
