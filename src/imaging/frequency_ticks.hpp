#pragma once

#include "frequency_axis.hpp"

#include <vector>

// The row of a level matrix of `axis`, as a real number, at which `hertz`
// lies: a linear axis's rows are its bins, a filter bank's rows the peaks of
// its triangles (edges 1 .. band_num), so that a tone at a row's frequency
// is brightest in that row.
double row_of_hertz(const frequency_axis& axis, double hertz);

// Where `row` of a level matrix of `row_num` rows lies in an image of any
// side made from it, as a fraction of the image's height from its top edge:
// the bilinear stretch puts source row r's centre at output position
// (r + 0.5) * side / row_num - 0.5, and the image is turned upright, so the
// fraction is 1 - (r + 0.5) / row_num whatever the side. 0 to 1 for the
// rows the image shows.
double fraction_from_top(double row, int row_num);

// The least of 1, 2 or 5 times a power of ten that is at least `step`
// (above 0): the spacing of round marks on any scale.
double round_step(double step);

// A frequency to mark on an image's axis and where it lies.
struct frequency_tick {
    double hertz = 0.0;
    double from_top = 0.0; // fraction_from_top of its row
};

// The axis's ends, axis.max_hertz and axis.min_hertz (exactly when 6
// significant digits say them, else in 4 or as many more as keep them
// within half a row of the ends), at
// the image's top and bottom edges (or half a row within them),
// and between them round frequencies (multiples of 1, 2 or 5 times a power
// of ten: evenly spaced on a linear axis, by decades and their halves and
// fifths on mel and log axes) that lie within the image; highest first,
// none nearer than `least_gap` (a fraction of the height) to another. An
// end nearer than that to the other end is left out (the top is kept).
std::vector<frequency_tick> frequency_ticks(const frequency_axis& axis, double least_gap);
