#include "spectrogram_image.hpp"

#include "power_spectrogram.hpp"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstring>

std::uint8_t level_of_log_power(double v) {
    if (!(v >= -200.0)) { // NaN, and -inf from a power of 0
        v = -200.0;
    }
    if (v > 200.0) {
        v = 200.0;
    }
    return static_cast<std::uint8_t>((v + 200.0) * 255.0 / 400.0);
}

std::uint8_t level_of(double power) {
    return level_of_log_power(10.0 * std::log(power)); // natural log, not decibels
}

cv::Mat level_matrix(const cv::Mat& spectra) {
    CV_Assert(spectra.type() == CV_64F);
    // OpenCV's vectorised logarithm is within an ulp of the C library's but
    // leaves zero, subnormal and non-finite inputs undefined. Outside
    // [1e-9, 1e9] the level is clipped anyway; those few go through the
    // library call so that NaN, 0 and infinity get their defined levels.
    cv::Mat logs;
    cv::log(spectra, logs);
    cv::Mat by_segment(spectra.rows, spectra.cols, CV_8U);
    for (int r = 0; r < spectra.rows; ++r) {
        const auto* p = spectra.ptr<double>(r);
        const auto* ln_p = logs.ptr<double>(r);
        auto* level = by_segment.ptr<std::uint8_t>(r);
        for (int c = 0; c < spectra.cols; ++c) {
            level[c] =
                p[c] >= 1e-9 && p[c] <= 1e9 ? level_of_log_power(10.0 * ln_p[c]) : level_of(p[c]);
        }
    }
    cv::Mat levels;
    cv::transpose(by_segment, levels);
    return levels;
}

namespace {

// A pixel's three bytes and one to spare, so that a pixel is one four-byte
// store whatever the machine's byte order.
using padded_colour = std::array<std::uint8_t, 4>;

// The jet colour of every level, as OpenCV's colour map gives it.
std::array<padded_colour, 256> jet_colours() {
    cv::Mat ramp(1, 256, CV_8U);
    for (int level = 0; level < 256; ++level) {
        ramp.at<std::uint8_t>(0, level) = static_cast<std::uint8_t>(level);
    }
    cv::Mat colours;
    cv::applyColorMap(ramp, colours, cv::COLORMAP_JET);
    std::array<padded_colour, 256> padded{};
    for (int level = 0; level < 256; ++level) {
        const auto bgr = colours.at<cv::Vec3b>(0, level);
        padded[static_cast<std::size_t>(level)] = {bgr[0], bgr[1], bgr[2], 0};
    }
    return padded;
}

// Colours the stretched levels and turns them upright (row 0, 0 Hz, goes to
// the bottom) in one pass: the same pixels as applyColorMap then flip, which
// would widen the image to three channels first and copy it twice.
cv::Mat upright_jet_image(const cv::Mat& stretched) {
    static const std::array<padded_colour, 256> colours = jet_colours(); // a constant
    const int cols = stretched.cols;
    cv::Mat out_image(stretched.rows, cols, CV_8UC3);
    for (int r = 0; r < stretched.rows; ++r) {
        const auto* level = stretched.ptr<std::uint8_t>(r);
        auto* pixel = out_image.ptr<std::uint8_t>(stretched.rows - 1 - r);
        // Four bytes per store, the fourth overwritten by the next pixel; the
        // last pixel of a row gets exactly three, so nothing spills past it.
        for (int c = 0; c + 1 < cols; ++c) {
            std::memcpy(pixel + 3 * c, colours[level[c]].data(), 4);
        }
        std::memcpy(pixel + 3 * (cols - 1), colours[level[cols - 1]].data(), 3);
    }
    return out_image;
}

} // namespace

cv::Mat make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side) {
    const cv::Mat levels = level_matrix(power_spectra(samples, sample_rate));
    cv::Mat stretched;
    cv::resize(levels, stretched, cv::Size(side, side), 0.0, 0.0, cv::INTER_LINEAR);
    return upright_jet_image(stretched);
}
