#include "power_spectrogram.hpp"
#include "window_levels.hpp"

#include "opencv_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<double> chirp(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        x[i] = 5000.0 * std::sin(2.0 * 3.14159265358979 * (50.0 + 900.0 * t) * t) +
               static_cast<double>((i * 7919) % 101);
    }
    return x;
}

TEST(window_levels, read_a_batch_at_a_time_equal_the_levels_of_the_whole_window) {
    level_scratch scratch; // one scratch for every case, as a worker keeps it
    // Windows of 1 and 255 samples (one short segment), and of segment
    // counts on both sides of whole batches.
    for (const std::size_t segment_num : {0, 1, 255, 256, 257, 512, 600}) {
        for (const std::size_t extra : {std::size_t{0}, std::size_t{200}}) {
            const std::size_t n =
                segment_num == 0 ? 1 + 127 * extra / 100 : segment_num * 224 + 32 + extra;
            SCOPED_TRACE(n);
            const std::vector<double> samples = chirp(n);
            std::int64_t next = 0;
            const sample_source read = [&](std::int64_t offset, std::int64_t count, double* out) {
                EXPECT_EQ(offset, next); // in order, nothing read twice
                ASSERT_LE(offset + count, static_cast<std::int64_t>(n));
                std::copy_n(samples.begin() + offset, count, out);
                next = offset + count;
            };
            const cv::Mat streamed =
                mat_of(window_levels(read, static_cast<std::int64_t>(n), 8000, scratch));
            const cv::Mat whole = mat_of(level_matrix(power_spectra(samples, 8000)));
            ASSERT_EQ(streamed.size(), whole.size());
            EXPECT_EQ(cv::norm(streamed, whole, cv::NORM_INF), 0.0);
        }
    }
}

} // namespace
