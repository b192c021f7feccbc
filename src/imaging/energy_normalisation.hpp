#pragma once

#include <vector>

// Per-channel energy normalisation of each row over time, as librosa's pcen
// defines it: a first-order smoother M[t] = b E[t] + (1 - b) M[t - 1] of a
// row's magnitudes E, then (E / (eps + M)^gain + bias)^power - bias^power.

// Its parameters, librosa's names and defaults.
struct pcen_parameters {
    double gain = 0.98;
    double bias = 2.0;
    double power = 0.5;
    double time_constant = 0.4; // seconds
    double eps = 1e-6;
};

bool operator==(const pcen_parameters& a, const pcen_parameters& b);

// How a run's windows are normalised, fixed by its recording.
struct pcen_plan {
    bool on = false; // rows of values in place of power
    pcen_parameters parameters;
    double coefficient = 1.0; // b, from the time constant, the recording's rate and the hop
    // Frames before a window that the smoother runs over first, at most:
    // as many as a window has before it within the recording.
    int lead_frames = 0;
    // Magnitudes times this are those of samples on a scale of +-1 times
    // 2^31 (a power of 2: exact).
    double factor = 1.0;
};

// librosa's smoothing coefficient b for frames `hop` samples apart at
// `sample_rate`: (sqrt(1 + 4 t^2) - 1) / (2 t^2), t the time constant in
// frames.
double pcen_coefficient(double time_constant, double sample_rate, int hop);

// The fewest frames n with (1 - b)^n below 2^-24, float32's resolution:
// after them what is left of an earlier state no longer shows in a value.
// Needs 0 < b <= 1.
int pcen_settling_frames(double coefficient);

// The smoother's state: each row's last M.
struct pcen_state {
    std::vector<double> smooth;
};

// Every row of `row_num` as librosa starts it (scipy's lfilter_zi: the
// steady state of a unit input, a last M of 1).
void pcen_start(int row_num, pcen_state& state);

// Runs the smoother of coefficient `b` over one frame's magnitudes (one per
// row, times `factor`), without values.
void pcen_advance(double b, double factor, const double* magnitudes, pcen_state& state);

// Runs the smoother over one frame and writes each row's value into `out`:
// the formula's (eps + M)^-gain by fast_negative_powers (as close as float64
// logarithms come), the rest as librosa writes it.
void pcen_values(const pcen_parameters& parameters, double b, double factor,
                 const double* magnitudes, pcen_state& state, double* out);
