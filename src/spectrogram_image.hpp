#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// 8-bit level on the fixed scale shared by every picture, of a value already
// on the logarithmic scale v = 10 ln p: floor((clip(v, -200, 200) + 200) *
// 255 / 400). NaN gives level 0.
std::uint8_t level_of_log_power(double v);

// The level of one power value p.
std::uint8_t level_of(double power);

// Power spectra (segments x bins, CV_64F) to the level matrix (bins x
// segments, CV_8U: row 0 is 0 Hz, column 0 the earliest segment).
cv::Mat level_matrix(const cv::Mat& spectra);

// The square jet-coloured picture of one window: BGR, `size` x `size`, 0 Hz
// at the bottom, time left to right. Keeps no state. Throws
// std::invalid_argument for a size below 1 or an empty window.
cv::Mat make_spectrogram_image(const std::vector<double>& window, int sample_rate,
                               std::int64_t size);
