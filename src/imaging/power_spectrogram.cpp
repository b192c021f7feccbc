#include "power_spectrogram.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

segment_layout layout_segments(std::size_t sample_num, int segment_length,
                               std::optional<int> overlap) {
    assert(sample_num >= 1 && segment_length >= 1);
    segment_layout layout;
    const bool whole_segments = sample_num >= static_cast<std::size_t>(segment_length);
    layout.length = whole_segments ? segment_length : static_cast<int>(sample_num);
    layout.overlap = whole_segments && overlap ? *overlap : layout.length / 8;
    assert(layout.overlap >= 0 && layout.overlap < layout.length);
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

double sum_of_squares(const std::vector<double>& w) {
    return std::inner_product(w.begin(), w.end(), w.begin(), 0.0);
}

// FFTW's planner keeps process-wide state and is not thread-safe; a worker
// that meets a new transform length plans it while others make images.
std::mutex& fftw_planner() {
    static std::mutex planner;
    return planner;
}

void destroy_plan(fftw_plan_s* plan) {
    const std::lock_guard<std::mutex> lock(fftw_planner());
    fftw_destroy_plan(plan);
}

} // namespace

real_transform make_real_transform(int length) {
    real_transform transform;
    transform.length = length;
    const auto count = static_cast<std::size_t>(length);
    transform.in = {fftw_alloc_real(count), fftw_free};
    transform.out = {reinterpret_cast<double*>(fftw_alloc_complex(count / 2 + 1)), fftw_free};
    if (!transform.in || !transform.out) {
        throw std::bad_alloc();
    }
    const std::lock_guard<std::mutex> lock(fftw_planner());
    // FFTW's planner aborts the process when its own allocations fail: it
    // is only called while a reserve far above what it takes could be had.
    void* reserve = std::malloc(std::size_t{1} << 20);
    if (reserve == nullptr) {
        throw std::bad_alloc();
    }
    std::free(reserve);
    transform.plan = {fftw_plan_dft_r2c_1d(length, transform.in.get(),
                                           reinterpret_cast<fftw_complex*>(transform.out.get()),
                                           FFTW_ESTIMATE | FFTW_DESTROY_INPUT),
                      destroy_plan};
    if (!transform.plan) {
        throw std::runtime_error("no transform of length " + std::to_string(length));
    }
    return transform;
}

void segment_means(const double* first, int segment_num, const segment_layout& layout,
                   double* means) {
    // Summed in order, a mean is a chain of dependent additions, each
    // waiting for the one before; eight segments summed side by side keep
    // the adder busy, and each sum is still the same, whatever the samples.
    constexpr int side_by_side = 8;
    const int length = layout.length;
    const std::ptrdiff_t hop = layout.hop;
    int j = 0;
    for (; j + side_by_side <= segment_num; j += side_by_side) {
        const double* x = first + j * hop;
        double sum[side_by_side] = {};
        for (int n = 0; n < length; ++n) {
            for (int i = 0; i < side_by_side; ++i) {
                sum[i] += x[i * hop + n];
            }
        }
        for (int i = 0; i < side_by_side; ++i) {
            means[j + i] = sum[i] / length;
        }
    }
    for (; j < segment_num; ++j) {
        const double* x = first + j * hop;
        double sum = 0.0;
        for (int n = 0; n < length; ++n) {
            sum += x[n];
        }
        means[j] = sum / length;
    }
}

double density_scale(const std::vector<double>& taper, int sample_rate) {
    return 1.0 / (sample_rate * sum_of_squares(taper));
}

void segment_power_row(const double* x, double mean, const std::vector<double>& taper, double scale,
                       real_transform& transform, int first_bin, int bin_num, double* out) {
    const int length = transform.length;
    assert(static_cast<int>(taper.size()) == length);
    assert(first_bin >= 0 && bin_num >= 0 && first_bin + bin_num <= length / 2 + 1);
    // The detrended, tapered segment: (x[n] - m) * w[n].
    double* __restrict x_w = transform.in.get();
    const double* __restrict w = taper.data();
    for (int n = 0; n < length; ++n) {
        x_w[n] = (x[n] - mean) * w[n];
    }
    fftw_execute(transform.plan.get());
    // P[k] = |X[k]|^2 / (sample_rate * sum w^2), from re, im of X[0] .. X[L/2].
    const double* __restrict spectrum = transform.out.get() + 2 * first_bin;
    double* __restrict p = out;
    for (int k = 0; k < bin_num; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        p[k] = (re * re + im * im) * scale;
    }
    // One-sided spectra fold the negative frequencies onto the positive
    // ones; 0 Hz, and the half-rate bin of an even length, have no mirror
    // image. Doubling is exact, so it may follow the scaling.
    const int first_doubled = std::max(1, first_bin);
    const int end_doubled =
        std::min(first_bin + bin_num, length % 2 == 1 ? length / 2 + 1 : length / 2);
    for (int k = first_doubled; k < end_doubled; ++k) {
        p[k - first_bin] *= 2.0;
    }
}

void segment_power(const double* first, int segment_num, const segment_layout& layout,
                   const std::vector<double>& taper, int sample_rate, real_transform& transform,
                   matrix<double>& power, int first_bin, int bin_num) {
    const int length = layout.length;
    assert(transform.length == length && static_cast<int>(taper.size()) == length);
    const double scale = density_scale(taper, sample_rate);
    if (bin_num < 0) {
        bin_num = length / 2 + 1 - first_bin;
    }
    power.resize(segment_num, bin_num);
    std::vector<double> means(static_cast<std::size_t>(segment_num));
    segment_means(first, segment_num, layout, means.data());
    for (int j = 0; j < segment_num; ++j) {
        segment_power_row(first + static_cast<std::ptrdiff_t>(j) * layout.hop,
                          means[static_cast<std::size_t>(j)], taper, scale, transform, first_bin,
                          bin_num, power.row(j));
    }
}

matrix<double> power_spectra(const std::vector<double>& samples, int sample_rate) {
    assert(!samples.empty());
    const segment_layout layout = layout_segments(samples.size());
    real_transform transform = make_real_transform(layout.length);
    matrix<double> power;
    segment_power(samples.data(), layout.segment_num, layout, tukey_taper(layout.length),
                  sample_rate, transform, power);
    return power;
}
