#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

// How a window of N samples is cut into periodogram segments.
struct segment_layout {
    int length = 0;      // L: 256, or N for shorter windows
    int overlap = 0;     // floor(L / 8)
    int hop = 0;         // L - overlap
    int segment_num = 0; // floor((N - overlap) / hop)
};

segment_layout layout_segments(std::size_t sample_num);

// Periodic Tukey window with taper fraction 0.25: the symmetric window of
// length + 1 points with its last point dropped.
std::vector<double> tukey_window(int length);

// One-sided power spectral density per segment (density scaling, segment mean
// removed, no averaging): rows are frequency bins from 0 Hz to half the
// sample rate, columns are segments in time order. CV_64F.
cv::Mat power_spectrogram(const std::vector<double>& samples, int sample_rate);
