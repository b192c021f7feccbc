#pragma once

#include "power_batches.hpp"

#include <cstdint>
#include <vector>

// A long-term spectrogram reduces every bin of seconds to one column: a
// statistic over the spectra of the segments cut from that bin's samples
// alone, with the segments, estimator and axis pictures use. Mean, min and
// max are kept as running values; the median and percentiles hold every
// segment's row until the bin is done, since no order statistic is known
// before all its values are.

enum class bin_statistic_kind { mean, median, min, max, percentile };

struct bin_statistic {
    bin_statistic_kind kind = bin_statistic_kind::mean;
    double percentile = 50.0; // 0 .. 100, for kind percentile alone
    bool operator==(const bin_statistic& other) const {
        return kind == other.kind && percentile == other.percentile;
    }
};

// What a bin has gathered so far from the stretches of audio it holds.
struct bin_accumulator {
    std::int64_t segment_num = 0;
    std::vector<double> running; // rows: the sum (mean), least (min) or largest (max)
    std::vector<double> held;    // segment_num x rows, row after row: median, percentile
};

// Empties `bin` for a statistic over `row_num` rows, keeping its memory.
void clear_bin(bin_accumulator& bin, int row_num, const bin_statistic& statistic);

// Adds the segments of a stretch of `frame_num` contiguous samples that
// `read` supplies from its offset 0: analysis.layout's segment length,
// overlap and centring laid over those samples alone, each segment's powers
// on analysis.axis. A stretch shorter than one segment (layout.length)
// adds nothing and reads nothing, so that every segment has the axis's
// length.
void add_stretch(const sample_source& read, std::int64_t frame_num, const window_analysis& analysis,
                 int sample_rate, const bin_statistic& statistic, power_scratch& scratch,
                 bin_accumulator& bin);

// Adds what `other` gathered (for the same statistic and rows) to `bin`.
void merge_bins(bin_accumulator& bin, const bin_accumulator& other, const bin_statistic& statistic);

// The bin's column, `row_num` powers into out[0 .. row_num - 1]: the
// statistic of each row over the bin's segments; NaN in every row for a bin
// with no segment. A percentile p of n values sorted is interpolated
// linearly at rank p / 100 * (n - 1). Reorders `bin.held`.
void bin_column(bin_accumulator& bin, int row_num, const bin_statistic& statistic, double* out);
