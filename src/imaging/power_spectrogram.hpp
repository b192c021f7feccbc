#pragma once

#include "matrix.hpp"
#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// How a window of N samples is cut into periodogram segments.
struct segment_layout {
    int length = 0;      // L: the segment length asked for, or N for shorter windows
    int overlap = 0;     // as asked for, floor(L / 8) by default and for shorter windows
    int hop = 0;         // L - overlap
    int segment_num = 0; // floor((N - overlap) / hop)
};

// The layout for segments of `segment_length` (at least 1) overlapping by
// `overlap` (0 .. segment_length - 1; none: floor(segment_length / 8)). A
// window shorter than a segment is one segment of its own length N, with
// overlap floor(N / 8). Needs at least one sample.
segment_layout layout_segments(std::size_t sample_num, int segment_length = 256,
                               std::optional<int> overlap = std::nullopt);

// The taper w[n] applied to every segment: the periodic Tukey (tapered
// cosine) function with taper fraction 0.25, that is the symmetric one of
// length + 1 points with its last point dropped.
std::vector<double> tukey_taper(int length);

// One-sided power spectral density of each segment (density scaling, segment
// mean removed, no averaging): one row per segment in time order, one column
// per frequency bin from 0 Hz to half the sample rate. Rows are
// segments so that each is written where its transform lies; the level
// matrix turns them into columns. Needs at least one sample. For tests and
// benchmarks, which hold a whole window: the run reads it a batch of
// segments at a time (window_levels).
matrix<double> power_spectra(const std::vector<double>& samples, int sample_rate);

// The discrete Fourier transform of real input of one length, without
// normalisation, with its own input and output arrays. FFTW plans it by
// estimate, never by timing, so the same input always gives the same
// spectrum. Transforms may be made, used and destroyed on any thread.
struct real_transform {
    int length = 0;
    std::unique_ptr<double, void (*)(void*)> in{nullptr, nullptr};  // length values
    std::unique_ptr<double, void (*)(void*)> out{nullptr, nullptr}; // length/2 + 1 complex
    std::unique_ptr<fftw_plan_s, void (*)(fftw_plan_s*)> plan{nullptr, nullptr};
};

real_transform make_real_transform(int length);

// The mean of each of `segment_num` segments of `layout`, the first
// beginning at `first`, into means[0 .. segment_num - 1]: each the sum of
// its samples in order from its first, divided by layout.length.
void segment_means(const double* first, int segment_num, const segment_layout& layout,
                   double* means);

// 1 / (sample_rate * the sum of taper[n]^2): what |X[k]|^2 is scaled by.
double density_scale(const std::vector<double>& taper, int sample_rate);

// The powers of bins first_bin .. first_bin + bin_num - 1 (within 0 ..
// L / 2) of the segment of transform.length samples at `x`, whose mean is
// `mean`, into out[0 .. bin_num - 1]. `taper` is tukey_taper of that length
// and `scale` its density_scale.
void segment_power_row(const double* x, double mean, const std::vector<double>& taper, double scale,
                       real_transform& transform, int first_bin, int bin_num, double* out);

// The rows of power_spectra for `segment_num` segments of `layout`, the first
// beginning at `first`, into `power`: bins first_bin .. first_bin + bin_num
// - 1 only (all of them by default). `taper` is tukey_taper(layout.length)
// and `transform` is of that length.
void segment_power(const double* first, int segment_num, const segment_layout& layout,
                   const std::vector<double>& taper, int sample_rate, real_transform& transform,
                   matrix<double>& power, int first_bin = 0, int bin_num = -1);
