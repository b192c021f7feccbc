#include "spectrogram_image.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstring>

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
void upright_jet_image(const cv::Mat& stretched, cv::Mat& out_image) {
    static const std::array<padded_colour, 256> colours = jet_colours(); // a constant
    const int cols = stretched.cols;
    out_image.create(stretched.rows, cols, CV_8UC3);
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
}

} // namespace

const cv::Mat& spectrogram_image(const sample_source& read, std::int64_t frame_num, int sample_rate,
                                 int side, image_scratch& scratch) {
    const cv::Mat& levels = window_levels(read, frame_num, sample_rate, scratch.levels);
    cv::resize(levels, scratch.stretched, cv::Size(side, side), 0.0, 0.0, cv::INTER_LINEAR);
    upright_jet_image(scratch.stretched, scratch.image);
    return scratch.image;
}

cv::Mat make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side) {
    image_scratch scratch;
    const auto read = [&samples](std::int64_t offset, std::int64_t count, double* out) {
        std::copy_n(samples.begin() + offset, count, out);
    };
    return spectrogram_image(read, static_cast<std::int64_t>(samples.size()), sample_rate, side,
                             scratch);
}
