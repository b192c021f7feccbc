#pragma once

#include <cstddef>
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

// The same picks of the `n` values at `values` (none NaN), left as they
// are: many are first narrowed, in a pass or a few, to those between two
// values of a sample that bracket the ranks; `work` holds what is left.
percentile_picks percentile_picks_in(const double* values, std::size_t n, double percentile,
                                     std::vector<double>& work);

// low + (high - low) * fraction in the two forms numpy's _lerp picks
// between, so that the result equals numpy's.
double interpolate(double low, double high, double fraction);

// numpy's percentile of `values` (linear method; reordered).
double percentile_of(std::vector<double>& values, double percentile);
