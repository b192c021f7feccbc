/*
 * Gathers the power rows of a bin's segments and reduces them to one value per row. clear_bin
 * comes first, since it sizes the running row and gives it the start its statistic needs;
 * add_stretch and merge_bins then add segments, and bin_column reads the result. Mean, min and max
 * fold rows into bin.running, while median and percentile append them to bin.held. The same
 * statistic must be passed throughout, because it decides which of the two is used.
 */
#include "long_term_bins.hpp"

#include "percentile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

void clear_bin(bin_accumulator& bin, int row_num, const bin_statistic& statistic) {
    bin.segment_num = 0;
    bin.held.clear();
    double start = 0.0;
    if (statistic.kind == bin_statistic_kind::min) {
        // Any value folded in is at or below infinity, so the first row replaces the start; the
        // maximum mirrors this.
        start = std::numeric_limits<double>::infinity();
    } else if (statistic.kind == bin_statistic_kind::max) {
        start = -std::numeric_limits<double>::infinity();
    }
    bin.running.assign(static_cast<std::size_t>(row_num), start);
}

namespace {

bool holds_rows(const bin_statistic& statistic) {
    return statistic.kind == bin_statistic_kind::median ||
           statistic.kind == bin_statistic_kind::percentile;
}

// NaN wins, as numpy's min and max give it.
void fold_row(const double* row, int row_num, const bin_statistic& statistic, double* running) {
    for (int k = 0; k < row_num; ++k) {
        const double value = row[k];
        double& kept = running[k];
        if (statistic.kind == bin_statistic_kind::mean) {
            // NaN needs no test here, since a sum carries it on.
            kept += value;
        } else if (std::isnan(value) || std::isnan(kept)) {
            // std::min and std::max alone would pass over a new NaN, as comparisons with NaN are
            // false.
            kept = std::numeric_limits<double>::quiet_NaN();
        } else if (statistic.kind == bin_statistic_kind::min) {
            kept = std::min(kept, value);
        } else {
            kept = std::max(kept, value);
        }
    }
}

} // namespace

void add_stretch(const sample_source& read, std::int64_t frame_num, const window_analysis& analysis,
                 int sample_rate, const bin_statistic& statistic, power_scratch& scratch,
                 bin_accumulator& bin) {
    const segment_layout& shape = analysis.layout;
    if (frame_num < shape.length) {
        return;
    }
    window_analysis stretch = analysis;
    // The segments are laid out anew over this stretch's own samples; a pad above 0 asks for
    // centring again.
    stretch.layout = layout_segments(static_cast<std::size_t>(frame_num), shape.length,
                                     shape.overlap, shape.pad > 0);
    const int row_num = analysis.axis.row_num;
    const bool held = holds_rows(statistic);
    const auto rows = static_cast<std::size_t>(row_num);
    if (held) {
        bin.held.resize(bin.held.size() +
                        static_cast<std::size_t>(stretch.layout.segment_num) * rows);
    }
    // Rows go after those already held, so this needs the count before the stretch is added. With
    // 3 segments of 4 rows held, new segment 2 starts at 12 + 2 * 4 = 20.
    const std::size_t first_held = static_cast<std::size_t>(bin.segment_num) * rows;
    power_batches(read, stretch, sample_rate, scratch,
                  [&](const matrix<double>& power, int segment) {
                      if (held) {
                          std::copy(power.row(0), power.row(0) + row_num,
                                    bin.held.begin() +
                                        static_cast<std::ptrdiff_t>(
                                            first_held + static_cast<std::size_t>(segment) * rows));
                      } else {
                          fold_row(power.row(0), row_num, statistic, bin.running.data());
                      }
                  });
    bin.segment_num += stretch.layout.segment_num;
}

void merge_bins(bin_accumulator& bin, const bin_accumulator& other,
                const bin_statistic& statistic) {
    if (holds_rows(statistic)) {
        bin.held.insert(bin.held.end(), other.held.begin(), other.held.end());
    } else if (other.segment_num > 0) {
        // Means merge as sums, so each segment weighs the same: 6 over 2 segments and 9 over 1
        // give 15 / 3 = 5, not the 6 that averaging 3 and 9 would give.
        fold_row(other.running.data(), static_cast<int>(other.running.size()), statistic,
                 bin.running.data());
    }
    bin.segment_num += other.segment_num;
}

void bin_column(bin_accumulator& bin, int row_num, const bin_statistic& statistic, double* out) {
    if (bin.segment_num == 0) {
        // Without this an empty bin would give 0 / 0 for a mean and an infinity for min or max.
        std::fill_n(out, row_num, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    if (!holds_rows(statistic)) {
        const double count = static_cast<double>(bin.segment_num);
        for (int k = 0; k < row_num; ++k) {
            const double kept = bin.running[static_cast<std::size_t>(k)];
            out[k] = statistic.kind == bin_statistic_kind::mean ? kept / count : kept;
        }
        return;
    }
    const double percentile =
        statistic.kind == bin_statistic_kind::median ? 50.0 : statistic.percentile;
    std::vector<double> values(static_cast<std::size_t>(bin.segment_num));
    const auto rows = static_cast<std::size_t>(row_num);
    for (int k = 0; k < row_num; ++k) {
        bool any_nan = false;
        for (std::int64_t s = 0; s < bin.segment_num; ++s) {
            // Row k of each segment lies `rows` values apart in bin.held; values is overwritten in
            // full for each k.
            values[static_cast<std::size_t>(s)] =
                bin.held[static_cast<std::size_t>(s) * rows + static_cast<std::size_t>(k)];
            any_nan = any_nan || std::isnan(values[static_cast<std::size_t>(s)]);
        }
        // NaN has no place in a sorted order, so one is enough to make the row NaN.
        out[k] =
            any_nan ? std::numeric_limits<double>::quiet_NaN() : percentile_of(values, percentile);
    }
}
