#include "window_levels.hpp"

#include "power_spectrogram.hpp"

#include <algorithm>
#include <cmath>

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

void levels_into(const cv::Mat& spectra, cv::Mat& logs, cv::Mat& levels, int first_column) {
    CV_Assert(spectra.type() == CV_64F && levels.type() == CV_8U && levels.rows == spectra.cols &&
              first_column + spectra.rows <= levels.cols);
    // OpenCV's vectorised logarithm is within an ulp of the C library's but
    // leaves zero, subnormal and non-finite inputs undefined. Outside
    // [1e-9, 1e9] the level is clipped anyway; those few go through the
    // library call so that NaN, 0 and infinity get their defined levels.
    cv::Mat ln_spectra = rows_of(logs, spectra.rows, spectra.cols);
    cv::log(spectra, ln_spectra);
    for (int j = 0; j < spectra.rows; ++j) {
        const auto* p = spectra.ptr<double>(j);
        const auto* ln_p = ln_spectra.ptr<double>(j);
        for (int k = 0; k < spectra.cols; ++k) {
            levels.ptr<std::uint8_t>(k)[first_column + j] =
                p[k] >= 1e-9 && p[k] <= 1e9 ? level_of_log_power(10.0 * ln_p[k]) : level_of(p[k]);
        }
    }
}

cv::Mat level_matrix(const cv::Mat& spectra) {
    cv::Mat logs;
    cv::Mat levels(spectra.cols, spectra.rows, CV_8U);
    levels_into(spectra, logs, levels, 0);
    return levels;
}

namespace {

// Segments transformed at once: enough for the transform to run at full
// speed, few enough that their samples stay in the cache.
constexpr int batch_segments = 256;

} // namespace

void prepare_level_scratch(level_scratch& scratch, std::int64_t frame_num) {
    const segment_layout layout = layout_segments(static_cast<std::size_t>(frame_num));
    if (scratch.transform.length != layout.length) {
        scratch.taper = tukey_taper(layout.length);
        scratch.transform = make_real_transform(layout.length);
    }
}

const cv::Mat& window_levels(const sample_source& read, std::int64_t frame_num, int sample_rate,
                             level_scratch& scratch) {
    prepare_level_scratch(scratch, frame_num);
    const segment_layout layout = layout_segments(static_cast<std::size_t>(frame_num));
    const int bin_num = layout.length / 2 + 1;
    scratch.levels.create(bin_num, layout.segment_num, CV_8U);

    // scratch.samples holds the samples from `held_from` on, `held` of them.
    std::int64_t held_from = 0;
    std::int64_t held = 0;
    for (int first = 0; first < layout.segment_num; first += batch_segments) {
        const int segment_num = std::min(batch_segments, layout.segment_num - first);
        const std::int64_t from = static_cast<std::int64_t>(first) * layout.hop;
        const std::int64_t to =
            from + static_cast<std::int64_t>(segment_num - 1) * layout.hop + layout.length;
        // The samples this batch shares with the one before move to the
        // front; the rest are read.
        const std::int64_t kept = std::max<std::int64_t>(0, held_from + held - from);
        const auto overlap =
            scratch.samples.begin() + static_cast<std::ptrdiff_t>(from - held_from);
        std::copy(overlap, overlap + static_cast<std::ptrdiff_t>(kept), scratch.samples.begin());
        scratch.samples.resize(static_cast<std::size_t>(to - from));
        read(from + kept, to - from - kept, scratch.samples.data() + kept);
        held_from = from;
        held = to - from;

        segment_power(scratch.samples.data(), segment_num, layout, scratch.taper, sample_rate,
                      scratch.transform, scratch.power);
        levels_into(scratch.power.rowRange(0, segment_num), scratch.logs, scratch.levels, first);
    }
    return scratch.levels;
}
