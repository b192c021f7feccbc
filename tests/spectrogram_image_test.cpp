/*
 * Checks the path from samples to a finished picture, mostly against OpenCV or a formula worked
 * out by hand. Samples are tapered and turned into power spectra with a row for each segment, the
 * powers become levels from 0 to 255 with a row for each frequency bin, and the levels are
 * stretched to a square, flipped so that low frequencies lie at the bottom, and coloured. Early
 * tests take these stages one at a time; later ones hold the faster routes, levels found from
 * thresholds and only for the segments needed, to exact equality with the plain ones. Expected
 * colours are in OpenCV's order of blue, green, red, while the project's own tables hold red
 * first.
 */
#include "power_spectrogram.hpp"
#include "spectrogram_image.hpp"

#include "colour_maps.hpp"
#include "level_scales.hpp"
#include "opencv_view.hpp"
#include "run_plan.hpp"
#include "whole_image.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

const double pi = 3.14159265358979323846;

// The phase starts at zero and the index becomes a double before the division, so nothing is
// truncated: at 1000 Hz and a rate of 8000, sample 2 is sin(pi / 2) times the amplitude, 1000 by
// default.
std::vector<double> tone(std::size_t n, double hz, int sample_rate, double amplitude = 1000.0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = amplitude * std::sin(2.0 * pi * hz * static_cast<double>(i) / sample_rate);
    }
    return x;
}

// Takes the expected colour from OpenCV's own jet table, not from colours_of, so an error in the
// project's table cannot cancel itself out. It suits only pictures made in jet.
cv::Vec3b colour_of_level(std::uint8_t level) {
    cv::Mat one(1, 1, CV_8U, cv::Scalar(level)), coloured;
    cv::applyColorMap(one, coloured, cv::COLORMAP_JET);
    return coloured.at<cv::Vec3b>(0, 0);
}

// Each map beside its OpenCV counterpart. Grey is absent because its picture is the input the
// others are checked with, and its bar has a test of its own.
const struct {
    colour_map ours;
    cv::ColormapTypes opencv;
} colour_maps[] = {
    {colour_map::jet, cv::COLORMAP_JET},       {colour_map::viridis, cv::COLORMAP_VIRIDIS},
    {colour_map::magma, cv::COLORMAP_MAGMA},   {colour_map::inferno, cv::COLORMAP_INFERNO},
    {colour_map::plasma, cv::COLORMAP_PLASMA}, {colour_map::cividis, cv::COLORMAP_CIVIDIS},
    {colour_map::turbo, cv::COLORMAP_TURBO},
};

TEST(colour_maps, colour_every_level_and_every_image_as_opencv_does) {
    cv::Mat every_level(1, 256, CV_8U);
    for (int level = 0; level < 256; ++level) {
        every_level.at<std::uint8_t>(0, level) = static_cast<std::uint8_t>(level);
    }
    // A real window's image in grey: the levels, which each map colours.
    const auto samples = tone(3 * 8000, 440.0, 8000, 3000.0);
    const sample_source read = source_of(samples);
    whole_image_scratch scratch;
    image_style grey_style;
    grey_style.colours = colour_map::gray;
    const cv::Mat grey = mat_of(*spectrogram_image(read, static_cast<std::int64_t>(samples.size()),
                                                   8000, 300, grey_style, scratch)
                                     .grey);
    for (const auto& map : colour_maps) {
        SCOPED_TRACE(static_cast<int>(map.ours));
        cv::Mat expected;
        cv::applyColorMap(every_level, expected, map.opencv);
        for (int level = 0; level < 256; ++level) {
            const auto& ours = colours_of(map.ours)[static_cast<std::size_t>(level)];
            // Indices 2, 1, 0 turn the table's red, green, blue into the order OpenCV stores.
            ASSERT_EQ(cv::Vec3b(ours[2], ours[1], ours[0]), expected.at<cv::Vec3b>(0, level))
                << level;
        }
        // A colour bar passes through the same colours, level 0 first.
        const std::vector<rgb_colour> stops = colour_bar_stops(map.ours);
        ASSERT_EQ(stops.size(), 256u);
        for (int level = 0; level < 256; ++level) {
            const rgb_colour& stop = stops[static_cast<std::size_t>(level)];
            ASSERT_EQ(cv::Vec3b(stop[2], stop[1], stop[0]), expected.at<cv::Vec3b>(0, level))
                << level;
        }
        image_style style;
        style.colours = map.ours;
        const cv::Mat image =
            mat_of(*spectrogram_image(read, static_cast<std::int64_t>(samples.size()), 8000, 300,
                                      style, scratch)
                        .colour);
        // Colouring the finished grey picture must give the coloured picture exactly. That holds
        // only if colours are looked up after the stretch: blending two colours would give shades
        // that are not in the map.
        cv::applyColorMap(grey, expected, map.opencv);
        EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
    }
}

// Two stops are enough for grey, since a straight blend between them passes through every shade;
// the other maps bend and need all 256.
TEST(colour_maps, a_grey_bar_runs_from_black_to_white) {
    EXPECT_EQ(colour_bar_stops(colour_map::gray),
              (std::vector<rgb_colour>{{0, 0, 0}, {255, 255, 255}}));
}

TEST(tukey_taper, matches_the_periodic_tapered_cosine_of_256_points) {
    const std::vector<double> w = tukey_taper(256);
    ASSERT_EQ(w.size(), 256u);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_NEAR(w[1], 0.0024076, 1e-7);
    // The taper is periodic: point n mirrors point 256 - n, and the second zero would fall at 256,
    // just past the end. So 1 pairs with 255 and 31 with 225, while 0 has no partner.
    EXPECT_DOUBLE_EQ(w[255], w[1]);
    EXPECT_DOUBLE_EQ(w[31], w[225]);
    for (int n = 32; n <= 224; ++n) {
        EXPECT_EQ(w[static_cast<std::size_t>(n)], 1.0) << n;
    }
    // The sum of squares: 193 flat points give 193, and the two cosine slopes of 31 points give 23
    // together, 216 in all. A symmetric taper, ending in a second zero, would miss this.
    EXPECT_NEAR(std::inner_product(w.begin(), w.end(), w.begin(), 0.0), 216.0, 1e-9);
}

TEST(tukey_taper, short_lengths) {
    EXPECT_EQ(tukey_taper(1), std::vector<double>{1.0});
    // An eighth of 5 is less than one point, so only the zero at index 0 belongs to a slope.
    EXPECT_EQ(tukey_taper(5), (std::vector<double>{0.0, 1.0, 1.0, 1.0, 1.0}));
    const std::vector<double> w = tukey_taper(201); // taper of 25 points
    EXPECT_EQ(w[0], 0.0);
    EXPECT_LT(w[25], 1.0 + 1e-12);
    EXPECT_EQ(w[26], 1.0);
    EXPECT_EQ(w[175], 1.0);
    EXPECT_LT(w[176], 1.0);
}

// Segments start every length - overlap samples and an incomplete last one is dropped: for 132300
// samples, (132300 - 32) / 224 is 590.5, so 590 columns. Rows are length / 2 + 1, and the overlap
// is an eighth of the length rounded down, so 201 gives 101 rows and an overlap of 25.
TEST(level_matrix, shape_is_bins_by_segments_following_the_window_length) {
    const struct {
        std::size_t sample_num;
        int rows, cols, length, overlap;
    } cases[] = {
        {132300, 129, 590, 256, 32}, // 3 s at 44.1 kHz
        {144000, 129, 642, 256, 32}, // 3 s at 48 kHz
        {256, 129, 1, 256, 32},
        {479, 129, 1, 256, 32}, // one sample short of a second segment
        {480, 129, 2, 256, 32},
        {201, 101, 1, 201, 25}, // short, odd: one segment of the whole window
        {1, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample_num);
        const segment_layout layout = layout_segments(c.sample_num);
        EXPECT_EQ(layout.length, c.length);
        EXPECT_EQ(layout.overlap, c.overlap);
        const cv::Mat levels =
            mat_of(level_matrix(power_spectra(std::vector<double>(c.sample_num, 1.0), 8000)));
        EXPECT_EQ(levels.rows, c.rows);
        EXPECT_EQ(levels.cols, c.cols);
    }
}

// The 400 * 256 samples make 457 segments, and averaging them over 127 bins brings the scatter of
// the estimate well under the 3% allowed. The fixed seed makes every run see the same noise.
TEST(power_spectra, density_of_white_noise_averages_to_its_variance_over_half_the_rate) {
    // One-sided density of white noise of variance s2 is 2 * s2 / fs.
    std::vector<double> x(256 * 400);
    std::uint32_t state = 1;
    for (auto& v : x) {
        state = state * 1664525u + 1013904223u;
        // The shift drops the low bits, the least random ones of such a generator, and leaves 24.
        // Dividing by 2^24 gives 0 up to but not including 1, so samples run from -500 to just
        // under 500, with the variance of a uniform spread, width squared over 12.
        v = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 1000.0;
    }
    const double variance = 1000.0 * 1000.0 / 12.0;
    const cv::Mat power = mat_of(power_spectra(x, 1000));
    // Columns 1 to 127 only: the bins at 0 Hz and at half the rate have no mirror image to fold
    // in, so a one-sided density does not double them, and removing the mean empties the first.
    const double interior = cv::mean(power.colRange(1, 128))[0];
    EXPECT_NEAR(interior, 2.0 * variance / 1000.0, 0.03 * 2.0 * variance / 1000.0);
}

TEST(power_spectra, a_tone_on_a_bin_lands_in_that_bin) {
    const cv::Mat power = mat_of(power_spectra(tone(256, 1000.0, 8000), 8000)); // bin 32
    cv::Point peak;
    cv::minMaxLoc(power, nullptr, nullptr, nullptr, &peak);
    // Bins are 8000 / 256 = 31.25 Hz apart, so 1000 Hz is bin 32. Bins run along x here, because a
    // power matrix has a row for each segment.
    EXPECT_EQ(peak.x, 32);
}

// The level is (10 ln P + 200) * 255 / 400, cut to the scale and truncated, not rounded: 0 gives
// 127.5 and so 127, and -150 gives 31.875 and so 31.
TEST(level_of, maps_the_fixed_logarithmic_scale) {
    const struct {
        double log_value; // 10 ln(power)
        int level;
    } table[] = {{-200, 0},  {-100, 63},  {0, 127},   {100, 191}, {200, 255},
                 {-1000, 0}, {1000, 255}, {-150, 31}, {150, 223}};
    for (const auto& row : table) {
        EXPECT_EQ(level_of(std::exp(row.log_value / 10.0)), row.level) << row.log_value;
    }
    EXPECT_EQ(level_of(0.0), 0);
    EXPECT_EQ(level_of(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(level_of(std::numeric_limits<double>::infinity()), 255);
    EXPECT_EQ(level_of(std::numeric_limits<double>::max()), 255);
    EXPECT_EQ(level_of(std::numeric_limits<double>::denorm_min()), 0);
}

// The samples are a constant 128, not zero. Each segment's mean is taken off before its spectrum
// is found, so a steady offset has no power and reads as silence.
TEST(make_spectrogram_image, silence_is_the_colour_of_level_0_everywhere) {
    const cv::Mat image =
        mat_of(make_spectrogram_image(std::vector<double>(3 * 8000, 128.0), 8000, 64));
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.size(), cv::Size(64, 64));
    const cv::Vec3b level_0 = colour_of_level(0);
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            ASSERT_EQ(image.at<cv::Vec3b>(r, c), level_0) << r << "," << c;
        }
    }
}

TEST(make_spectrogram_image, a_steady_tone_is_one_band_at_its_height) {
    const int size = 200;
    for (const double hz : {500.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(hz);
        const cv::Mat image = mat_of(make_spectrogram_image(tone(2 * 8000, hz, 8000), 8000, size));
        // The brightest row by mean red channel, counted from the bottom edge.
        cv::Mat red;
        cv::extractChannel(image, red, 2);
        cv::Mat row_means;
        cv::reduce(red, row_means, 1, cv::REDUCE_AVG, CV_64F);
        cv::Point peak;
        cv::minMaxLoc(row_means, nullptr, nullptr, nullptr, &peak);
        // Row 0 is the top of the picture, so the count is turned round. With half the rate, 4000
        // Hz, filling 200 rows, 500 Hz should stand about 25 rows up and 3000 Hz about 150.
        const double height_from_bottom = size - 1 - peak.y;
        EXPECT_NEAR(height_from_bottom, hz / 4000.0 * size, 3.0);
        // Across the whole width: every column's red peaks on that row.
        for (int c = 0; c < size; c += 17) {
            cv::Point column_peak;
            cv::minMaxLoc(red.col(c), nullptr, nullptr, nullptr, &column_peak);
            EXPECT_NEAR(column_peak.y, peak.y, 2) << "column " << c;
        }
    }
}

TEST(make_spectrogram_image, any_size_gives_a_square_image) {
    const auto samples = tone(3 * 44100, 440.0, 44100);
    // The spectra give 129 bins by 590 segments, so these sizes shrink both ways, match the bins
    // exactly, grow one way while shrinking the other, and at 777 grow both ways.
    for (const std::int64_t size : {1, 7, 129, 500, 777}) {
        const cv::Mat image = mat_of(make_spectrogram_image(samples, 44100, size));
        EXPECT_EQ(image.size(), cv::Size(static_cast<int>(size), static_cast<int>(size)));
        EXPECT_EQ(image.type(), CV_8UC3);
    }
    // The shortest input: one segment with one bin, stretched over the whole picture. Taking off
    // the mean of a single sample leaves zero, hence level 0.
    const cv::Mat one_sample = mat_of(make_spectrogram_image({42.0}, 1, 3));
    EXPECT_EQ(one_sample.at<cv::Vec3b>(1, 1), colour_of_level(0));
}

TEST(make_spectrogram_image, non_finite_samples_still_give_a_image) {
    // The three bad samples fall in different segments, 0, 4 and 8, so none hides another. 1e300
    // is finite but overflows a double once squared. Only the size is checked, as the colours of
    // those segments are not pinned down.
    auto samples = tone(4000, 100.0, 1000);
    samples[100] = std::numeric_limits<double>::quiet_NaN();
    samples[1000] = std::numeric_limits<double>::infinity();
    samples[2000] = 1e300;
    const cv::Mat image = mat_of(make_spectrogram_image(samples, 1000, 50));
    EXPECT_EQ(image.size(), cv::Size(50, 50));
}

} // namespace

namespace {

TEST(level_matrix, agrees_with_level_of_for_every_kind_of_power_on_every_scale) {
    // Powers spanning the clipped ends, the special values, every power of
    // two, a fine sweep, and the doubles on either side of each level's
    // boundary, where a level found without the logarithm could slip; one
    // segment per row. On each scale: the fixed one, decibel ranges wide
    // and narrow (where a guess from the exponent is many levels short),
    // full scales, and ranges below a top.
    const struct {
        level_scale scale;
        // The power that a scale with below_top measures down from; the other scales are given 0.
        double top_power;
    } scales[] = {
        {level_scale{}, 0.0},
        {decibel_scale(-80.0, 0.0), 0.0},
        {decibel_scale(-120.5, 20.25), 0.0},
        {decibel_scale(3.0, 4.0), 0.0},
        {decibel_scale(-1000.0, 1000.0), 0.0},
        {decibel_scale(-100.0, 0.0, 0x1p-30), 0.0},
        {[] {
             level_scale fixed_full_scale;
             fixed_full_scale.power_factor = 0x1p-62;
             return fixed_full_scale;
         }(),
         0.0},
        {below_top(80.0), 12345.678},
        {below_top(0.25), 1e-300},
        {below_top(80.0, 0x1p-14), 3e9},
        {below_top(80.0), 0.0}, // silence: all at level 0
        {below_top(80.0), std::numeric_limits<double>::infinity()},
    };
    std::vector<double> powers = {0.0,
                                  -1.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  1e-300,
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Exponents from the smallest subnormal to the largest finite double, so each power of two is
    // exact.
    for (int e = -1074; e <= 1023; ++e) {
        powers.push_back(std::ldexp(1.0, e));
    }
    // In 10 ln P this runs from -250 to 250, past both ends of the fixed scale, in steps of 0.01
    // where a level is about 1.57 wide.
    for (double ln_p = -25.0; ln_p <= 25.0; ln_p += 0.001) {
        powers.push_back(std::exp(ln_p));
    }
    // Steps 8 doubles down from p, then records 16 in a row going up, p among them. The computed
    // boundary may itself be rounded a little off, so the run must reach to both sides of it.
    const auto around = [&powers](double p) {
        for (int ulp = 0; ulp < 8; ++ulp) {
            p = std::nextafter(p, 0.0);
        }
        for (int ulp = 0; ulp < 16; ++ulp) {
            powers.push_back(p);
            p = std::nextafter(p, HUGE_VAL);
        }
    };
    // Powers are gathered for all scales before any is checked, so each scale also meets the
    // boundaries of the others.
    for (const auto& s : scales) {
        // Goes on to 256, one step past the top level, to probe the clipping above 255 as well.
        for (int level = 0; level <= 256; ++level) {
            around(std::exp((level * 400.0 / 255.0 - 200.0) / 10.0));
            // With a top of 0 the logarithm is minus infinity, and the power worked out from it
            // comes back as 0, so silence needs no case of its own.
            const double low =
                s.scale.below_top ? 10.0 * std::log10(s.top_power) - s.scale.range : s.scale.low;
            const double width = s.scale.below_top ? s.scale.range : s.scale.high - s.scale.low;
            // The inverse of the level formula. A scale multiplies a power by its factor before
            // taking decibels, so the boundary is divided by it: with 2^-30 and a high end of 0
            // dB, level 255 begins at a power of 2^30.
            around(std::pow(10.0, (low + level * width / 255.0) / 10.0) / s.scale.power_factor);
        }
        powers.push_back(s.top_power);
    }
    for (const auto& s : scales) {
        SCOPED_TRACE(::testing::Message() << "scale " << (&s - scales));
        matrix<std::uint8_t> levels;
        // Levels lie the other way round from powers: many segments of one bin become one row with
        // a column for each segment.
        levels.resize(1, static_cast<int>(powers.size()));
        levels_into(matrix_of(powers), levels, 0, thresholds_of(s.scale, s.top_power));
        for (std::size_t i = 0; i < powers.size(); ++i) {
            ASSERT_EQ(levels.at(0, static_cast<int>(i)), level_of(powers[i], s.scale, s.top_power))
                << powers[i];
        }
    }
    const cv::Mat fixed = mat_of(level_matrix(matrix_of(powers)));
    for (std::size_t i = 0; i < powers.size(); ++i) {
        ASSERT_EQ(fixed.at<std::uint8_t>(0, static_cast<int>(i)), level_of(powers[i]));
    }
}

// On a scale from -80 to 0 dB, -40 dB is halfway, 127.5, and truncates to 127; -0.01 dB gives
// 254.97 and so 254. Only the high end itself, or more, reaches 255.
TEST(level_of, decibel_ranges_end_at_0_and_255_and_follow_the_formula_between) {
    const level_scale range = decibel_scale(-80.0, 0.0);
    const struct {
        double decibels;
        int level;
    } table[] = {{-200, 0}, {-80, 0}, {-79.99, 0}, {-40, 127}, {-0.01, 254}, {0, 255}, {30, 255}};
    for (const auto& row : table) {
        EXPECT_EQ(level_of(std::pow(10.0, row.decibels / 10.0), range), row.level) << row.decibels;
    }
    EXPECT_EQ(level_of(0.0, range), 0);
    // Below a top of 1e6 (60 dB): 80 dB below it is level 0, the top 255.
    EXPECT_EQ(level_of(1e6, below_top(80.0), 1e6), 255);
    EXPECT_EQ(level_of(1e-2, below_top(80.0), 1e6), 0);
    // 1e2 is 20 dB, halfway between the scale's low end of -20 dB and its top of 60 dB.
    EXPECT_EQ(level_of(1e2, below_top(80.0), 1e6), 127);
    // A full scale of 2^15: powers are divided by 2^30 first.
    EXPECT_EQ(level_of(0x1p30, decibel_scale(-10.0, 10.0, 0x1p-30)), 127);
}

// A picture finds levels only for the segments its stretch reads: shrinking
// a long window, most are never needed. Each picture must still equal
// OpenCV's resize of the levels of every segment, for decibels, PCEN and
// background removal alike, shrunk a little or a lot, or grown.
TEST(spectrogram_image,
     equals_the_resize_of_every_segments_levels_though_it_finds_only_those_read) {
    const int rate = 8000;
    const std::int64_t frame_num = 10 * rate + 77; // 357 segments
    std::vector<double> samples = tone(static_cast<std::size_t>(frame_num), 1234.0, rate);
    // The bursts last 3000 samples in every 9000, so levels differ from segment to segment and a
    // wrongly chosen column would show.
    for (std::size_t i = 0; i < samples.size(); ++i) { // a call every so often, and noise
        samples[i] += (i / 3000 % 3 == 0 ? 800.0 : 0.0) * std::sin(0.9 * static_cast<double>(i)) +
                      static_cast<double>((i * 7919) % 101);
    }
    const struct {
        const char* name;
        bool pcen;
        bool background;
        bool top;
    } kinds[] = {{"decibels", false, false, false},
                 {"below the top", false, false, true},
                 {"--pcen", true, false, false},
                 {"--background", false, true, false}};
    for (const auto& kind : kinds) {
        run_settings settings;
        settings.step_seconds = 10;
        // In grey the picture holds the levels themselves, so it can be compared with no colour
        // table between.
        settings.colormap = colour_map::gray;
        settings.pcen = kind.pcen;
        if (kind.top) {
            settings.levels = below_top(60.0);
        }
        if (kind.background) {
            settings.background = background_statistic::median;
        }
        const run_plan plan = plan_run(settings, {rate, 1, frame_num}, {1, std::uint64_t{1} << 32});
        const sample_source read = source_of(samples);
        level_scratch every;
        const cv::Mat levels =
            mat_of(window_levels(read, plan.analysis, rate, plan.style.scale, every));
        ASSERT_EQ(levels.cols, 357);
        whole_image_scratch scratch; // fresh: levels not found are 0
        // A linear resize reads at most two neighbouring segments for each output column, so side
        // 7 needs no more than 14 of the 357. Side 300 shrinks the width but grows the height of
        // 129 bins, and 500 grows both.
        for (const int side : {7, 50, 300, 500}) {
            SCOPED_TRACE(std::string(kind.name) + ", side " + std::to_string(side));
            const image_made made =
                spectrogram_image(read, plan.analysis, rate, side, plan.style, scratch);
            ASSERT_NE(made.grey, nullptr);
            cv::Mat expected;
            cv::resize(levels, expected, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
            cv::flip(expected, expected, 0); // the lowest frequency at the bottom
            EXPECT_EQ(cv::norm(mat_of(*made.grey), expected, cv::NORM_INF), 0.0);
        }
    }
}

} // namespace
