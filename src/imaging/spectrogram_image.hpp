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
    matrix<std::uint8_t> stretched; // the levels at the image's size
    bgr_image image;
    matrix<std::uint8_t> grey; // the image of the gray map: the levels, upright
};

// An image made: grey, one level per pixel, for the gray map; BGR for the
// others. Exactly one is set; it points into the scratch that made it.
struct image_made {
    const bgr_image* colour = nullptr;
    const matrix<std::uint8_t>* grey = nullptr;
};

// The image of a window of `analysis` that `read` supplies, in `style`, into
// `scratch`: `side` x `side`, the lowest frequency at the bottom, time left
// to right. Needs a side of at least 1.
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
