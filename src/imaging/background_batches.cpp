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

// The powers of the counted frames among frames [first, end) of the
// window's grid (all outside the window) into columns `column` on of
// scratch.powers, a run of neighbours at a time: each run's samples are
// read at once, and none between runs.
void context_powers(const sample_source& read, const window_analysis& analysis, std::int64_t first,
                    std::int64_t end, int column, int sample_rate, power_scratch& power,
                    background_scratch& scratch) {
    const segment_layout& own = analysis.layout;
    const background_plan& plan = analysis.background;
    matrix<double, false>& powers = scratch.powers;
    std::int64_t j = first;
    while (j < end) {
        if (!is_counted(plan, j)) {
            ++j;
            continue;
        }
        std::int64_t run_end = j + 1;
        while (run_end < end && is_counted(plan, run_end)) {
            ++run_end;
        }
        segment_layout run = own;
        run.pad = 0;
        run.segment_num = static_cast<int>(run_end - j);
        run.sample_num = (run_end - j - 1) * own.hop + own.length;
        const std::int64_t at = j * own.hop - own.pad;
        const sample_source run_read = [&read, at](std::int64_t offset, std::int64_t count,
                                                   double* out) { read(at + offset, count, out); };
        power_batches(run_read, analysis, run, sample_rate, power,
                      [&powers, column](const matrix<double>& rows, int segment) {
                          put_column(rows, column + segment, powers);
                      });
        column += run.segment_num;
        j = run_end;
    }
}

} // namespace

void background_rows(const sample_source& read, const window_analysis& analysis, int sample_rate,
                     double power_factor, power_scratch& power, background_scratch& scratch,
                     const std::vector<std::uint8_t>& sampled) {
    assert(analysis.background.on);
    const background_plan& plan = analysis.background;
    const int row_num = analysis.axis.row_num;
    const int segment_num = analysis.layout.segment_num;
    assert(sampled.empty() || sampled.size() == static_cast<std::size_t>(segment_num));
    const context_span context = context_of(analysis.layout, read.before, read.after);
    const auto before_num = static_cast<int>(counted_between(plan, context.first, 0));
    const auto own_num = static_cast<int>(counted_between(plan, 0, segment_num));
    const auto frame_num =
        static_cast<int>(before_num + own_num + counted_between(plan, segment_num, context.end));
    scratch.powers.resize(row_num, frame_num);
    std::vector<int>& held_row = scratch.held_row;
    held_row.resize(static_cast<std::size_t>(segment_num));
    int held_num = 0;
    for (int j = 0; j < segment_num; ++j) {
        held_row[static_cast<std::size_t>(j)] = is_sampled(sampled, j) ? held_num++ : -1;
    }
    scratch.held.resize(held_num, row_num);
    // Read in order of their samples: the frames before, the window's, those after.
    context_powers(read, analysis, context.first, 0, 0, sample_rate, power, scratch);
    matrix<double, false>& powers = scratch.powers;
    matrix<double, false>& held = scratch.held;
    int own_column = before_num;
    power_batches(read, analysis, sample_rate, power, [&](const matrix<double>& rows, int segment) {
        if (is_counted(plan, segment)) {
            put_column(rows, own_column++, powers);
        }
        const int h = held_row[static_cast<std::size_t>(segment)];
        if (h >= 0) {
            std::copy_n(rows.row(0), row_num, held.row(h));
        }
    });
    context_powers(read, analysis, segment_num, context.end, before_num + own_num, sample_rate,
                   power, scratch);
    scratch.background.resize(static_cast<std::size_t>(row_num));
    scratch.over.resize(static_cast<std::size_t>(row_num));
    for (int k = 0; k < row_num; ++k) {
        const double background = row_background(powers.row(k), static_cast<std::size_t>(frame_num),
                                                 plan, power_factor, scratch.work);
        scratch.background[static_cast<std::size_t>(k)] = background;
        scratch.over[static_cast<std::size_t>(k)] = std::pow(10.0, -background / 10.0);
    }
}

void background_decibels(const background_scratch& scratch, double power_factor,
                         matrix<float>& out) {
    const int row_num = scratch.held.cols;
    const auto segment_num = static_cast<int>(scratch.held_row.size());
    out.resize(row_num, segment_num);
    for (int j = 0; j < segment_num; ++j) {
        const int h = scratch.held_row[static_cast<std::size_t>(j)];
        assert(h >= 0); // every segment held
        const double* p = scratch.held.row(h);
        for (int k = 0; k < row_num; ++k) {
            const double above =
                decibels_of(p[k] * power_factor) - scratch.background[static_cast<std::size_t>(k)];
            out.at(k, j) = static_cast<float>(above < 0.0 ? 0.0 : above); // NaN stays NaN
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
    const int row_num = scratch.held.cols;
    const auto segment_num = static_cast<int>(scratch.held_row.size());
    levels.resize(row_num, segment_num);
    power_scaling scaling; // a power over its background, at least 1: 0 dB above
    scaling.factor = scale.power_factor;
    scaling.floor = 1e-10;
    scaling.least = 1.0;
    for (int j = 0; j < segment_num; ++j) {
        if (is_sampled(sampled, j)) {
            const int h = scratch.held_row[static_cast<std::size_t>(j)];
            assert(h >= 0);
            scaled_column_levels(scratch.held.row(h), row_num, scaling, scratch.over.data(),
                                 scratch.prepared, levels.row(0) + j, levels.cols);
        }
    }
}
