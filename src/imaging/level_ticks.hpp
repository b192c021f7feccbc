#pragma once

#include "level_scale.hpp"

#include <vector>

// The values a colour bar of `scale` runs over, bottom to top: its LOW and
// HIGH, or -RANGE to 0 for a scale below each picture's own top.
struct level_bar {
    double low = 0.0;
    double high = 0.0;
};
level_bar level_bar_of(const level_scale& scale);

// A value to mark on a colour bar and where it lies.
struct level_tick {
    double value = 0.0;
    double from_top = 0.0; // fraction of the bar's height from its top, 0 to 1
};

// Round values of `bar` (whole multiples of round_step of a sixth of its
// span, so that zero is exactly 0), lowest first.
std::vector<level_tick> level_ticks(const level_bar& bar);
