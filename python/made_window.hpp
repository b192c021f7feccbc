#pragma once

#include "frame_block.hpp"
#include "power_batches.hpp"
#include "run_plan.hpp"
#include "spectrogram_image.hpp"
#include "window_decibels.hpp"

#include <cstdint>
#include <vector>

// What a window becomes in Python.
enum class window_kind { picture, array };

// One window made, in memory Python can take without a copy: a picture's
// pixels (rows x cols x channels bytes, red, green, blue; one channel for
// grey), or an array's decibels (rows x cols floats, row 0 the lowest
// frequency), row after row.
struct made_window {
    std::int64_t start_second = 0;
    std::int64_t end_second = 0;
    int rows = 0;
    int cols = 0;
    int channels = 0; // 0: decibels, else bytes per pixel
    std::vector<std::uint8_t> pixels;
    std::vector<float> decibels;
};

// What one worker reuses from window to window.
struct window_buffers {
    frame_block frames;
    image_scratch image;
    decibel_scratch decibels;
};

// The window of `analysis` that `read` supplies, at `sample_rate`, in
// `plan`'s style and side: the pixels the program encodes to PNG, or the
// decibels it writes to an array file.
made_window make_window(const sample_source& read, const run_plan& plan,
                        const window_analysis& analysis, int sample_rate, window_kind kind,
                        window_buffers& buffers);
