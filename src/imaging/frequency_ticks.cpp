#include "frequency_ticks.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Frequencies from low to high worth a label: multiples of a round step
// that gives about `count` of them on a linear axis; 1, 2 and 5 times each
// power of ten on a warped one, where even steps would crowd at one end.
std::vector<double> candidates(frequency_scale scale, double low, double high) {
    std::vector<double> hertz;
    if (scale == frequency_scale::linear) {
        constexpr int count = 8;
        const double step = round_step((high - low) / count);
        for (double f = std::ceil(low / step) * step; f <= high; f += step) {
            hertz.push_back(f);
        }
        return hertz;
    }
    for (double decade = 1.0; decade <= high; decade *= 10.0) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double f = factor * decade;
            if (f >= low && f <= high) {
                hertz.push_back(f);
            }
        }
    }
    return hertz;
}

} // namespace

double round_step(double step) {
    const double decade = std::pow(10.0, std::floor(std::log10(step)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * decade >= step * (1.0 - 1e-9)) {
            return factor * decade;
        }
    }
    return 10.0 * decade;
}

double row_of_hertz(const frequency_axis& axis, double hertz) {
    if (axis.axis_scale == frequency_scale::linear) {
        return hertz * axis.length / axis.sample_rate - axis.first_bin;
    }
    const double low = warped_hertz(axis, axis.min_hertz);
    const double high = warped_hertz(axis, axis.max_hertz);
    // Band i peaks at edge i + 1 of band_num + 2 edges evenly spaced from
    // low to high.
    return (warped_hertz(axis, hertz) - low) * (axis.row_num + 1) / (high - low) - 1.0;
}

double fraction_from_top(double row, int row_num) {
    return 1.0 - (row + 0.5) / row_num;
}

std::vector<frequency_tick> frequency_ticks(const frequency_axis& axis, double least_gap) {
    std::vector<frequency_tick> ticks;
    if (axis.row_num < 1) {
        return ticks;
    }
    std::vector<double> hertz = candidates(axis.axis_scale, axis.min_hertz, axis.max_hertz);
    std::reverse(hertz.begin(), hertz.end());
    for (const double f : hertz) {
        const double from_top = fraction_from_top(row_of_hertz(axis, f), axis.row_num);
        if (from_top < 0.0 || from_top > 1.0) {
            continue;
        }
        if (!ticks.empty() && from_top - ticks.back().from_top < least_gap) {
            continue;
        }
        ticks.push_back({f, from_top});
    }
    return ticks;
}
