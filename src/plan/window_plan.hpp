#pragma once

#include "run_settings.hpp"

#include <cstdint>
#include <string>

// Which stretch of the recording is pictured, and in how many windows.
struct window_plan {
    std::string out_prefix;         // out_dir and "/", or empty for the current directory
    std::string extension = ".png"; // or ".npy" for arrays
    std::int64_t sample_rate = 0;
    std::int64_t start = 0;
    std::int64_t step_seconds = 0;
    std::int64_t end = -1;   // the second -e ends the span at; -1: the recording's end
    std::int64_t number = 0; // -n: at most this many windows
    std::int64_t max_image_num = 0;
    // Whole windows the recording holds from `start`, whatever -n and -e
    // say; -1 when its length is not known before it ends (a stream).
    std::int64_t recording_window_num = -1;
    // Whole windows from `start` to the end second (-e), when it cuts the
    // recording short; recording_window_num when it does not.
    std::int64_t span_window_num = -1;
};

struct window {
    std::int64_t start_index = 0; // first frame
    std::int64_t end_index = 0;   // one past the last frame
    std::int64_t cur_start_second = 0;
    std::int64_t cur_end_second = 0;
    std::string out_file_name;
};

// The last second whose first frame, at `sample_rate` (at least 1), has a
// position in 64 bits.
std::int64_t last_countable_second(std::int64_t sample_rate);

// Needs a step of at least 1 and a start of at least 0, which plan_run checks.
// No window ends past last_countable_second.
window_plan plan_windows(const run_settings& settings, std::int64_t frame_num,
                         std::int64_t sample_rate);

// The window numbered `image_index`, counted from 0 (< max_image_num).
window window_at(const window_plan& plan, std::int64_t image_index);

// "from_0003_to_0006.png": at least four digits, longer numbers in full,
// then `extension`.
std::string image_name(std::int64_t cur_start_second, std::int64_t cur_end_second,
                       const std::string& extension = ".png");
