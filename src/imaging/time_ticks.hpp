#pragma once

#include <cstdint>
#include <vector>

// Time marks of a window's axis. A window shorter than a minute is marked
// in seconds, down to tenths and hundredths when it is short; a longer one
// on a clock, in steps a clock reads (15 s, 30 s, 5 min, 1 h, ...).

// Whether a window of `span_seconds` is marked on a clock (a minute or
// more) rather than in seconds.
bool marked_on_a_clock(std::int64_t span_seconds);

// The least step at or above `least` (above 0): 1, 2 or 5 times a power of
// ten seconds when `clock` is false; 1, 2, 5, 10, 15 or 30 seconds or
// minutes, 1, 2, 3, 6 or 12 hours, or whole days when it is true.
double time_step(double least, bool clock);

// The multiples of `step` (above 0) from `from_second` to `to_second`,
// both ends excluded, each computed as a whole multiple so that no
// rounding error accumulates.
std::vector<double> times_between(std::int64_t from_second, std::int64_t to_second, double step);

// Digits after the decimal point that multiples of `step` need: 1 for
// 0.2 or 0.5, 2 for 0.05, 0 for whole seconds.
int step_decimals(double step);
