#include "power_spectrogram.hpp"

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

} // namespace

namespace {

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

void segment_power(const double* first, int segment_num, const segment_layout& layout,
                   const std::vector<double>& taper, int sample_rate, real_transform& transform,
                   matrix<double>& power, int first_bin, int bin_num) {
    const int length = layout.length;
    assert(transform.length == length && static_cast<int>(taper.size()) == length);
    // P[k] = |X[k]|^2 / (sample_rate * sum w^2), doubled for folded bins.
    const double scale = 1.0 / (sample_rate * sum_of_squares(taper));
    if (bin_num < 0) {
        bin_num = length / 2 + 1 - first_bin;
    }
    assert(first_bin >= 0 && first_bin + bin_num <= length / 2 + 1);
    power.resize(segment_num, bin_num);
    double* x_w = transform.in.get();
    const double* spectrum = transform.out.get(); // re, im of X[0] .. X[L/2]
    for (int j = 0; j < segment_num; ++j) {
        // The detrended, tapered segment: (x[n] - m) * w[n].
        const double* x = first + static_cast<std::ptrdiff_t>(j) * layout.hop;
        const double m = mean_of(x, length);
        for (int n = 0; n < length; ++n) {
            x_w[n] = (x[n] - m) * taper[static_cast<std::size_t>(n)];
        }
        fftw_execute(transform.plan.get());
        double* p = power.row(j);
        for (int k = first_bin; k < first_bin + bin_num; ++k) {
            const double re = spectrum[2 * k];
            const double im = spectrum[2 * k + 1];
            double& pk = p[k - first_bin];
            pk = (re * re + im * im) * scale;
            if (is_doubled(k, length)) {
                pk *= 2.0;
            }
        }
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
