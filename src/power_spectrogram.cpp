#include "power_spectrogram.hpp"

#include <cassert>
#include <cmath>
#include <numeric>

segment_layout layout_segments(std::size_t sample_num) {
    segment_layout layout;
    layout.length = sample_num >= 256 ? 256 : static_cast<int>(sample_num);
    layout.overlap = layout.length / 8;
    layout.hop = layout.length - layout.overlap;
    layout.segment_num = static_cast<int>((sample_num - static_cast<std::size_t>(layout.overlap)) /
                                          static_cast<std::size_t>(layout.hop));
    return layout;
}

std::vector<double> tukey_taper(int length) {
    if (length == 1) {
        return {1.0};
    }
    const double pi = 3.14159265358979323846;
    const double l = length;
    const int taper = length / 8;
    std::vector<double> w(static_cast<std::size_t>(length), 1.0);
    for (int n = 0; n <= taper; ++n) {
        w[static_cast<std::size_t>(n)] = 0.5 * (1.0 + std::cos(pi * (8.0 * n / l - 1.0)));
    }
    for (int n = length - taper; n < length; ++n) {
        w[static_cast<std::size_t>(n)] = 0.5 * (1.0 + std::cos(pi * (8.0 * n / l - 7.0)));
    }
    return w;
}

namespace {

double mean_of(const double* x, int length) {
    return std::accumulate(x, x + length, 0.0) / length;
}

double sum_of_squares(const std::vector<double>& w) {
    return std::inner_product(w.begin(), w.end(), w.begin(), 0.0);
}

// One-sided spectra fold the negative frequencies onto the positive ones;
// 0 Hz, and the half-rate bin of an even length, have no mirror image.
bool is_doubled(int bin, int length) {
    return bin > 0 && (length % 2 == 1 || bin < length / 2);
}

// |X[k]|^2 from a packed real spectrum: X[0] real first, then the real and
// imaginary parts of each bin, with X[L/2] real and last for even L.
double magnitude_squared(const double* packed, int k, int length) {
    if (k == 0) {
        return packed[0] * packed[0];
    }
    if (2 * k == length) {
        return packed[length - 1] * packed[length - 1];
    }
    const double re = packed[2 * k - 1];
    const double im = packed[2 * k];
    return re * re + im * im;
}

} // namespace

cv::Mat rows_of(cv::Mat& storage, int rows, int cols) {
    if (storage.rows < rows || storage.cols != cols || storage.type() != CV_64F) {
        storage.create(rows, cols, CV_64F);
    }
    return storage.rowRange(0, rows);
}

void segment_power(const double* first, int segment_num, const segment_layout& layout,
                   const std::vector<double>& taper, int sample_rate, cv::Mat& segments,
                   cv::Mat& power) {
    const int length = layout.length;
    // Rows of detrended, tapered segments: (x[n] - m) * w[n].
    cv::Mat tapered = rows_of(segments, segment_num, length);
    for (int j = 0; j < segment_num; ++j) {
        const double* x = first + static_cast<std::ptrdiff_t>(j) * layout.hop;
        const double m = mean_of(x, length);
        auto* row = tapered.ptr<double>(j);
        for (int n = 0; n < length; ++n) {
            row[n] = (x[n] - m) * taper[static_cast<std::size_t>(n)];
        }
    }
    // Real input: the packed (CCS) half spectrum is all the one-sided
    // estimate needs, at half the work of a complex transform.
    cv::dft(tapered, tapered, cv::DFT_ROWS);

    // P[k] = |X[k]|^2 / (sample_rate * sum w^2), doubled for folded bins.
    const double scale = 1.0 / (sample_rate * sum_of_squares(taper));
    const int bin_num = length / 2 + 1;
    cv::Mat p_rows = rows_of(power, segment_num, bin_num);
    for (int j = 0; j < segment_num; ++j) {
        const double* packed = tapered.ptr<double>(j);
        auto* p = p_rows.ptr<double>(j);
        for (int k = 0; k < bin_num; ++k) {
            p[k] = magnitude_squared(packed, k, length) * scale;
            if (is_doubled(k, length)) {
                p[k] *= 2.0;
            }
        }
    }
}

cv::Mat power_spectra(const std::vector<double>& samples, int sample_rate) {
    assert(!samples.empty());
    const segment_layout layout = layout_segments(samples.size());
    cv::Mat segments;
    cv::Mat power;
    segment_power(samples.data(), layout.segment_num, layout, tukey_taper(layout.length),
                  sample_rate, segments, power);
    return power;
}
