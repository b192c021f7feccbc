#include "background_batches.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

std::int64_t background_context_samples(const window_analysis& analysis) {
    return analysis.background.on ? analysis.layout.sample_num : 0;
}

namespace {

// Row 0 of `rows` into column `column` of `powers`, one value a row: four
// a step, as the loop's own instructions were as many as its copies.
void put_column(const matrix<double>& rows, int column, matrix<double, false>& powers) {
    const double* p = rows.row(0);
    double* out = powers.row(0) + column;
    const auto stride = static_cast<std::ptrdiff_t>(powers.cols);
    int k = 0;
    for (; k + 3 < rows.cols; k += 4, out += 4 * stride) {
        out[0] = p[k];
        out[stride] = p[k + 1];
        out[2 * stride] = p[k + 2];
        out[3 * stride] = p[k + 3];
    }
    for (; k < rows.cols; ++k, out += stride) {
        *out = p[k];
    }
}

// The powers of `frame_num` context frames `stride` frames apart from frame
// `first` of the window's grid on, into columns `column` on of
// scratch.powers.
void context_powers(const sample_source& read, const window_analysis& analysis, int first,
                    int frame_num, int column, int sample_rate, power_scratch& power,
                    background_scratch& scratch) {
    if (frame_num == 0) {
        return;
    }
    const segment_layout& own = analysis.layout;
    const int stride = analysis.background.stride;
    segment_layout spaced = own;
    spaced.pad = 0;
    spaced.hop = stride * own.hop;
    spaced.overlap = own.length - spaced.hop;
    spaced.segment_num = frame_num;
    spaced.sample_num = static_cast<std::int64_t>(frame_num - 1) * spaced.hop + own.length;
    const std::int64_t at = static_cast<std::int64_t>(first) * own.hop - own.pad;
    const sample_source spaced_read = [&read, at](std::int64_t offset, std::int64_t count,
                                                  double* out) { read(at + offset, count, out); };
    matrix<double, false>& powers = scratch.powers;
    power_batches(spaced_read, analysis, spaced, sample_rate, power,
                  [&powers, column](const matrix<double>& rows, int segment) {
                      put_column(rows, column + segment, powers);
                  });
}

} // namespace

void background_rows(const sample_source& read, const window_analysis& analysis, int sample_rate,
                     double power_factor, power_scratch& power, background_scratch& scratch) {
    assert(analysis.background.on);
    const int row_num = analysis.axis.row_num;
    const int stride = analysis.background.stride;
    const int segment_num = analysis.layout.segment_num;
    const context_frames context = context_of(analysis.layout, stride, read.before, read.after);
    const int frame_num = segment_num + context.before_num + context.after_num;
    scratch.segment_num = segment_num;
    scratch.powers.resize(row_num, frame_num);
    // Read in order of their samples: the frames before, the window's, those after.
    context_powers(read, analysis, -context.before_num * stride, context.before_num, segment_num,
                   sample_rate, power, scratch);
    matrix<double, false>& powers = scratch.powers;
    power_batches(
        read, analysis, sample_rate, power,
        [&powers](const matrix<double>& rows, int segment) { put_column(rows, segment, powers); });
    context_powers(read, analysis, context.first_after, context.after_num,
                   segment_num + context.before_num, sample_rate, power, scratch);
    scratch.background.resize(static_cast<std::size_t>(row_num));
    for (int k = 0; k < row_num; ++k) {
        scratch.background[static_cast<std::size_t>(k)] =
            row_background(powers.row(k), static_cast<std::size_t>(frame_num), analysis.background,
                           power_factor, scratch.work);
    }
}

void background_decibels(const background_scratch& scratch, double power_factor,
                         matrix<float>& out) {
    const int row_num = scratch.powers.rows;
    out.resize(row_num, scratch.segment_num);
    for (int k = 0; k < row_num; ++k) {
        const double* p = scratch.powers.row(k);
        const double background = scratch.background[static_cast<std::size_t>(k)];
        float* values = out.row(k);
        for (int j = 0; j < scratch.segment_num; ++j) {
            const double above = decibels_of(p[j] * power_factor) - background;
            values[j] = static_cast<float>(above < 0.0 ? 0.0 : above); // NaN stays NaN
        }
    }
}

void background_levels(background_scratch& scratch, const level_scale& scale,
                       const std::vector<std::uint8_t>& sampled, matrix<std::uint8_t>& levels) {
    // Each row's powers over its background, at least 1 (dB above it, at
    // least 0), take their levels from one table of 10 log10 on the
    // scale's low and high: a multiplication in place of a logarithm.
    level_scale table = scale;
    table.values = level_values::power;
    table.decibels = true;
    table.below_top = false;
    table.power_factor = 1.0;
    if (!scratch.is_prepared || !(scratch.prepared_scale == table)) {
        scratch.prepared = thresholds_of(table);
        scratch.prepared_scale = table;
        scratch.is_prepared = true;
    }
    const int row_num = scratch.powers.rows;
    const int segment_num = scratch.segment_num;
    levels.resize(row_num, segment_num);
    power_scaling scaling; // a power over its background, at least 1: 0 dB above
    scaling.factor = scale.power_factor;
    scaling.floor = 1e-10;
    scaling.least = 1.0;
    // The runs of sampled segments, [first, end) each, found once for every row.
    std::vector<std::pair<int, int>>& runs = scratch.sampled_runs;
    runs.clear();
    for (int j = 0; j < segment_num; ++j) {
        if (is_sampled(sampled, j)) {
            const int first = j;
            while (j + 1 < segment_num && is_sampled(sampled, j + 1)) {
                ++j;
            }
            runs.emplace_back(first, j + 1);
        }
    }
    for (int k = 0; k < row_num; ++k) {
        scaling.scale = std::pow(10.0, -scratch.background[static_cast<std::size_t>(k)] / 10.0);
        for (const auto& [first, end] : runs) {
            scaled_levels_of(scratch.powers.row(k) + first, end - first, scaling, scratch.prepared,
                             levels.row(k) + first);
        }
    }
}
