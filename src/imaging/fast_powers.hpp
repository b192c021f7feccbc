#pragma once

// Powers of many positive numbers at once, for the normalisation's
// per-value work: vectorised polynomials in place of a call to exp and log
// for each value.

// out[i] = (x[i] + offset)^-exponent for i < n, each within 1e-13 relative
// of the exact power (an error float32 values never show), or false when
// some x[i] + offset is not a positive normal number or some power would
// leave the normal range: `out` then holds nothing of use. The same inputs
// give the same bits on every x86-64 processor.
bool fast_negative_powers(const double* x, int n, double offset, double exponent, double* out);

// values[i] = sqrt(values[i]) for i < n (each exactly rounded, as
// std::sqrt's), several at once.
void square_roots(double* values, int n);
