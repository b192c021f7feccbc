#pragma once

#include "matrix.hpp"

#include <vector>

// How the rows of a level matrix are spaced in frequency.
enum class frequency_scale { linear, mel, log };

// Each scale's name, in frequency_scale's order, as the command line takes it.
extern const char* const frequency_scale_names[3];

// Which mel scale a mel axis is spaced on: Slaney's, or HTK's 2595
// log10(1 + f / 700).
enum class mel_formula { slaney, htk };
extern const char* const mel_formula_names[2];

// A mel bank's triangles: scaled to an area of 1 (Slaney's norm) or peaking
// at 1 (none).
enum class mel_norm { slaney, none };
extern const char* const mel_norm_names[2];

// One band of a filter bank: weights for bins first_bin .. first_bin +
// weights.size() - 1; no weights for an empty band.
struct band_filter {
    int first_bin = 0;
    std::vector<double> weights;
};

// The rows of a level matrix, from the bins 0 .. length / 2 of a transform of
// `length` at `sample_rate`: on the linear axis bins first_bin .. first_bin
// + row_num - 1 as they are; on mel and log axes one row per band of
// `bands`, the weighted sum of its bins. Row 0 is the lowest frequency.
struct frequency_axis {
    frequency_scale axis_scale = frequency_scale::linear;
    mel_formula formula = mel_formula::slaney; // of a mel axis
    mel_norm norm = mel_norm::slaney;          // of a mel axis's triangles
    int length = 0;
    int sample_rate = 0;
    // The frequencies the axis spans: those it was built for, except that a
    // log axis built from 0 Hz starts at the first bin above it.
    double min_hertz = 0.0;
    double max_hertz = 0.0;
    int first_bin = 0;
    int row_num = 0;
    std::vector<band_filter> bands; // mel and log only, row_num of them
    int empty_band_num = 0;         // bands whose triangle holds no bin
};

// Slaney's mel scale: 3 f / 200 below 1000 Hz, logarithmic above, and its
// inverse.
double mel_of_hertz(double hertz);
double hertz_of_mel(double mel);

// HTK's mel scale and its inverse.
double htk_mel_of_hertz(double hertz);
double hertz_of_htk_mel(double mel);

// Frequency of bin k of a transform of `length`: k * sample_rate / length.
double bin_hertz(int k, int sample_rate, int length);

// Every bin of a transform of `length` (at least 1), 0 Hz to half of
// `sample_rate`.
frequency_axis whole_linear_axis(int length, int sample_rate);

// The bins k with min_hertz <= bin_hertz(k) <= max_hertz; row_num 0 when
// none is.
frequency_axis linear_axis(int length, int sample_rate, double min_hertz, double max_hertz);

// A bank of `band_num` (at least 1) triangles: band_num + 2 edges evenly
// spaced on the warped scale (warped_hertz) from min_hertz to max_hertz,
// triangle i rising from edge i to 1 at edge i + 1 and falling to 0 at edge
// i + 2, at the bin frequencies, scaled by 2 / (edge i+2 - edge i). On the
// log scale a min_hertz of 0 starts at the first bin above 0 Hz; when that
// is not below max_hertz the axis has no row. Needs min_hertz < max_hertz.
// A mel bank is spaced on `formula`; with mel_norm::none its triangles
// peak at 1 instead.
frequency_axis filter_bank_axis(frequency_scale scale, int band_num, int length, int sample_rate,
                                double min_hertz, double max_hertz,
                                mel_formula formula = mel_formula::slaney,
                                mel_norm norm = mel_norm::slaney);

// `hertz` (above 0) on the scale a filter bank's edges are evenly spaced on:
// the axis's mel scale for a mel axis, log2 of it for a log axis.
double warped_hertz(const frequency_axis& axis, double hertz);

// The inverse of warped_hertz.
double hertz_of_warped(const frequency_axis& axis, double value);

// Band powers (segments x bands) of power spectra (segments x bins 0 ..
// length / 2), into `band_spectra`.
void band_power(const frequency_axis& axis, const matrix<double>& spectra,
                matrix<double>& band_spectra);
