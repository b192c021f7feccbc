/*
 * Turns a window's axis and segment layout into hertz per row and seconds per column by arithmetic
 * alone, reading no samples.
 */
#include "axis_values.hpp"

std::vector<double> row_frequencies(const window_analysis& analysis, int sample_rate) {
    const frequency_axis& axis = analysis.axis;
    std::vector<double> hertz;
    if (axis.axis_scale == frequency_scale::linear) {
        for (int i = 0; i < axis.row_num; ++i) {
            hertz.push_back(bin_hertz(axis.first_bin + i, sample_rate, axis.length));
        }
        return hertz;
    }
    const double low = warped_hertz(axis, axis.min_hertz);
    const double high = warped_hertz(axis, axis.max_hertz);
    for (int i = 0; i < axis.row_num; ++i) {
        // Centres are evenly spaced on the warped scale, both limits left out: 3 rows lie at 1/4,
        // 2/4 and 3/4 of the way.
        hertz.push_back(hertz_of_warped(axis, low + (high - low) * (i + 1) / (axis.row_num + 1)));
    }
    return hertz;
}

std::vector<double> column_seconds(const segment_layout& layout, int sample_rate) {
    std::vector<double> seconds;
    for (int j = 0; j < layout.segment_num; ++j) {
        // Negative while the segment starts in the pad: with length 400 and pad 200, column 0 is
        // centred at 0 s.
        const double first = static_cast<double>(j) * layout.hop - layout.pad;
        seconds.push_back((first + layout.length / 2.0) / sample_rate);
    }
    return seconds;
}
