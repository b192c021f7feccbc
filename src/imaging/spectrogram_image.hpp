#pragma once

#include "bilinear_stretch.hpp"
#include "colour_maps.hpp"
#include "level_scale.hpp"
#include "matrix.hpp"
#include "window_levels.hpp"

#include <cstdint>
#include <vector>

// How an image shows the powers: their level scale and the colours of the
// levels.
struct image_style {
    level_scale scale;
    colour_map colours = colour_map::jet;
};

// What one worker reuses from window to window.
struct image_scratch {
    level_scratch levels;
    stretch_scratch stretch;
    std::vector<std::uint8_t> stretched; // one row of levels at the image's width
    std::vector<std::uint8_t> sampled;   // the segments the stretch reads
};

// A window's image, ready to be drawn a row at a time by image_row from the
// scratch that prepare_image filled.
struct image_rows {
    const matrix<std::uint8_t>* levels = nullptr; // in the scratch
    const colour_table* colours = nullptr;        // none for gray, whose pixels are the levels
    int side = 0;
    int channels = 1; // bytes per pixel: 1 for gray, else 3: red, green, blue
};

// The levels of a window of `analysis` that `read` supplies, in `style`, for
// an image of `side` x `side` (the lowest frequency at the bottom, time left
// to right), into `scratch`. Needs a side of at least 1.
image_rows prepare_image(const sample_source& read, const window_analysis& analysis,
                         int sample_rate, int side, const image_style& style,
                         image_scratch& scratch);

// Row y (0 at the top: the highest frequency) of a prepared image, its
// pixels (side x image.channels bytes) into `out`. Rows come in any order;
// each one next to the row before reuses work.
void image_row(const image_rows& image, int y, image_scratch& scratch, std::uint8_t* out);
