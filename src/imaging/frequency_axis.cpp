/*
 * Maps transform bins to picture rows, either as a plain range of bins or as a bank of overlapping
 * triangular filters. The bank places its edges evenly on a warped scale, so warped_hertz takes
 * the frequency limits in and hertz_of_warped brings each edge back to hertz, where the triangles
 * are sampled at the bin frequencies. The axis must be built first: band_power then only applies
 * the stored weights to each row of spectra. The axis's scale and formula are set before its edges
 * are computed, because both conversions read them.
 */
#include "frequency_axis.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

// Indexed by the enum's value, so the order here must follow the enumerators'.
const char* const frequency_scale_names[3] = {"linear", "mel", "log"};
const char* const mel_formula_names[2] = {"slaney", "htk"};
const char* const mel_norm_names[2] = {"slaney", "none"};

namespace {

// Slaney's constants: 200/3 Hz per mel up to 1000 Hz (mel 15), then a step
// of ln(6.4) / 27 in ln f per mel.
constexpr double hertz_per_mel = 200.0 / 3.0;
constexpr double break_hertz = 1000.0;
constexpr double break_mel = break_hertz / hertz_per_mel;
const double log_step = std::log(6.4) / 27.0;

} // namespace

double hertz_of_warped(const frequency_axis& axis, double value) {
    if (axis.axis_scale != frequency_scale::mel) {
        return std::exp2(value);
    }
    return axis.formula == mel_formula::htk ? hertz_of_htk_mel(value) : hertz_of_mel(value);
}

double warped_hertz(const frequency_axis& axis, double hertz) {
    if (axis.axis_scale != frequency_scale::mel) {
        return std::log2(hertz);
    }
    return axis.formula == mel_formula::htk ? htk_mel_of_hertz(hertz) : mel_of_hertz(hertz);
}

// Both branches meet at 1000 Hz, mel 15; 6400 Hz is 27 steps further, mel 42.
double mel_of_hertz(double hertz) {
    if (hertz < break_hertz) {
        return hertz / hertz_per_mel;
    }
    return break_mel + std::log(hertz / break_hertz) / log_step;
}

double hertz_of_mel(double mel) {
    if (mel < break_mel) {
        return hertz_per_mel * mel;
    }
    return break_hertz * std::exp(log_step * (mel - break_mel));
}

double htk_mel_of_hertz(double hertz) {
    return 2595.0 * std::log10(1.0 + hertz / 700.0);
}

double hertz_of_htk_mel(double mel) {
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// The casts come before the product, which could overflow an int for a long transform.
double bin_hertz(int k, int sample_rate, int length) {
    return static_cast<double>(k) * static_cast<double>(sample_rate) / static_cast<double>(length);
}

frequency_axis whole_linear_axis(int length, int sample_rate) {
    frequency_axis axis;
    axis.length = length;
    axis.sample_rate = sample_rate;
    axis.max_hertz = sample_rate / 2.0;
    axis.row_num = length / 2 + 1;
    return axis;
}

// Both limits are inclusive: with length 8 at 8000 Hz, bins lie 1000 Hz apart, and 1000 to 2500 Hz
// gives first_bin 1 and row_num 2.
frequency_axis linear_axis(int length, int sample_rate, double min_hertz, double max_hertz) {
    frequency_axis axis = whole_linear_axis(length, sample_rate);
    axis.min_hertz = min_hertz;
    axis.max_hertz = max_hertz;
    const int bin_num = axis.row_num;
    int first = 0;
    while (first < bin_num && bin_hertz(first, sample_rate, length) < min_hertz) {
        ++first;
    }
    int last = first;
    while (last < bin_num && bin_hertz(last, sample_rate, length) <= max_hertz) {
        ++last;
    }
    axis.first_bin = first;
    axis.row_num = last - first;
    return axis;
}

frequency_axis filter_bank_axis(frequency_scale scale, int band_num, int length, int sample_rate,
                                double min_hertz, double max_hertz, mel_formula formula,
                                mel_norm norm) {
    assert(scale != frequency_scale::linear && band_num >= 1 && min_hertz < max_hertz);
    frequency_axis axis;
    axis.axis_scale = scale;
    // A log axis ignores the caller's formula and norm and keeps the defaults, so equal log axes
    // don't differ in unused fields.
    axis.formula = scale == frequency_scale::mel ? formula : mel_formula::slaney;
    axis.norm = scale == frequency_scale::mel ? norm : mel_norm::slaney;
    axis.length = length;
    axis.sample_rate = sample_rate;
    // log2 of 0 Hz is no edge.
    axis.min_hertz = scale != frequency_scale::log || min_hertz > 0.0
                         ? min_hertz
                         : bin_hertz(1, sample_rate, length);
    axis.max_hertz = max_hertz;
    // Only the raised lower limit of a log axis can get here; row_num is still 0 and bands empty.
    if (axis.min_hertz >= max_hertz) {
        return axis;
    }
    axis.row_num = band_num;

    const bool area_norm = scale != frequency_scale::mel || norm == mel_norm::slaney;
    const double low = warped_hertz(axis, axis.min_hertz);
    const double high = warped_hertz(axis, max_hertz);
    // Edge 0 is the lower limit and edge band_num + 1 the upper, each converted back to hertz.
    const auto edge = [&](int i) {
        return hertz_of_warped(axis, low + (high - low) * i / (band_num + 1));
    };
    const int bin_num = length / 2 + 1;
    axis.bands.resize(static_cast<std::size_t>(band_num));
    int first = 0; // the first bin above the band's lower edge; edges ascend
    double left = edge(0);
    double centre = edge(1);
    for (int i = 0; i < band_num; ++i) {
        const double right = edge(i + 2);
        // A triangle of base right - left and this height has area 1: edges at 100 and 300 Hz give
        // 0.01.
        const double height = area_norm ? 2.0 / (right - left) : 1.0;
        band_filter& band = axis.bands[static_cast<std::size_t>(i)];
        // A bin exactly on an edge would weigh 0, so it is left out. `first` only moves forward,
        // while k restarts from it for each band, since neighbouring triangles share bins.
        while (first < bin_num && bin_hertz(first, sample_rate, length) <= left) {
            ++first;
        }
        band.first_bin = first;
        for (int k = first; k < bin_num; ++k) {
            const double f = bin_hertz(k, sample_rate, length);
            if (f >= right) {
                break;
            }
            // The lower of the two slopes is the triangle: for edges 100, 200 and 300 Hz, a bin at
            // 250 Hz has rising 1.5 and falling 0.5, so 0.5 before scaling.
            const double rising = (f - left) / (centre - left);
            const double falling = (right - f) / (right - centre);
            band.weights.push_back(std::max(0.0, std::min(rising, falling)) * height);
        }
        // A band narrower than the bin spacing, or above the last bin, can be empty; it keeps its
        // row, whose power is then 0.
        if (band.weights.empty()) {
            ++axis.empty_band_num;
        }
        left = centre;
        centre = right;
    }
    return axis;
}

// Needs a mel or log axis, as a linear one has rows but no bands, and spectra with a column for
// each bin up to length / 2.
void band_power(const frequency_axis& axis, const matrix<double>& spectra,
                matrix<double>& band_spectra) {
    band_spectra.resize(spectra.rows, axis.row_num);
    for (int j = 0; j < spectra.rows; ++j) {
        const double* p = spectra.row(j);
        double* out = band_spectra.row(j);
        for (int b = 0; b < axis.row_num; ++b) {
            const band_filter& band = axis.bands[static_cast<std::size_t>(b)];
            const double* bin = p + band.first_bin;
            double sum = 0.0;
            for (std::size_t k = 0; k < band.weights.size(); ++k) {
                sum += band.weights[k] * bin[k];
            }
            out[b] = sum;
        }
    }
}
