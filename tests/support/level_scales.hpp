#pragma once

#include "level_scale.hpp"

// Decibel scales as the command line makes them from --levels.

// LOW:HIGH: levels 0 and 255 at `low` and `high` dB.
inline level_scale decibel_scale(double low, double high, double power_factor = 1.0) {
    level_scale scale;
    scale.decibels = true;
    scale.low = low;
    scale.high = high;
    scale.power_factor = power_factor;
    return scale;
}

// top:RANGE: level 255 at each picture's peak, level 0 `range` dB below it.
inline level_scale below_top(double range, double power_factor = 1.0) {
    level_scale scale;
    scale.decibels = true;
    scale.below_top = true;
    scale.range = range;
    scale.power_factor = power_factor;
    return scale;
}
