// What a picture's scales say in words: settings as given, marks with the
// digits that tell them apart.

#include "frequency_axis.hpp"
#include "scale_text.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

level_scale decibels(double low, double high) {
    level_scale scale;
    scale.decibels = true;
    scale.low = low;
    scale.high = high;
    return scale;
}

std::vector<std::string> labels_of(const std::vector<page_tick>& marks) {
    std::vector<std::string> labels;
    for (const auto& mark : marks) {
        labels.push_back(mark.label);
    }
    return labels;
}

bool all_different(const std::vector<std::string>& labels) {
    return std::set<std::string>(labels.begin(), labels.end()).size() == labels.size();
}

TEST(scale_text, level_settings_read_as_given_and_their_marks_apart) {
    const struct {
        level_scale scale;
        const char* setting;
        std::vector<std::string> marks;
    } cases[] = {
        {level_scale{}, "10·ln P from -200 to 200 (fixed)", {"-200", "-100", "0", "100", "200"}},
        {decibels(999.999, 1000),
         "999.999 to 1000 dB",
         {"999.999", "999.9992", "999.9994", "999.9996", "999.9998", "1000"}},
        {decibels(100.25, 100.5),
         "100.25 to 100.5 dB",
         {"100.25", "100.3", "100.35", "100.4", "100.45", "100.5"}},
        {decibels(-120, 0), "-120 to 0 dB", {"-120", "-100", "-80", "-60", "-40", "-20", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(level_scale_text(c.scale, false), c.setting);
        const std::vector<std::string> marks = labels_of(level_marks(c.scale));
        EXPECT_EQ(marks, c.marks);
        EXPECT_TRUE(all_different(marks));
    }
}

TEST(scale_text, frequency_settings_read_as_given_and_their_marks_apart) {
    const frequency_axis narrow = linear_axis(44100, 44100, 1000.4, 1002.6);
    EXPECT_EQ(frequency_axis_text(narrow, 44100),
              "linear, 1.0004 kHz to 1.0026 kHz, segments of 44100 samples");
    const std::vector<std::string> marks = labels_of(frequency_marks(narrow, 0.08));
    EXPECT_EQ(marks, (std::vector<std::string>{"1.0026 kHz", "1.002 kHz", "1.0015 kHz", "1.001 kHz",
                                               "1.0004 kHz"}));
    // The half rate of 22.05 kHz is 11.025 kHz, not 11.03.
    EXPECT_EQ(frequency_axis_text(whole_linear_axis(256, 22050), 256),
              "linear, 0 Hz to 11.025 kHz, segments of 256 samples");
    EXPECT_EQ(labels_of(frequency_marks(whole_linear_axis(256, 22050), 0.08)),
              (std::vector<std::string>{"11.025 kHz", "10 kHz", "8 kHz", "6 kHz", "4 kHz",
                                        "2 kHz", "0 Hz"}));
}

// Both ends of an axis are labelled, whatever round frequencies lie
// between, with as many digits as keep each within half a row of its end
// (fails when the ends are left to the round marks, or are labelled with
// a value off the axis).
TEST(scale_text, frequency_axes_are_labelled_at_both_ends) {
    const struct {
        const char* name;
        frequency_axis axis;
        std::vector<std::string> marks;
    } cases[] = {
        {"log from 263 Hz",
         filter_bank_axis(frequency_scale::log, 64, 4096, 44100, 263.0, 22050.0),
         {"22.05 kHz", "10 kHz", "5 kHz", "2 kHz", "1 kHz", "500 Hz", "263 Hz"}},
        {"log from its first bin", filter_bank_axis(frequency_scale::log, 64, 4096, 44100, 0.0, 8000.0),
         {"8 kHz", "2 kHz", "1 kHz", "500 Hz", "200 Hz", "100 Hz", "50 Hz", "20 Hz", "10.77 Hz"}},
        {"linear to 1200 Hz", linear_axis(4096, 44100, 0.0, 1200.0),
         {"1.2 kHz", "1 kHz", "800 Hz", "600 Hz", "400 Hz", "200 Hz", "0 Hz"}},
        {"mel to 1200 Hz", filter_bank_axis(frequency_scale::mel, 64, 4096, 44100, 0.0, 1200.0),
         {"1.2 kHz", "1 kHz", "500 Hz", "200 Hz", "0 Hz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels_of(frequency_marks(c.axis, 0.08)), c.marks);
        const std::vector<page_tick> ticks = frequency_marks(c.axis, 0.08);
        ASSERT_GE(ticks.size(), 2U);
        EXPECT_NEAR(ticks.front().from_top, 0.0, 0.5 / c.axis.row_num + 1e-12);
        EXPECT_NEAR(ticks.back().from_top, 1.0, 0.5 / c.axis.row_num + 1e-12);
    }
}

// A picture below its own peak says that peak in the bar's unit (fails
// when the power factor, the unit or silence is not accounted for).
TEST(scale_text, a_picture_peak_reads_in_the_bars_unit) {
    level_scale top;
    top.decibels = true;
    top.below_top = true;
    top.range = 80.0;
    level_scale full = top;
    full.power_factor = 0x1p-30; // 1 over 32768 squared
    EXPECT_EQ(peak_text(top, false, 1e8), "peak 80.0 dB");
    EXPECT_EQ(peak_text(full, true, 0x1p30 * 0.25), "peak -6.0 dBFS");
    EXPECT_EQ(peak_text(top, false, 0.0), "silent");
}

TEST(scale_text, the_spectra_are_described_as_the_options_name_them) {
    window_analysis analysis;
    analysis.layout = layout_segments(3 * 8000, 256, std::nullopt, false);
    EXPECT_EQ(spectra_text(analysis),
              "tukey:0.25 window, hop 224, constant detrend, density scaling");
    analysis.estimator = {{window_function::hann, 0.0},
                          detrend_kind::none,
                          spectrum_scaling::none,
                          centring::reflect};
    analysis.layout = layout_segments(3 * 8000, 400, 200, true);
    EXPECT_EQ(spectra_text(analysis),
              "hann window, hop 200, no detrend, no scaling, centred (reflect padding)");
    analysis.estimator.taper = {window_function::kaiser, 8.6};
    EXPECT_EQ(window_text(analysis.estimator.taper), "kaiser:8.6");
}

} // namespace
