#include "png_encoder.hpp"
#include "spectrogram_image.hpp"
#include "wav_fixture.hpp"

#include "opencv_view.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <cmath>
#include <cstdlib>

namespace {

// libpng's own reading, independent of OpenCV's.
cv::Mat decode_with_libpng(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    cv::Mat decoded(static_cast<int>(image.height), static_cast<int>(image.width),
                    grey ? CV_8U : CV_8UC3);
    if (!png_image_finish_read(&image, nullptr, decoded.data, static_cast<png_int_32>(decoded.step),
                               nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    return decoded;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Colour images as BGR, one-channel ones as grey.
std::vector<std::uint8_t> encoded(const cv::Mat& image, png_scratch& scratch) {
    return image.channels() == 1 ? encode_png(grey_of(image), scratch)
                                 : encode_png(image_of(image), scratch);
}

std::vector<cv::Mat> images_that_stress_an_encoder() {
    std::vector<double> sweep(3 * 8000);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        sweep[i] = 9000.0 * std::sin(2.0 * 3.14159265358979 * (100.0 + 600.0 * t) * t);
    }
    cv::Mat small_noise(40, 30, CV_8UC3);
    cv::randu(small_noise, 0, 256);
    cv::Mat noise(1000, 1000, CV_8UC3); // incompressible: a stream of several IDAT chunks
    cv::randu(noise, 0, 256);
    cv::Mat grey_noise(1100, 1100, CV_8U);
    cv::randu(grey_noise, 0, 256);
    cv::Mat grey_spectrogram;
    cv::extractChannel(mat_of(make_spectrogram_image(sweep, 8000, 500)), grey_spectrogram, 1);
    return {small_noise,
            noise,
            cv::Mat(64, 64, CV_8UC3, cv::Scalar(128, 0, 255)),
            mat_of(make_spectrogram_image(sweep, 8000, 500)),
            mat_of(make_spectrogram_image(sweep, 8000, 333)),
            mat_of(make_spectrogram_image(sweep, 8000, 1)),
            mat_of(make_spectrogram_image(sweep, 8000, 4000)),
            grey_noise,
            grey_spectrogram,
            cv::Mat(1, 1, CV_8U, cv::Scalar(7)),
            small_noise.colRange(0, 10).rowRange(0, 3).clone().reshape(1)};
}

TEST(png_encoder, two_independent_decoders_give_back_every_pixel) {
    png_scratch scratch;
    for (const cv::Mat& image : images_that_stress_an_encoder()) {
        SCOPED_TRACE(image.size());
        const std::vector<std::uint8_t> bytes = encoded(image, scratch);
        EXPECT_TRUE(same_pixels(cv::imdecode(bytes, cv::IMREAD_UNCHANGED), image));
        EXPECT_TRUE(same_pixels(decode_with_libpng(bytes), image));
    }
}

TEST(png_encoder, a_strict_checker_accepts_every_file) {
    scratch_dir dir;
    png_scratch scratch;
    int n = 0;
    for (const cv::Mat& image : images_that_stress_an_encoder()) {
        const auto bytes = encoded(image, scratch);
        write_bytes(dir / (std::to_string(n++) + ".png"), std::string(bytes.begin(), bytes.end()));
    }
    const std::string command = "pngcheck -q " + (dir.path / "*.png").string() + " >&2";
    EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck refused a file (or is not installed)";
}

TEST(png_encoder, the_same_image_gives_the_same_bytes_whatever_came_before) {
    const std::vector<cv::Mat> images = images_that_stress_an_encoder();
    png_scratch used;
    encoded(images[1], used); // leaves large, dirty buffers behind
    for (const cv::Mat& image : images) {
        png_scratch fresh;
        EXPECT_EQ(encoded(image, used), encoded(image, fresh)) << image.size();
    }
}

TEST(png_encoder, a_grey_image_holds_the_levels_that_jet_colours_in_the_default_image) {
    std::vector<double> samples(3 * 8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 4000.0 * std::sin(0.3 * static_cast<double>(i) * (1.0 + 1e-4 * i)) +
                     static_cast<double>((i * 7919) % 61);
    }
    const sample_source read = [&](std::int64_t offset, std::int64_t count, double* out) {
        std::copy_n(samples.begin() + offset, count, out);
    };
    image_scratch scratch;
    image_style grey;
    grey.colours = colour_map::gray;
    png_scratch png;
    const auto bytes =
        encode_png(*spectrogram_image(read, static_cast<std::int64_t>(samples.size()), 8000, 333,
                                      grey, scratch)
                        .grey,
                   png);
    const cv::Mat levels = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(levels.type(), CV_8U); // colour type 0, 8 bits
    EXPECT_EQ(bytes[25], 0);
    EXPECT_TRUE(same_pixels(decode_with_libpng(bytes), levels));
    cv::Mat coloured;
    cv::applyColorMap(levels, coloured, cv::COLORMAP_JET);
    EXPECT_TRUE(same_pixels(coloured, mat_of(make_spectrogram_image(samples, 8000, 333))));
}

} // namespace
