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

// An end of `axis` to label: `hertz` itself when 6 significant digits say
// it (11.025 kHz, 1.0026 kHz), or else in as few significant digits (from
// 4) as put it within half a row of its own, rounded towards the axis's
// inside (`down` for its top) so that it stays on the axis: 10.77 Hz for
// the first bin of a 4096-sample segment at 44.1 kHz.
double end_hertz(const frequency_axis& axis, double hertz, bool down) {
    if (!(hertz > 0.0)) {
        return 0.0;
    }
    const double row = row_of_hertz(axis, hertz);
    constexpr double slack = 1e-9;
    const auto rounded = [&](int digits) {
        const double unit = std::pow(10.0, std::floor(std::log10(hertz)) - (digits - 1));
        return (down ? std::floor(hertz / unit + slack) : std::ceil(hertz / unit - slack)) * unit;
    };
    // An end given in a few digits is labelled exactly (11.025 kHz).
    for (int digits = 1; digits <= 6; ++digits) {
        if (std::abs(rounded(digits) - hertz) <= slack * hertz) {
            return hertz;
        }
    }
    for (int digits = 4; digits <= 15; ++digits) {
        if (std::abs(row_of_hertz(axis, rounded(digits)) - row) <= 0.5) {
            return rounded(digits);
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
    const auto from_top = [&axis](double hertz) {
        return fraction_from_top(row_of_hertz(axis, hertz), axis.row_num);
    };
    // The ends lie at the picture's edges, or within half a row of them.
    const auto end_tick = [&](double hertz, bool down) {
        const double rounded = end_hertz(axis, hertz, down);
        return frequency_tick{rounded, std::clamp(from_top(rounded), 0.0, 1.0)};
    };
    const frequency_tick bottom = end_tick(axis.min_hertz, false);
    ticks.push_back(end_tick(axis.max_hertz, true));
    std::vector<double> hertz = candidates(axis.axis_scale, axis.min_hertz, axis.max_hertz);
    std::reverse(hertz.begin(), hertz.end());
    for (const double f : hertz) {
        const double at = from_top(f);
        if (at - ticks.back().from_top >= least_gap && bottom.from_top - at >= least_gap) {
            ticks.push_back({f, at});
        }
    }
    if (bottom.from_top - ticks.back().from_top >= least_gap) {
        ticks.push_back(bottom);
    }
    return ticks;
}
