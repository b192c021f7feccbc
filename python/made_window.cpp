/*
 * Turns one window's samples into memory the result owns, by one of two paths: decibels copied out
 * of the analysis, or a square picture written row by row. Both work in the caller's scratch
 * buffers. The window's start and end seconds are left at 0.
 */
#include "made_window.hpp"

#include <algorithm>
#include <cstddef>

made_window make_window(const sample_source& read, const run_plan& plan,
                        const window_analysis& analysis, int sample_rate, window_kind kind,
                        window_buffers& buffers) {
    made_window made;
    if (kind == window_kind::array) {
        const matrix<float>& decibels = window_decibels(
            read, analysis, sample_rate, plan.style.scale.power_factor, buffers.decibels);
        made.rows = decibels.rows;
        made.cols = decibels.cols;
        // Copied, so that the result does not depend on scratch the next window reuses; `channels`
        // stays 0, which marks decibels.
        made.decibels.assign(decibels.values.data(),
                             decibels.values.data() + static_cast<std::size_t>(decibels.rows) *
                                                          static_cast<std::size_t>(decibels.cols));
        return made;
    }
    const image_rows rows =
        prepare_image(read, analysis, sample_rate, plan.side, plan.style, buffers.image);
    made.rows = plan.side;
    made.cols = plan.side;
    made.channels = rows.channels;
    // Widened before multiplying, so the products are not computed in int. A side of 224 with 3
    // channels gives rows of 672 bytes, row 2 starting at byte 1344.
    const std::size_t row_bytes =
        static_cast<std::size_t>(plan.side) * static_cast<std::size_t>(made.channels);
    made.pixels.resize(row_bytes * static_cast<std::size_t>(plan.side));
    for (int y = 0; y < plan.side; ++y) {
        image_row(rows, y, buffers.image,
                  made.pixels.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    return made;
}
