#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// 8-bit level of one power value on the fixed scale shared by every picture:
// floor((clip(10 ln p, -200, 200) + 200) * 255 / 400). NaN gives level 0.
std::uint8_t level_of(double power);

// Power spectrogram (CV_64F) to levels (CV_8U), element by element.
cv::Mat level_matrix(const cv::Mat& power);

// The square jet-coloured picture of one window: BGR, `size` x `size`, 0 Hz
// at the bottom, time left to right. Keeps no state. Throws
// std::invalid_argument for a size below 1 or an empty window.
cv::Mat make_spectrogram_image(const std::vector<double>& window, int sample_rate,
                               std::int64_t size);
