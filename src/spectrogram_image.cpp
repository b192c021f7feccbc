#include "spectrogram_image.hpp"

#include "power_spectrogram.hpp"

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

std::uint8_t level_of(double power) {
    double v = 10.0 * std::log(power); // natural log; 0 gives -inf
    if (std::isnan(v) || v < -200.0) {
        v = -200.0;
    }
    if (v > 200.0) {
        v = 200.0;
    }
    return static_cast<std::uint8_t>((v + 200.0) * 255.0 / 400.0);
}

cv::Mat level_matrix(const cv::Mat& power) {
    CV_Assert(power.type() == CV_64F);
    cv::Mat levels(power.rows, power.cols, CV_8U);
    for (int r = 0; r < power.rows; ++r) {
        const auto* p = power.ptr<double>(r);
        auto* level = levels.ptr<std::uint8_t>(r);
        for (int c = 0; c < power.cols; ++c) {
            level[c] = level_of(p[c]);
        }
    }
    return levels;
}

cv::Mat make_spectrogram_image(const std::vector<double>& window, int sample_rate,
                               std::int64_t size) {
    if (size < 1 || size > INT_MAX) {
        throw std::invalid_argument("image size must be between 1 and " + std::to_string(INT_MAX) +
                                    ", got " + std::to_string(size));
    }
    const int side = static_cast<int>(size);
    const cv::Mat levels = level_matrix(power_spectrogram(window, sample_rate));
    cv::Mat stretched;
    cv::resize(levels, stretched, cv::Size(side, side), 0.0, 0.0, cv::INTER_LINEAR);
    // Row 0 holds 0 Hz; turning the picture puts it at the bottom. The colour
    // map works pixel by pixel, so turning the one-channel levels first gives
    // the same picture for a third of the copying.
    cv::Mat upright;
    cv::flip(stretched, upright, 0);
    cv::Mat out_image;
    cv::applyColorMap(upright, out_image, cv::COLORMAP_JET);
    return out_image;
}
