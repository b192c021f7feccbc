/*
 * Turns one window of samples into a matrix of byte levels, by the first of three routes that is
 * switched on: background, PCEN or plain powers. Plain powers become levels batch by batch on a
 * fixed scale, but wait for the whole window on a below_top scale. Buffers and the last fixed
 * scale's thresholds stay in the caller's scratch, as does the returned matrix, which the next
 * call with that scratch overwrites.
 */
#include "window_levels.hpp"

#include <algorithm>
#include <cassert>

namespace {

void normalised_levels(const sample_source& read, const window_analysis& analysis, int sample_rate,
                       const level_scale& scale, level_scratch& scratch,
                       const std::vector<std::uint8_t>& sampled) {
    matrix<std::uint8_t>& levels = scratch.levels;
    std::vector<std::uint8_t>& column = scratch.column;
    column.resize(static_cast<std::size_t>(analysis.axis.row_num));
    pcen_batches(
        read, analysis, sample_rate, scratch.power, scratch.pcen,
        [&levels, &scale, &column](const matrix<double>& values, int segment) {
            // The levels are found into one contiguous run first, as neighbouring rows of a
            // segment lie a whole matrix row apart in the result.
            levels_between(values.row(0), values.cols, scale.low, scale.high, column.data());
            // Locals, as a byte written might otherwise be any of them.
            std::uint8_t* out = levels.row(0) + segment;
            const auto stride = static_cast<std::size_t>(levels.cols);
            const std::uint8_t* in = column.data();
            const std::size_t row_num = column.size();
            for (std::size_t k = 0; k < row_num; ++k) {
                // With 600 segments, row 2 of segment 5 is 2 * 600 + 5 = 1205 bytes from the
                // start. This relies on the matrix's rows lying end to end.
                out[k * stride] = in[k];
            }
        },
        sampled);
}

} // namespace

const matrix<std::uint8_t>& window_levels(const sample_source& read,
                                          const window_analysis& analysis, int sample_rate,
                                          const level_scale& scale, level_scratch& scratch,
                                          const std::vector<std::uint8_t>& sampled) {
    const int row_num = analysis.axis.row_num;
    const int segment_num = analysis.layout.segment_num;
    assert(sampled.empty() || sampled.size() == static_cast<std::size_t>(segment_num));
    scratch.levels.resize(row_num, segment_num);
    if (analysis.background.on) {
        background_rows(read, analysis, sample_rate, scale.power_factor, scratch.power,
                        scratch.background, sampled);
        background_levels(scratch.background, scale, sampled, scratch.levels);
        return scratch.levels;
    }
    if (analysis.pcen.on) {
        normalised_levels(read, analysis, sample_rate, scale, scratch, sampled);
        return scratch.levels;
    }
    if (scale.below_top) {
        // Held a segment per row, the transpose of the levels, so that batches can be copied in as
        // they come.
        scratch.whole_power.resize(segment_num, row_num);
    } else if (!scratch.is_prepared || !(scratch.prepared_scale == scale)) {
        // Before the first use prepared_scale may already equal the scale asked for, so
        // is_prepared, not the comparison alone, tells whether thresholds exist.
        scratch.prepared = thresholds_of(scale);
        scratch.prepared_scale = scale;
        scratch.is_prepared = true;
    }
    power_batches(read, analysis, sample_rate, scratch.power,
                  [&scratch, &scale, &sampled](const matrix<double>& rows, int first_segment) {
                      if (scale.below_top) {
                          // Every segment is kept, sampled or not, as the largest power is sought
                          // over the whole window.
                          std::copy(rows.values.begin(), rows.values.end(),
                                    scratch.whole_power.row(first_segment));
                      } else if (is_sampled(sampled, first_segment)) {
                          levels_into(rows, scratch.levels, first_segment, scratch.prepared);
                      }
                  });
    if (scale.below_top) {
        scratch.top_power = largest_power(scratch.whole_power);
        // These hold for this window's top alone, so they stay out of scratch.prepared.
        const level_thresholds below = thresholds_of(scale, scratch.top_power);
        std::vector<std::uint8_t>& column = scratch.column;
        column.resize(static_cast<std::size_t>(row_num));
        for (int j = 0; j < segment_num; ++j) {
            if (is_sampled(sampled, j)) {
                levels_of(scratch.whole_power.row(j), row_num, below, column.data());
                for (int k = 0; k < row_num; ++k) {
                    scratch.levels.at(k, j) = column[static_cast<std::size_t>(k)];
                }
            }
        }
    }
    return scratch.levels;
}

const matrix<std::uint8_t>& window_levels(const sample_source& read, std::int64_t frame_num,
                                          int sample_rate, level_scratch& scratch) {
    // With `sampled` left empty, levels are found for all segments.
    return window_levels(read, default_analysis(frame_num, sample_rate), sample_rate, level_scale{},
                         scratch);
}
