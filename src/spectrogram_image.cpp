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

namespace {

// The jet colour of every level, as OpenCV's colour map gives it.
cv::Mat jet_colours() {
    cv::Mat ramp(1, 256, CV_8U);
    for (int level = 0; level < 256; ++level) {
        ramp.at<std::uint8_t>(0, level) = static_cast<std::uint8_t>(level);
    }
    cv::Mat colours;
    cv::applyColorMap(ramp, colours, cv::COLORMAP_JET);
    return colours;
}

// Colours the stretched levels and turns them upright (row 0, 0 Hz, goes to
// the bottom) in one pass: the same pixels as applyColorMap then flip, which
// would widen the picture to three channels first and copy it twice.
cv::Mat upright_jet_picture(const cv::Mat& stretched) {
    static const cv::Mat colours = jet_colours(); // a constant, computed once
    const auto* colour = colours.ptr<cv::Vec3b>(0);
    cv::Mat out_image(stretched.rows, stretched.cols, CV_8UC3);
    for (int r = 0; r < stretched.rows; ++r) {
        const auto* level = stretched.ptr<std::uint8_t>(r);
        auto* pixel = out_image.ptr<cv::Vec3b>(stretched.rows - 1 - r);
        for (int c = 0; c < stretched.cols; ++c) {
            pixel[c] = colour[level[c]];
        }
    }
    return out_image;
}

} // namespace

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
    return upright_jet_picture(stretched);
}
