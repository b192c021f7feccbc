#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The two values a percentile lies between and where: numpy's linear
// method puts percentile p of n values at rank p / 100 * (n - 1), between
// the values of its floor's rank and the next, `fraction` of the way.
struct percentile_picks {
    double low = 0.0;
    double high = 0.0;
    double fraction = 0.0;
    bool single = true; // the rank is the last: low alone, not interpolated
};

// The picks of percentile `percentile` (0 .. 100) of `values` (at least
// one, no NaN; reordered).
percentile_picks percentile_picks_of(std::vector<double>& values, double percentile);

// What selecting among many values reuses from call to call.
struct selection_scratch {
    std::vector<double> values;        // those left to select among
    std::vector<std::uint32_t> counts; // per bucket of values' bits: all 0 between calls
};

// The same picks of the `n` values at `values` (none NaN), left as they
// are: many are first counted by the top bits of their doubles, and only
// those of the one or two buckets that hold the ranks selected among.
percentile_picks percentile_picks_in(const double* values, std::size_t n, double percentile,
                                     selection_scratch& work);

// low + (high - low) * fraction in the two forms numpy's _lerp picks
// between, so that the result equals numpy's.
double interpolate(double low, double high, double fraction);

// numpy's percentile of `values` (linear method; reordered).
double percentile_of(std::vector<double>& values, double percentile);
