#include "energy_normalisation.hpp"

#include "fast_powers.hpp"

#include <cassert>
#include <cmath>

bool operator==(const pcen_parameters& a, const pcen_parameters& b) {
    return a.gain == b.gain && a.bias == b.bias && a.power == b.power &&
           a.time_constant == b.time_constant && a.eps == b.eps;
}

double pcen_coefficient(double time_constant, double sample_rate, int hop) {
    const double t = time_constant * sample_rate / hop;
    return (std::sqrt(1.0 + 4.0 * t * t) - 1.0) / (2.0 * t * t);
}

int pcen_settling_frames(double coefficient) {
    assert(coefficient > 0.0 && coefficient <= 1.0);
    if (coefficient >= 1.0) {
        return 0; // no memory at all
    }
    const double resolution = std::ldexp(1.0, -24);
    const double n = std::log(resolution) / std::log1p(-coefficient);
    int frames = static_cast<int>(std::ceil(n));
    // The smallest n strictly below: ceil lands on n itself when it is whole.
    while (frames > 0 && std::pow(1.0 - coefficient, frames - 1) < resolution) {
        --frames;
    }
    while (!(std::pow(1.0 - coefficient, frames) < resolution)) {
        ++frames;
    }
    return frames;
}

void pcen_start(int row_num, pcen_state& state) {
    state.smooth.assign(static_cast<std::size_t>(row_num), 1.0);
}

namespace {

// As lfilter's transposed form: the state carried is (1 - b) M, written
// -(b - 1) M as its denominator [1, b - 1] gives it. Inlined into each
// clone below; neither target fuses a multiply and an add, so both give the
// same bits.
__attribute__((always_inline)) inline void advance(double b, double factor,
                                                   const double* magnitudes, pcen_state& state) {
    const double keep = -(b - 1.0);
    double* __restrict m = state.smooth.data();
    const int row_num = static_cast<int>(state.smooth.size());
    for (int k = 0; k < row_num; ++k) {
        m[k] = b * (magnitudes[k] * factor) + keep * m[k];
    }
}

// Built twice, for AVX2 and plain x86-64: most frames of a long window, and
// every frame of a lead-in, only advance the smoother.
__attribute__((target_clones("avx2", "default"))) void
advance_in_lanes(double b, double factor, const double* magnitudes, pcen_state& state) {
    advance(b, factor, magnitudes, state);
}

} // namespace

void pcen_advance(double b, double factor, const double* magnitudes, pcen_state& state) {
    advance_in_lanes(b, factor, magnitudes, state);
}

namespace {

// Each row's (eps + M)^-gain, the smoothed energy's share of a value, into
// `out`: librosa's exp(-gain (log eps + log1p(M / eps))) by other means, the
// same power within 1e-13 relative; by its own means where those cannot
// (a power out of range, or an M that is not a finite number).
void smoothed_gains(const pcen_parameters& p, const std::vector<double>& smooth, double* out) {
    const int row_num = static_cast<int>(smooth.size());
    if (fast_negative_powers(smooth.data(), row_num, p.eps, p.gain, out)) {
        return;
    }
    const double log_eps = std::log(p.eps);
    for (int k = 0; k < row_num; ++k) {
        // In logarithms, as librosa works, for its stability near eps.
        out[k] =
            std::exp(-p.gain * (log_eps + std::log1p(smooth[static_cast<std::size_t>(k)] / p.eps)));
    }
}

// Built twice, for AVX2 and plain x86-64, chosen at start-up; inside this
// file, as clang resolves clones only for calls in the file that defines
// them.
__attribute__((target_clones("avx2", "default"))) void
values_in_lanes(const pcen_parameters& p, double b, double factor, const double* magnitudes,
                pcen_state& state, double* out) {
    advance(b, factor, magnitudes, state);
    smoothed_gains(p, state.smooth, out);
    const int row_num = static_cast<int>(state.smooth.size());
    const double bias_power = std::pow(p.bias, p.power);
    double* __restrict v = out; // each row's gain, then its value
    if (p.power == 0.5 && p.bias > 0.0) {
        // bias^power expm1(power log1p(x)) at librosa's power of one half:
        // (sqrt(1 + x) - 1) sqrt(bias), without its cancellation, one
        // square root in place of two logarithms' time; no branch, so that
        // rows go through side by side.
        const double per_bias = 1.0 / p.bias;
        for (int k = 0; k < row_num; ++k) {
            const double x = magnitudes[k] * factor * v[k] * per_bias;
            v[k] = bias_power * x / (std::sqrt(1.0 + x) + 1.0);
        }
        return;
    }
    for (int k = 0; k < row_num; ++k) {
        const double e = magnitudes[k] * factor;
        if (p.power == 0.0) {
            v[k] = std::log1p(e * v[k]);
        } else if (p.bias == 0.0) {
            v[k] = std::exp(p.power * (std::log(e) + std::log(v[k])));
        } else {
            v[k] = bias_power * std::expm1(p.power * std::log1p(e * v[k] / p.bias));
        }
    }
}

} // namespace

void pcen_values(const pcen_parameters& p, double b, double factor, const double* magnitudes,
                 pcen_state& state, double* out) {
    values_in_lanes(p, b, factor, magnitudes, state, out);
}
