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

// The taper w[n] applied to every segment: the periodic Tukey (tapered
// cosine) function with taper fraction 0.25, that is the symmetric one of
// length + 1 points with its last point dropped.
std::vector<double> tukey_taper(int length);

// One-sided power spectral density of each segment (density scaling, segment
// mean removed, no averaging): one row per segment in time order, one column
// per frequency bin from 0 Hz to half the sample rate. CV_64F. Rows are
// segments so that each is written where its transform lies; the level
// matrix turns them into columns. Needs at least one sample.
cv::Mat power_spectra(const std::vector<double>& samples, int sample_rate);
