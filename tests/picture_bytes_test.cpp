#include "picture_bytes.hpp"
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rows drawn one at a time straight into the encoder give the bytes of the
// whole image encoded, at sizes of one pixel, of widths that fill no vector
// lanes and of the default, in colour and grey. One scratch serves every
// picture, as a worker's does, while the windows change length, so weights
// kept for one size of level matrix must not serve another.
TEST(picture_bytes, equal_the_png_of_the_whole_image_whatever_came_before) {
    std::vector<double> samples(3 * 8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        samples[i] = 9000.0 * std::sin(2.0 * 3.14159265358979 * (100.0 + 600.0 * t) * t) +
                     static_cast<double>((i * 7919) % 61);
    }
    const sample_source read = source_of(samples);
    const std::int64_t lengths[] = {3 * 8000, 2 * 8000 + 123};
    const int sides[] = {1, 2, 15, 17, 33, 500};
    const colour_map maps[] = {colour_map::jet, colour_map::gray, colour_map::viridis};
    image_scratch image;
    png_scratch png;
    for (const int side : sides) {
        for (const std::int64_t length : lengths) {
            for (const colour_map map : maps) {
                SCOPED_TRACE(::testing::Message()
                             << side << " " << length << " " << static_cast<int>(map));
                image_style style;
                style.colours = map;
                whole_image_scratch fresh;
                png_scratch fresh_png;
                const auto expected = encode_png(
                    spectrogram_image(read, length, 8000, side, style, fresh), fresh_png);
                ASSERT_EQ(picture_bytes(read, default_analysis(length, 8000), 8000, side, style,
                                        image, png),
                          expected);
            }
        }
    }
}

} // namespace
