#include "energy_normalisation.hpp"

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

void pcen_advance(double b, double factor, const double* magnitudes, pcen_state& state) {
    // As lfilter's transposed form: the state carried is (1 - b) M, written
    // -(b - 1) M as its denominator [1, b - 1] gives it.
    const double keep = -(b - 1.0);
    for (double& m : state.smooth) {
        m = b * (*magnitudes++ * factor) + keep * m;
    }
}

void pcen_values(const pcen_parameters& p, double b, double factor, const double* magnitudes,
                 pcen_state& state, double* out) {
    const double keep = -(b - 1.0);
    const double log_eps = std::log(p.eps);
    const double bias_power = std::pow(p.bias, p.power);
    for (double& m : state.smooth) {
        const double e = *magnitudes++ * factor;
        m = b * e + keep * m;
        // In logarithms, as librosa works, for its stability near eps.
        const double smooth = std::exp(-p.gain * (log_eps + std::log1p(m / p.eps)));
        if (p.power == 0.0) {
            *out++ = std::log1p(e * smooth);
        } else if (p.bias == 0.0) {
            *out++ = std::exp(p.power * (std::log(e) + std::log(smooth)));
        } else {
            *out++ = bias_power * std::expm1(p.power * std::log1p(e * smooth / p.bias));
        }
    }
}
