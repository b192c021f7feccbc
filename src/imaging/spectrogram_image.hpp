#pragma once

#include "bilinear_stretch.hpp"
#include "matrix.hpp"
#include "window_levels.hpp"

#include <cstdint>
#include <vector>

// What one worker reuses from window to window.
struct image_scratch {
    level_scratch levels;
    stretch_scratch stretch;
    matrix<std::uint8_t> stretched; // the levels at the image's size
    bgr_image image;
};

// The image of a window of `frame_num` samples that `read` supplies, into
// scratch.image: BGR, `side` x `side`, 0 Hz at the bottom, time left to
// right. Needs at least one sample and a side of at least 1.
const bgr_image& spectrogram_image(const sample_source& read, std::int64_t frame_num,
                                   int sample_rate, int side, image_scratch& scratch);

// spectrogram_image of samples held in memory, as a value. Keeps no state.
bgr_image make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side);
