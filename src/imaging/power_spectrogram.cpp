/*
 * Cuts a run of samples into overlapping segments of one length and turns each into a row of
 * spectral powers. A segment has its mean removed, is multiplied by a taper and transformed by
 * FFTW, and the squared magnitudes are scaled and folded to one side. The layout comes first,
 * since the taper and the transform must have its length, which may be shorter than the one asked
 * for. A transform owns the buffers every execution overwrites, so threads must not share one.
 * Making and destroying plans go through one mutex, while executing a plan takes no lock.
 */
#include "power_spectrogram.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

const char* const window_function_names[8] = {"tukey",          "hann",     "hamming", "blackman",
                                              "blackmanharris", "bartlett", "boxcar",  "kaiser"};
const char* const detrend_kind_names[3] = {"constant", "linear", "none"};
const char* const spectrum_scaling_names[3] = {"density", "spectrum", "none"};
const char* const centring_names[3] = {"none", "reflect", "constant"};

// Counts whole segments only, so samples after the last one are left out. With 1000 samples,
// length 256 and overlap 32 the hop is 224 and (1000 - 32) / 224 gives 4 segments; they end at
// sample 928 and the last 72 go unused.
segment_layout layout_segments(std::size_t sample_num, int segment_length,
                               std::optional<int> overlap, bool centred) {
    assert(sample_num >= 1 && segment_length >= 1);
    segment_layout layout;
    const bool whole_segments = sample_num >= static_cast<std::size_t>(segment_length);
    // Too few samples for one segment shorten the segment to all of them, and the overlap asked
    // for is dropped, as it might not fit. 100 samples give length 100, overlap 12, hop 88 and,
    // without a pad, one segment.
    layout.length = whole_segments ? segment_length : static_cast<int>(sample_num);
    layout.overlap = whole_segments && overlap ? *overlap : layout.length / 8;
    // Keeps the hop at 1 or more, which the division below relies on.
    assert(layout.overlap >= 0 && layout.overlap < layout.length);
    layout.hop = layout.length - layout.overlap;
    layout.pad = centred ? layout.length / 2 : 0;
    layout.sample_num = static_cast<std::int64_t>(sample_num);
    const std::size_t padded = sample_num + 2 * static_cast<std::size_t>(layout.pad);
    layout.segment_num = static_cast<int>((padded - static_cast<std::size_t>(layout.overlap)) /
                                          static_cast<std::size_t>(layout.hop));
    return layout;
}

namespace {

constexpr double pi = 3.14159265358979323846;

// Each window is worked out in scipy's order of operations, so that the
// tapers equal its own to the last bit wherever the two libms agree.

// sum a[k] cos(k fac[n]), fac evenly spaced from -pi to pi over m points.
std::vector<double> general_cosine(int length, std::initializer_list<double> a) {
    // One point more than is kept: the tapers are periodic, and the point left off would repeat
    // the first. Length 4 with {0.5, 0.5} puts fac at -pi, -pi/2, 0, pi/2 and gives 0, 0.5, 1,
    // 0.5.
    const int m = length + 1;
    const double step = (pi - -pi) / (m - 1);
    std::vector<double> w(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        const double fac = n * step + -pi;
        double sum = 0.0;
        int k = 0;
        for (const double a_k : a) {
            sum += a_k * std::cos(k * fac);
            ++k;
        }
        w[static_cast<std::size_t>(n)] = sum;
    }
    return w;
}

// Ones with a cosine ramp at each end, the two ramps taking the share alpha of the length. The
// early returns also keep an alpha of 0 out of the divisions below.
std::vector<double> tukey_of(int length, double alpha) {
    if (alpha <= 0.0) {
        return std::vector<double>(static_cast<std::size_t>(length), 1.0);
    }
    if (alpha >= 1.0) {
        return general_cosine(length, {0.5, 0.5});
    }
    const int m = length + 1;
    // The last index of the rising ramp. Length 256 and alpha 0.25 give 32: the ramp climbs from 0
    // at n = 0 to 1 at n = 32, and the falling one starts from 1 at n = 224.
    const auto width = static_cast<int>(std::floor(alpha * (m - 1) / 2.0));
    std::vector<double> w(static_cast<std::size_t>(length), 1.0);
    for (int n = 0; n <= width && n < length; ++n) {
        w[static_cast<std::size_t>(n)] =
            0.5 * (1.0 + std::cos(pi * (-1.0 + 2.0 * n / alpha / (m - 1))));
    }
    for (int n = m - width - 1; n < length; ++n) {
        w[static_cast<std::size_t>(n)] =
            0.5 * (1.0 + std::cos(pi * (-2.0 / alpha + 1.0 + 2.0 * n / alpha / (m - 1))));
    }
    return w;
}

std::vector<double> bartlett_of(int length) {
    const int m = length + 1;
    std::vector<double> w(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        w[static_cast<std::size_t>(n)] =
            n <= (m - 1) / 2.0 ? 2.0 * n / (m - 1) : 2.0 - 2.0 * n / (m - 1);
    }
    return w;
}

std::vector<double> kaiser_of(int length, double beta) {
    const int m = length + 1;
    const double alpha = (m - 1) / 2.0;
    const double peak = std::cyl_bessel_i(0.0, beta);
    std::vector<double> w(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        // Runs from -1 at n = 0 to 1 - 2 / length at the last point, so the square root never gets
        // a negative argument.
        const double r = (n - alpha) / alpha;
        w[static_cast<std::size_t>(n)] =
            std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / peak;
    }
    return w;
}

} // namespace

std::vector<double> window_taper(const taper_shape& shape, int length) {
    assert(length >= 1);
    // The formulas below can give 0 for a single point, as hann does, and the scales would then
    // divide by zero.
    if (length == 1) {
        return {1.0};
    }
    switch (shape.function) {
    case window_function::tukey:
        return tukey_of(length, shape.parameter);
    case window_function::hann:
        return general_cosine(length, {0.5, 1.0 - 0.5});
    case window_function::hamming:
        // Written as a difference because 1.0 - 0.54 is not the same double as 0.46.
        return general_cosine(length, {0.54, 1.0 - 0.54});
    case window_function::blackman:
        return general_cosine(length, {0.42, 0.50, 0.08});
    case window_function::blackmanharris:
        return general_cosine(length, {0.35875, 0.48829, 0.14128, 0.01168});
    case window_function::bartlett:
        return bartlett_of(length);
    case window_function::boxcar:
        break;
    case window_function::kaiser:
        return kaiser_of(length, shape.parameter);
    }
    return std::vector<double>(static_cast<std::size_t>(length), 1.0);
}

std::vector<double> tukey_taper(int length) {
    return window_taper(taper_shape{}, length);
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

// The deleter of a plan. It takes the planner's mutex itself, and that mutex is not recursive, so
// a live plan must not be released by code that holds it.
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
    // Room for length / 2 + 1 complex values, read later as pairs re, im: 129 bins, or 258
    // doubles, for length 256.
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
    // The plan is bound to these two buffers, so they must stay in place as long as it is used. It
    // may also overwrite its input, which is why segment_power_row fills the input anew for each
    // segment.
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
    // The segments left over, fewer than eight: of 20, 16 are summed above and 4 here. Both loops
    // add a segment's samples in the same order.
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

double power_scale(spectrum_scaling scaling, const std::vector<double>& taper, int sample_rate) {
    switch (scaling) {
    case spectrum_scaling::density:
        break;
    case spectrum_scaling::spectrum: {
        const double sum = std::accumulate(taper.begin(), taper.end(), 0.0);
        // Makes a peak read as a sine's mean square. A sine of amplitude 1 on a bin, with 256 ones
        // as the taper, has |X| = 128; 128^2 / 256^2 is 0.25, and folding doubles it to 0.5.
        return 1.0 / (sum * sum);
    }
    case spectrum_scaling::none:
        return 1.0;
    }
    return density_scale(taper, sample_rate);
}

double segment_slope(const double* x, int length) {
    // One sample has no slope, and the divisor below would be 0.
    if (length < 2) {
        return 0.0;
    }
    // The sum of (n - c)^2 over n = 0 .. L - 1 is L (L^2 - 1) / 12; sum
    // (n - c) x[n] needs no mean, the sum of (n - c) being 0.
    const double centre = (length - 1) / 2.0;
    double sum = 0.0;
    for (int n = 0; n < length; ++n) {
        sum += (n - centre) * x[n];
    }
    // As a double, since l * l would overflow an int from length 46341 on. For x = 0, 2, 4 the sum
    // is 4 and the divisor 3 * 8 / 12 = 2, so the slope is 2.
    const double l = length;
    return sum / (l * (l * l - 1.0) / 12.0);
}

// The mean comes from the caller, so 0 leaves the samples as they are. The whole spectrum is
// computed whatever bins are asked for; out receives bin_num values, the first of them for
// first_bin.
void segment_power_row(const double* x, double mean, const std::vector<double>& taper, double scale,
                       real_transform& transform, int first_bin, int bin_num, double* out,
                       bool one_sided) {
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
    if (!one_sided) {
        return;
    }
    // Bins are numbered in the whole spectrum here and shifted by first_bin to index the row. With
    // every bin asked for, length 256 doubles 1 to 127 and leaves 0 and 128, while length 255
    // doubles 1 to 127, its last. A range holding only unpaired bins runs no round.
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
    // A negative bin_num asks for every bin from first_bin up: 119 of them for length 256 and
    // first_bin 10.
    if (bin_num < 0) {
        bin_num = length / 2 + 1 - first_bin;
    }
    power.resize(segment_num, bin_num);
    std::vector<double> means(static_cast<std::size_t>(segment_num));
    segment_means(first, segment_num, layout, means.data());
    for (int j = 0; j < segment_num; ++j) {
        // Widened before multiplying, so that the offset of a late segment in a long recording
        // does not overflow an int.
        segment_power_row(first + static_cast<std::ptrdiff_t>(j) * layout.hop,
                          means[static_cast<std::size_t>(j)], taper, scale, transform, first_bin,
                          bin_num, power.row(j));
    }
}

// Returns one row per segment and one column per bin. Each call makes its own taper and plan, and
// so waits for the planner's mutex.
matrix<double> power_spectra(const std::vector<double>& samples, int sample_rate) {
    assert(!samples.empty());
    const segment_layout layout = layout_segments(samples.size());
    real_transform transform = make_real_transform(layout.length);
    matrix<double> power;
    segment_power(samples.data(), layout.segment_num, layout, tukey_taper(layout.length),
                  sample_rate, transform, power);
    return power;
}
