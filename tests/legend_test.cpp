#include "font_face.hpp"
#include "legend_canvas.hpp"
#include "picture_bytes.hpp"
#include "program_runner.hpp"
#include "run_plan.hpp"
#include "whole_image.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

constexpr double pi = 3.14159265358979323846;

// The font as a run of pictures of `side` loads it.
std::shared_ptr<const font_face> test_font(int side) {
    return std::make_shared<const font_face>(load_font(legend_font_path, legend_font_height(side)));
}

// A whole picture with its legend, decoded (grey, or RGB in that order), and
// the layout it was drawn to.
struct legend_picture {
    legend_layout layout;
    cv::Mat pixels;
};

legend_picture draw_legend_picture(const std::vector<double>& samples, int rate, int side,
                                   const run_settings& settings, std::int64_t from_second,
                                   const std::string& name = "rec.wav") {
    const auto frame_num = static_cast<std::int64_t>(samples.size());
    const window_analysis analysis = plan_analysis(settings, frame_num, rate);
    image_style style;
    style.colours = settings.colormap;
    style.scale = settings.levels;
    legend_picture made;
    made.layout = plan_legend(test_font(side), name, side, analysis.axis, style, false, 3600);
    image_scratch image;
    legend_scratch drawn;
    png_scratch png;
    const auto bytes =
        legend_picture_bytes(source_of(samples), analysis, rate, style, made.layout, from_second,
                             from_second + frame_num / rate, image, drawn, png);
    made.pixels = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    if (made.pixels.channels() == 3) {
        cv::cvtColor(made.pixels, made.pixels, cv::COLOR_BGR2RGB);
    }
    return made;
}

std::vector<double> tone(int rate, double seconds, double hz) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 8000.0 * std::sin(2.0 * pi * hz * static_cast<double>(i) / rate);
    }
    return samples;
}

// Dark enough to be ink on white paper.
bool any_ink(const cv::Mat& pixels, int x, int y, int width, int height) {
    const cv::Rect box = cv::Rect(x, y, width, height) & cv::Rect(0, 0, pixels.cols, pixels.rows);
    cv::Mat grey;
    if (pixels.channels() == 3) {
        cv::cvtColor(pixels(box), grey, cv::COLOR_RGB2GRAY);
    } else {
        grey = pixels(box);
    }
    double least = 255.0;
    cv::minMaxLoc(grey, &least);
    return box.area() > 0 && least < 128.0;
}

// Where `inner` lies exactly inside `outer` (of the same type), or (-1, -1).
cv::Point found_inside(const cv::Mat& outer, const cv::Mat& inner) {
    const auto row_bytes = static_cast<std::size_t>(inner.cols) * inner.elemSize();
    const auto same_row = [&](int outer_y, int x, int inner_y) {
        return std::memcmp(outer.ptr(outer_y) + static_cast<std::size_t>(x) * outer.elemSize(),
                           inner.ptr(inner_y), row_bytes) == 0;
    };
    for (int y = 0; y + inner.rows <= outer.rows; ++y) {
        for (int x = 0; x + inner.cols <= outer.cols; ++x) {
            int r = 0;
            while (r < inner.rows && same_row(y + r, x, r)) {
                ++r;
            }
            if (r == inner.rows) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

// The picture a run makes without --legend is found, pixel for pixel and
// channel for channel, inside the one it makes with it, where the canvas's
// paper is white, inside a whole frame (fails when the picture's rows are
// set a column off, over the frame, when
// a grey picture's legend is drawn in colour, when --size is taken as the
// canvas's size).
TEST(legend, holds_the_plain_picture_pixel_for_pixel) {
    struct picture_case {
        std::vector<std::string> options;
        int side;
        int channels;
    };
    const picture_case cases[] = {
        {{}, 500, 3},
        {{"--colormap", "viridis", "--frequency-scale", "mel", "--levels", "top:80"}, 500, 3},
        {{"--colormap", "gray"}, 97, 1},
        {{}, 1, 3},
        {{"--colormap", "grey"}, 4000, 1},
    };
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(16000, 2.5, 1000.0, true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        std::vector<std::string> args = {"rec.wav", "1", "-n",     "1",
                                         "-s",      "1", "--size", std::to_string(c.side)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> plain_args = args;
        plain_args.insert(plain_args.begin() + 2, "plain");
        args.insert(args.begin() + 2, "legend");
        args.push_back("--legend");
        ASSERT_EQ(run_program(dir, plain_args).status, 0);
        const program_result legend_run = run_program(dir, args);
        ASSERT_EQ(legend_run.status, 0) << legend_run.err;
        const cv::Mat plain =
            cv::imread((dir / "plain/from_0001_to_0002.png").string(), cv::IMREAD_UNCHANGED);
        const cv::Mat legend =
            cv::imread((dir / "legend/from_0001_to_0002.png").string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(plain.rows, c.side);
        ASSERT_EQ(legend.channels(), c.channels);
        ASSERT_GT(legend.cols, plain.cols + 40);
        ASSERT_GT(legend.rows, plain.rows + 40);
        if (c.side > 1) {
            const cv::Point at = found_inside(legend, plain);
            ASSERT_NE(at, cv::Point(-1, -1));
            // Framed by black lines all round, which the picture leaves whole.
            const cv::Rect frame(at.x - 1, at.y - 1, c.side + 2, c.side + 2);
            cv::Mat ring = legend(frame).clone();
            ring(cv::Rect(1, 1, c.side, c.side)).setTo(cv::Scalar::all(0));
            EXPECT_EQ(cv::countNonZero(ring.reshape(1)), 0) << "frame";
        }
        EXPECT_TRUE(legend.at<std::uint8_t>(0, 0) == 255) << "white paper";
    }
}

// A tone at a marked frequency is brightest at its mark's row, whose mark
// line is drawn beside the picture, on linear, mel and log axes (fails when
// marks are placed in the picture's rows but drawn in the canvas's, or
// through another mapping than the picture's own).
TEST(legend, marks_known_tones_at_their_rows) {
    struct axis_case {
        frequency_scale scale;
        double min_hertz;
        double tone_hertz;
    };
    const axis_case cases[] = {{frequency_scale::linear, 0.0, 3000.0},
                               {frequency_scale::mel, 0.0, 2000.0},
                               {frequency_scale::log, 100.0, 1000.0}};
    const int rate = 16000;
    const int side = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scale));
        run_settings settings;
        settings.colormap = colour_map::gray;
        settings.segment = 1024;
        settings.axis_scale = c.scale;
        settings.min_frequency = c.min_hertz;
        if (c.scale != frequency_scale::linear) {
            settings.bands = 64;
        }
        const legend_picture made =
            draw_legend_picture(tone(rate, 1.0, c.tone_hertz), rate, side, settings, 0);
        const legend_layout& l = made.layout;
        const std::string label =
            c.tone_hertz < 1000.0 ? std::to_string(static_cast<int>(c.tone_hertz)) + " Hz"
                                  : std::to_string(static_cast<int>(c.tone_hertz / 1000)) + " kHz";
        const auto mark = std::find_if(l.frequency_marks.begin(), l.frequency_marks.end(),
                                       [&](const legend_mark& m) { return m.label == label; });
        ASSERT_NE(mark, l.frequency_marks.end()) << label;
        int brightest = 0;
        for (int y = 1; y < side; ++y) {
            if (made.pixels.at<std::uint8_t>(l.plot_top + y, l.plot_left + side / 2) >
                made.pixels.at<std::uint8_t>(l.plot_top + brightest, l.plot_left + side / 2)) {
                brightest = y;
            }
        }
        EXPECT_NEAR(l.plot_top + brightest, mark->at, 1.0);
        EXPECT_TRUE(any_ink(made.pixels, l.plot_left - 1 - l.tick, mark->at, l.tick, 1));
    }
}

// Read top to bottom, the colour bar passes through every colour of the
// map's own table, from level 255 down to level 0, and no other (fails
// when the bar is drawn upside down, from another map, or skips levels).
TEST(legend, colour_bar_holds_the_map_in_order) {
    for (const colour_map map : {colour_map::jet, colour_map::magma, colour_map::gray}) {
        SCOPED_TRACE(colour_map_name(map));
        run_settings settings;
        settings.colormap = map;
        const legend_picture made =
            draw_legend_picture(tone(8000, 1.0, 500.0), 8000, 500, settings, 0);
        const legend_layout& l = made.layout;
        std::vector<rgb_colour> expected;
        for (int level = 255; level >= 0; --level) {
            const rgb_colour colour =
                map == colour_map::gray
                    ? rgb_colour{static_cast<std::uint8_t>(level), 0, 0}
                    : rgb_colour{colours_of(map)[level][0], colours_of(map)[level][1],
                                 colours_of(map)[level][2]};
            if (expected.empty() || expected.back() != colour) {
                expected.push_back(colour);
            }
        }
        std::vector<rgb_colour> column;
        for (int y = l.plot_top; y < l.plot_top + l.side; ++y) {
            rgb_colour colour{};
            for (int c = 0; c < made.pixels.channels(); ++c) {
                colour[static_cast<std::size_t>(c)] = made.pixels.ptr<std::uint8_t>(
                    y)[(l.bar_left + l.bar_width / 2) * made.pixels.channels() + c];
            }
            if (column.empty() || column.back() != colour) {
                column.push_back(colour);
            }
        }
        EXPECT_EQ(column, expected);
    }
}

// Every label has ink in its box, the title above the picture, mark labels
// beside their marks, clock labels below theirs, and the paper between the
// picture and the frequency labels stays white (fails when labels are not
// drawn, or drawn over the picture or where their marks are not).
TEST(legend, text_lies_in_its_boxes) {
    for (const int side : {128, 500}) {
        SCOPED_TRACE(side);
        run_settings settings;
        settings.levels.decibels = true;
        settings.levels.low = -20.0;
        settings.levels.high = 100.0;
        const legend_picture made =
            draw_legend_picture(tone(16000, 3.0, 2000.0), 16000, side, settings, 180);
        const legend_layout& l = made.layout;
        const int line = l.font->line_height;
        EXPECT_TRUE(any_ink(made.pixels, 0, l.title_top, l.cols, line)) << "title";
        ASSERT_GE(l.frequency_marks.size(), 2U);
        for (const legend_mark& mark : l.frequency_marks) {
            EXPECT_TRUE(any_ink(made.pixels, l.plot_left - 1 - l.tick - l.gap - line,
                                mark.at - line / 2, line, line))
                << mark.label;
            EXPECT_FALSE(any_ink(made.pixels, l.plot_left - 1 - l.tick - l.gap + 1,
                                 mark.at - line / 2, l.gap - 1, line))
                << "paper between " << mark.label << " and its mark";
        }
        ASSERT_GE(l.level_marks.size(), 2U);
        for (const legend_mark& mark : l.level_marks) {
            EXPECT_TRUE(any_ink(made.pixels, l.bar_left + l.bar_width + 1 + l.tick,
                                mark.at - line / 2, line, line))
                << mark.label;
        }
        const auto times = time_marks(l, 180, 183);
        EXPECT_EQ(times.front().label, side == 500 ? "180.0" : "180");
        EXPECT_EQ(times.front().at, l.plot_left);
        EXPECT_EQ(times.back().label, side == 500 ? "183.0" : "183");
        EXPECT_EQ(times.back().at, l.plot_left + side);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i].at - times[i - 1].at,
                      2 * text_width(*l.font, code_points_of(times[i].label)))
                << "labels apart";
        }
        if (side == 500) {
            ASSERT_EQ(times.size(), 7U);
            EXPECT_EQ(times[2].label, "181.0");
            EXPECT_EQ(times[2].at, l.plot_left + 167);
        }
        for (const legend_mark& mark : times) {
            EXPECT_TRUE(mark.label.empty() ||
                        any_ink(made.pixels, mark.at - l.clock_width / 2,
                                l.plot_top + side + 1 + l.tick, l.clock_width, line + l.gap))
                << mark.label;
        }
    }
}

// On a scale below each picture's own peak, the title says that peak:
// two windows 20 dB apart get different titles, a fixed scale's titles
// stay alike (fails when the peak is not passed to the title, or shown on
// a scale whose bar already says it).
TEST(legend, titles_say_the_peak_a_scale_below_it_starts_from) {
    const auto title_of = [](const level_scale& scale, double amplitude) {
        run_settings settings;
        settings.levels = scale;
        std::vector<double> samples = tone(8000, 1.0, 500.0);
        for (double& sample : samples) {
            sample *= amplitude;
        }
        const legend_picture made = draw_legend_picture(samples, 8000, 300, settings, 0);
        const legend_layout& l = made.layout;
        return cv::Mat(made.pixels(cv::Rect(0, l.title_top, l.cols, l.font->line_height))).clone();
    };
    const auto same = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0.0;
    };
    level_scale below_peak;
    below_peak.decibels = true;
    below_peak.below_top = true;
    below_peak.range = 80.0;
    EXPECT_FALSE(same(title_of(below_peak, 1.0), title_of(below_peak, 0.1)));
    EXPECT_TRUE(same(title_of(level_scale{}, 1.0), title_of(level_scale{}, 0.1)));
    // The peak widens the title.
    const auto inked = [](const cv::Mat& title) {
        cv::Mat grey;
        cv::cvtColor(title, grey, cv::COLOR_RGB2GRAY);
        return cv::countNonZero(grey < 128);
    };
    EXPECT_GT(inked(title_of(below_peak, 1.0)), inked(title_of(level_scale{}, 1.0)) + 100);
}

// The time axis steps with the window: tenths of seconds for a 1-second
// window, seconds for those under a minute, a clock's steps beyond; its
// ends labelled, each label a label's width from the next (fails when
// short windows get whole seconds only, labels crowd, or a step sums up
// rounding errors).
TEST(legend, time_marks_step_with_the_window_length) {
    const struct {
        std::int64_t from_second;
        std::int64_t to_second;
        int side;
        std::vector<std::string> labels;
    } cases[] = {
        {180, 181, 500, {"180.0", "180.2", "180.4", "180.6", "180.8", "181.0"}},
        {0, 1, 500, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {180, 183, 500, {"180.0", "180.5", "181.0", "181.5", "182.0", "182.5", "183.0"}},
        {180, 183, 128, {"180", "183"}},
        {3600, 3630, 500, {"3600", "3605", "3610", "3615", "3620", "3625", "3630"}},
        {3600, 3660, 500, {"01:00:00", "01:00:15", "01:00:30", "01:00:45", "01:01:00"}},
        {3600, 7200, 500, {"01:00:00", "01:15:00", "01:30:00", "01:45:00", "02:00:00"}},
        {180, 181, 128, {"180.0", "180.5", "181.0"}},
        {180, 181, 4000, {}},
    };
    const frequency_axis axis = default_analysis(8000, 8000).axis;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.to_second - c.from_second) + " s at " +
                     std::to_string(c.side));
        const legend_layout l =
            plan_legend(test_font(c.side), "rec.wav", c.side, axis, image_style{}, false, 7200);
        const auto marks = time_marks(l, c.from_second, c.to_second);
        std::vector<std::string> labels;
        for (const legend_mark& mark : marks) {
            labels.push_back(mark.label);
        }
        if (!c.labels.empty()) {
            EXPECT_EQ(labels, c.labels);
        }
        ASSERT_GE(marks.size(), 2U);
        EXPECT_EQ(marks.front().at, l.plot_left);
        EXPECT_EQ(marks.back().at, l.plot_left + c.side);
        for (std::size_t i = 1; i < marks.size(); ++i) {
            EXPECT_GE(marks[i].at - marks[i - 1].at,
                      2 * text_width(*l.font, code_points_of(marks[i].label)));
        }
        if (c.labels.empty()) { // a large picture: hundredths, the finest step
            EXPECT_EQ(labels[1], "180.05");
            EXPECT_EQ(labels[labels.size() - 2], "180.95");
        }
    }
}

// A name too long for the canvas keeps its start and end around an
// ellipsis and fits beside the span; control characters are shown as
// escapes, and malformed UTF-8 as U+FFFD, each bad byte once, what follows
// read afresh (fails when names are not shortened, shortened into pieces of
// code points, or drawn with their control characters).
TEST(legend, shortens_and_escapes_names) {
    const auto font = test_font(500);
    std::string long_name;
    for (int i = 0; i < 2000; ++i) {
        long_name += "d\xC3\xA9j\xC3\xA0-\xE6\x97\xA5/";
    }
    long_name += "end.wav";
    const auto points = code_points_of(long_name);
    ASSERT_EQ(points.size(), 2000U * 7U + 7U);
    const std::u32string fitted = fitted_text(*font, points, 300);
    EXPECT_LE(text_width(*font, fitted), 300);
    EXPECT_GT(text_width(*font, fitted), 250);
    EXPECT_EQ(fitted.substr(0, 3), U"d\u00e9j");
    EXPECT_EQ(fitted.substr(fitted.size() - 7), U"end.wav");
    EXPECT_NE(fitted.find(U'\u2026'), std::u32string::npos);
    EXPECT_EQ(fitted_text(*font, U"short.wav", 300), U"short.wav");
    EXPECT_EQ(fitted_text(*font, points, 1), U"");

    EXPECT_EQ(code_points_of("a\xC3"), U"a\uFFFD");
    EXPECT_EQ(code_points_of("\xE6\x97"
                             "a"),
              U"\uFFFD\uFFFDa");
    EXPECT_EQ(code_points_of("\xC0\xAF"
                             "b"),
              U"\uFFFD\uFFFDb");
    EXPECT_EQ(code_points_of("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(code_points_of("\xF0\x9F\x8E\xB5"), U"\U0001F3B5");

    frequency_axis axis = default_analysis(8000, 8000).axis;
    image_style style;
    const legend_layout with_controls =
        plan_legend(font, "a\nb\x1b[31m.wav", 200, axis, style, false, 10);
    const legend_layout escaped =
        plan_legend(font, "a\\nb\\x1b[31m.wav", 200, axis, style, false, 10);
    EXPECT_EQ(with_controls.name.coverage, escaped.name.coverage);
    const legend_layout too_long = plan_legend(font, long_name, 200, axis, style, false, 10);
    EXPECT_LE(too_long.name.width, too_long.cols);
}

// A font that cannot be read, or is no font, is refused by name, with the
// package that provides it (fails when the loader takes any bytes as a
// font, or names neither).
TEST(legend, refuses_a_missing_or_broken_font_naming_its_package) {
    scratch_dir dir;
    write_bytes(dir / "broken.ttf", std::string(4096, '\x01'));
    for (const auto& path : {(dir / "missing.ttf").string(), (dir / "broken.ttf").string()}) {
        try {
            load_font(path, 14);
            ADD_FAILURE() << path << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("fonts-dejavu-core"), std::string::npos)
                << e.what();
        }
    }
}

} // namespace

namespace {

// The canvas stays within the margins a run's memory check allows for it,
// 24 font heights in all, at any size and with the longest caption
// (fails when margins grow past what memory was fitted to).
TEST(legend, canvas_stays_within_the_margins_memory_is_fitted_to) {
    image_style style;
    style.scale.decibels = true;
    style.scale.below_top = true;
    style.scale.range = 80.0;
    const frequency_axis axis = default_analysis(44100, 44100).axis;
    for (const int side : {1, 2, 16, 128, 500, 4000}) {
        SCOPED_TRACE(side);
        const legend_layout l =
            plan_legend(test_font(side), std::string(300, 'n'), side, axis, style, true, 360000);
        const int bound = side + 24 * legend_font_height(side);
        EXPECT_LE(l.rows, bound);
        EXPECT_LE(l.cols, bound);
        EXPECT_LE(l.name.width, l.cols);
    }
}

} // namespace
