#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// 8-bit level on the fixed scale shared by every image, of a value already
// on the logarithmic scale v = 10 ln p: floor((clip(v, -200, 200) + 200) *
// 255 / 400). NaN gives level 0.
std::uint8_t level_of_log_power(double v);

// The level of one power value p.
std::uint8_t level_of(double power);

// Power spectra (segments x bins, CV_64F) to the level matrix (bins x
// segments, CV_8U: row 0 is 0 Hz, column 0 the earliest segment).
cv::Mat level_matrix(const cv::Mat& spectra);

// The square jet-coloured image of one window's samples: BGR, `side` x
// `side`, 0 Hz at the bottom, time left to right. Keeps no state. Needs at
// least one sample and a side of at least 1.
cv::Mat make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side);
