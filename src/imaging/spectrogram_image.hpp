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
    colour_table colours;                // the map's colours in the order its rows are asked for
    std::vector<std::uint8_t> stretched; // one row of levels at the image's width
    bgr_image image;                     // whole images, where one is asked for
    matrix<std::uint8_t> grey;           // the image of the gray map: the levels, upright
};

// A window's image, ready to be drawn a row at a time by image_row from the
// scratch that prepare_image filled.
struct image_rows {
    const matrix<std::uint8_t>* levels = nullptr; // in the scratch
    int side = 0;
    bool grey = false; // one byte per pixel, else three: red, green, blue
};

// The levels of a window of `analysis` that `read` supplies, in `style`, for
// an image of `side` x `side` (the lowest frequency at the bottom, time left
// to right), into `scratch`. Needs a side of at least 1.
image_rows prepare_image(const sample_source& read, const window_analysis& analysis,
                         int sample_rate, int side, const image_style& style,
                         image_scratch& scratch);

// Row y (0 at the top: the highest frequency) of a prepared image, its
// pixels (side bytes for grey, else 3 x side) into `out`. Rows come in any
// order; each one next to the row before reuses work.
void image_row(const image_rows& image, int y, image_scratch& scratch, std::uint8_t* out);

// An image made: grey, one level per pixel, for the gray map; BGR for the
// others. Exactly one is set; it points into the scratch that made it.
struct image_made {
    const bgr_image* colour = nullptr;
    const matrix<std::uint8_t>* grey = nullptr;
};

// The whole image of a window that prepare_image and image_row give, into
// `scratch`: each pixel's bytes blue, green, red for a colour map.
image_made spectrogram_image(const sample_source& read, const window_analysis& analysis,
                             int sample_rate, int side, const image_style& style,
                             image_scratch& scratch);

// spectrogram_image of a window of `frame_num` samples (at least one) with
// default_analysis.
image_made spectrogram_image(const sample_source& read, std::int64_t frame_num, int sample_rate,
                             int side, const image_style& style, image_scratch& scratch);

// The jet image on the fixed scale of a window of `frame_num` samples (at
// least one) with default_analysis, into scratch.image.
const bgr_image& spectrogram_image(const sample_source& read, std::int64_t frame_num,
                                   int sample_rate, int side, image_scratch& scratch);

// The jet image on the fixed scale of samples held in memory, as a value.
// Keeps no state.
// For tests, benchmarks and fuzzers; the run reuses each worker's scratch.
bgr_image make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side);
