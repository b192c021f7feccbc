#include "bilinear_stretch.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

// Random levels, with runs of 0 and 255 where rounding and saturation bite.
matrix<std::uint8_t> random_levels(int rows, int cols, std::mt19937& random) {
    matrix<std::uint8_t> levels;
    levels.resize(rows, cols);
    std::uniform_int_distribution<int> level(0, 255);
    for (auto& v : levels.values) {
        const int drawn = level(random);
        v = static_cast<std::uint8_t>(drawn < 40 ? 0 : drawn > 215 ? 255 : drawn);
    }
    return levels;
}

// Every pixel as cv::resize with INTER_LINEAR gives it, over sources and
// sizes that take each path: shrinking and stretching, edges, widths that
// are and are not multiples of 16 and 8, a single row or column.
TEST(stretch_bilinear, equals_opencv_linear_resize_pixel_for_pixel) {
    std::mt19937 random(7);
    stretch_scratch scratch;
    matrix<std::uint8_t> ours;
    const int source_rows[] = {1, 2, 3, 129};
    const int source_cols[] = {1, 2, 5, 17, 129, 590, 1181};
    const int sizes[] = {1,  2,  3,  7,  8,   9,   15,  16,  17,   23,  24,
                         25, 31, 33, 64, 129, 250, 333, 500, 1000, 1023};
    for (const int rows : source_rows) {
        for (const int cols : source_cols) {
            const matrix<std::uint8_t> source = random_levels(rows, cols, random);
            const cv::Mat source_view(rows, cols, CV_8U,
                                      const_cast<std::uint8_t*>(source.values.data()));
            for (const int size : sizes) {
                SCOPED_TRACE(::testing::Message() << rows << "x" << cols << " to " << size);
                cv::Mat theirs;
                cv::resize(source_view, theirs, cv::Size(size, size), 0.0, 0.0, cv::INTER_LINEAR);
                stretch_bilinear(source, size, size, ours, scratch);
                ASSERT_EQ(ours.rows, size);
                ASSERT_EQ(ours.cols, size);
                const cv::Mat ours_view(size, size, CV_8U, ours.values.data());
                ASSERT_EQ(cv::norm(ours_view, theirs, cv::NORM_INF), 0.0);
            }
        }
    }
}

} // namespace
