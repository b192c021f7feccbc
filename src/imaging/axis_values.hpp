#pragma once

#include "power_batches.hpp"

#include <vector>

// What a window's rows and columns stand for, as numbers: what metadata
// files list and what the Python module hands out beside its arrays.

// The frequency of each row of `analysis`, from the lowest: a bin's own, a
// band's centre (the peak of its triangle). row_num values.
std::vector<double> row_frequencies(const window_analysis& analysis, int sample_rate);

// The time of each column's centre, in seconds from the window's start: the
// middle of its segment, L / 2 samples after the segment's first (before
// the window's, for a centred segment's pad). segment_num values.
std::vector<double> column_seconds(const segment_layout& layout, int sample_rate);
