/*
 * Turns one window of samples into a matrix of decibel values, by the first of three routes that
 * is switched on: background, then PCEN, then plain powers. Each route works through buffers in
 * the caller's scratch, and the result is a reference into that scratch too, so the next call with
 * the same scratch overwrites it.
 */
#include "window_decibels.hpp"

#include <algorithm>
#include <cmath>

const matrix<float>& window_decibels(const sample_source& read, const window_analysis& analysis,
                                     int sample_rate, double power_factor,
                                     decibel_scratch& scratch) {
    matrix<float>& decibels = scratch.decibels;
    decibels.resize(analysis.axis.row_num, analysis.layout.segment_num);
    if (analysis.background.on) {
        background_rows(read, analysis, sample_rate, power_factor, scratch.power,
                        scratch.background);
        background_decibels(scratch.background, power_factor, decibels);
        return decibels;
    }
    if (analysis.pcen.on) {
        pcen_batches(read, analysis, sample_rate, scratch.power, scratch.pcen,
                     [&decibels](const matrix<double>& values, int segment) {
                         // A call brings one segment, its values along row 0, so k is a column
                         // there and a row of the result.
                         const double* v = values.row(0);
                         for (int k = 0; k < values.cols; ++k) {
                             decibels.at(k, segment) = static_cast<float>(v[k]);
                         }
                     });
        return decibels;
    }
    power_batches(read, analysis, sample_rate, scratch.power,
                  [&decibels, power_factor](const matrix<double>& rows, int first_segment) {
                      // Batches hold a segment per row and the result a segment per column, so row
                      // j lands in column first_segment + j.
                      for (int j = 0; j < rows.rows; ++j) {
                          const double* p = rows.row(j);
                          for (int k = 0; k < rows.cols; ++k) {
                              // The floor keeps silence finite; NaN stays NaN.
                              const double power = p[k] * power_factor;
                              // A power of 0 becomes 1e-10, which gives -100 decibels.
                              const double floored = power < 1e-10 ? 1e-10 : power;
                              decibels.at(k, first_segment + j) =
                                  static_cast<float>(10.0 * std::log10(floored));
                          }
                      }
                  });
    return decibels;
}
