/*
 * Works out how many whole windows fit the stretch of recording asked for, then turns a window's
 * index into seconds, frames and a file name. plan_windows does the range checks once and caps the
 * count, so window_at can multiply without testing for overflow; it relies on a plan made there
 * and an index below max_image_num.
 */
#include "window_plan.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

std::int64_t last_countable_second(std::int64_t sample_rate) {
    // The division rounds down, so the result times `sample_rate` still fits in 64 bits; a rate of
    // 0 would divide by zero.
    return std::numeric_limits<std::int64_t>::max() / sample_rate;
}

window_plan plan_windows(const run_settings& settings, std::int64_t frame_num,
                         std::int64_t sample_rate) {
    assert(settings.step_seconds >= 1 && settings.start >= 0);
    window_plan plan;
    plan.out_prefix = settings.out_dir.empty() ? "" : settings.out_dir + "/";
    plan.sample_rate = sample_rate;
    plan.start = settings.start;
    plan.step_seconds = settings.step_seconds;
    plan.end = settings.end;
    plan.number = settings.number;
    plan.extension = settings.format == output_format::npy ? ".npy" : ".png";

    // A stream of unknown length lasts, for the plan, until it ends.
    double wav_time = frame_num < 0
                          ? std::numeric_limits<double>::infinity()
                          : static_cast<double>(frame_num) / static_cast<double>(sample_rate);
    // An end of 0 or less cuts nothing, nor does one at or past the recording's end; any positive
    // end makes a stream's infinite time finite.
    if (settings.end > 0 && static_cast<double>(settings.end) < wav_time) {
        wav_time = static_cast<double>(settings.end);
    }
    // A remainder shorter than a step gets no window: 10 s from second 1 in steps of 4 give
    // trunc(9 / 4) = 2, for seconds 1 to 5 and 5 to 9.
    const double whole_windows = std::trunc((wav_time - static_cast<double>(settings.start)) /
                                            static_cast<double>(settings.step_seconds));
    // Compared as doubles first: converting a double beyond the integer
    // range is undefined.
    if (!(whole_windows >= 1.0) || settings.number < 1) {
        // Also covers a start at or past the span's end, where the quotient is zero or negative.
        plan.max_image_num = 0;
    } else if (whole_windows >= static_cast<double>(settings.number)) {
        // An infinite quotient ends here, so it never reaches the cast below.
        plan.max_image_num = settings.number;
    } else {
        plan.max_image_num = static_cast<std::int64_t>(whole_windows);
    }
    // Only a stream of unknown length has windows beyond these: it would
    // have to last longer than any stream can.
    const std::int64_t last_second = last_countable_second(sample_rate);
    // Counts steps that end by last_second, which keeps the last window's end_index within 64
    // bits; the test avoids a negative count for a later start.
    const std::int64_t countable_windows =
        settings.start > last_second ? 0 : (last_second - settings.start) / settings.step_seconds;
    plan.max_image_num = std::min(plan.max_image_num, countable_windows);
    // For a stream both counts keep their -1, meaning not known.
    if (frame_num >= 0) {
        const auto windows_to = [&](double seconds) {
            const double whole = std::trunc((seconds - static_cast<double>(settings.start)) /
                                            static_cast<double>(settings.step_seconds));
            // Compared as doubles first, as above.
            if (!(whole >= 1.0)) {
                return std::int64_t{0};
            }
            return whole >= static_cast<double>(countable_windows)
                       ? countable_windows
                       : static_cast<std::int64_t>(whole);
        };
        plan.recording_window_num =
            windows_to(static_cast<double>(frame_num) / static_cast<double>(sample_rate));
        // wav_time is already cut at -e: 10 s from 0 in steps of 3 with an end of 7 hold 3
        // windows, of which 2 are in the span.
        plan.span_window_num = windows_to(wav_time);
    }
    return plan;
}

window window_at(const window_plan& plan, std::int64_t image_index) {
    window result;
    // Each window ends within the span, so these products stay within the
    // frame count and cannot overflow.
    result.cur_start_second = plan.start + image_index * plan.step_seconds;
    result.cur_end_second = result.cur_start_second + plan.step_seconds;
    // One window's end_index is the next one's start_index: with start 2, step 3 and 8000 Hz,
    // index 1 covers seconds 5 to 8, frames 40000 up to but not including 64000.
    result.start_index = result.cur_start_second * plan.sample_rate;
    result.end_index = result.cur_end_second * plan.sample_rate;
    result.out_file_name = plan.out_prefix + image_name(result.cur_start_second,
                                                        result.cur_end_second, plan.extension);
    return result;
}

std::string image_name(std::int64_t cur_start_second, std::int64_t cur_end_second,
                       const std::string& extension) {
    // Two 64-bit numbers of at most 20 characters, the 9 fixed ones and the terminator need 50
    // bytes.
    char name[64];
    std::snprintf(name, sizeof name, "from_%04lld_to_%04lld",
                  static_cast<long long>(cur_start_second), static_cast<long long>(cur_end_second));
    return name + extension;
}
