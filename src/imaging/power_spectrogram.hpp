#pragma once

#include "matrix.hpp"
#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// How a window of N samples is cut into periodogram segments.
struct segment_layout {
    int length = 0;              // L: the segment length asked for, or N for shorter windows
    int overlap = 0;             // as asked for, floor(L / 8) by default and for shorter windows
    int hop = 0;                 // L - overlap
    int pad = 0;                 // centred segments: floor(L / 2) samples added before and after
    int segment_num = 0;         // floor((N + 2 pad - overlap) / hop)
    std::int64_t sample_num = 0; // N
};

// The layout for segments of `segment_length` (at least 1) overlapping by
// `overlap` (0 .. segment_length - 1; none: floor(segment_length / 8)). A
// window shorter than a segment is one segment of its own length N, with
// overlap floor(N / 8). `centred` segments are centred on multiples of the
// hop: the window is padded by floor(L / 2) on each side. Needs at least
// one sample.
segment_layout layout_segments(std::size_t sample_num, int segment_length = 256,
                               std::optional<int> overlap = std::nullopt, bool centred = false);

// The window functions a segment may be tapered with, each as scipy's
// get_window gives it, periodic: the symmetric one of L + 1 points with its
// last point dropped. Tukey takes its taper fraction (0 .. 1), Kaiser its
// beta (0 .. 700); the others no parameter.
enum class window_function {
    tukey,
    hann,
    hamming,
    blackman,
    blackmanharris,
    bartlett,
    boxcar,
    kaiser
};

// Each function's name, in window_function's order, as the command line takes it.
extern const char* const window_function_names[8];

struct taper_shape {
    window_function function = window_function::tukey;
    double parameter = 0.25; // tukey's taper fraction or kaiser's beta; unused otherwise
    bool operator==(const taper_shape& other) const {
        return function == other.function && parameter == other.parameter;
    }
};

// What is removed from each segment before it is tapered: its mean, its
// least-squares line, or nothing.
enum class detrend_kind { constant, linear, none };
extern const char* const detrend_kind_names[3];

// How |X[k]|^2 is scaled: density divides by rate * sum w^2 and spectrum by
// (sum w)^2, both doubling the bins that have a mirror image; none is
// |X[k]|^2 as it is.
enum class spectrum_scaling { density, spectrum, none };
extern const char* const spectrum_scaling_names[3];

// How centred segments are padded at the window's ends: by the window's
// samples mirrored about its first and last (the end samples not repeated),
// or by zeros; none: segments are not centred.
enum class centring { none, reflect, constant };
extern const char* const centring_names[3];

// Everything the estimator of one segment's spectrum may vary; the default
// is the periodogram with a Tukey(0.25) taper, the mean removed, density
// scaling and uncentred segments.
struct spectrum_estimator {
    taper_shape taper;
    detrend_kind detrend = detrend_kind::constant;
    spectrum_scaling scaling = spectrum_scaling::density;
    centring centre = centring::none;
};

// The taper w[0 .. length - 1] of `shape` (length at least 1; a length of
// 1 is {1}).
std::vector<double> window_taper(const taper_shape& shape, int length);

// The taper w[n] applied to every segment by default: the periodic Tukey
// (tapered cosine) function with taper fraction 0.25.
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

// What |X[k]|^2 is multiplied by with `scaling`: density_scale, 1 / (the
// sum of taper[n])^2, or 1.
double power_scale(spectrum_scaling scaling, const std::vector<double>& taper, int sample_rate);

// The least-squares slope of x[0 .. length - 1] against n - (length - 1) / 2
// (0 for a length of 1): what linear detrending removes besides the mean.
double segment_slope(const double* x, int length);

// The powers of bins first_bin .. first_bin + bin_num - 1 (within 0 ..
// L / 2) of the segment of transform.length samples at `x`, whose mean is
// `mean`, into out[0 .. bin_num - 1]. `taper` is tukey_taper of that length
// and `scale` its density_scale (or any taper and its power_scale); bins
// with a mirror image are doubled when `one_sided`.
void segment_power_row(const double* x, double mean, const std::vector<double>& taper, double scale,
                       real_transform& transform, int first_bin, int bin_num, double* out,
                       bool one_sided = true);

// The rows of power_spectra for `segment_num` segments of `layout`, the first
// beginning at `first`, into `power`: bins first_bin .. first_bin + bin_num
// - 1 only (all of them by default). `taper` is tukey_taper(layout.length)
// and `transform` is of that length.
void segment_power(const double* first, int segment_num, const segment_layout& layout,
                   const std::vector<double>& taper, int sample_rate, real_transform& transform,
                   matrix<double>& power, int first_bin = 0, int bin_num = -1);
