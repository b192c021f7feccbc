#include "run_plan.hpp"

#include "command_line.hpp"
#include "normalisation_plan.hpp"

#include "level_scales.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>

namespace {

run_settings settings_of(std::int64_t step, std::int64_t size, std::int64_t jobs = 0,
                         std::int64_t start = 0) {
    run_settings s;
    s.step_seconds = step;
    s.size = size;
    s.jobs = jobs;
    s.start = start;
    return s;
}

const std::uint64_t gib = std::uint64_t{1} << 30;

run_settings below_top(run_settings s) {
    s.levels = ::below_top(80.0);
    return s;
}

// Segments of `segment` samples, `apart` samples apart, given as a hop or
// an overlap.
run_settings spaced(run_settings s, std::int64_t segment, std::int64_t apart, bool as_hop) {
    s.segment = segment;
    (as_hop ? s.hop : s.overlap) = as_hop ? apart : segment - apart;
    return s;
}

run_settings with_legend(run_settings s) {
    s.legend = true;
    return s;
}

// --pcen with a time constant of `seconds`.
run_settings normalised(run_settings s, double seconds) {
    s.pcen = true;
    s.normalisation.time_constant = seconds;
    return s;
}

struct expected_plan {
    std::int64_t max_image_num;
    int side;
    std::size_t worker_num;
};

struct plan_case {
    const char* name;
    run_settings settings;
    recording_properties recording; // sample rate, channels, frames
    machine_limits machine;         // cores, memory
    std::optional<expected_plan> plan;
    const char* refusal; // in the message, when there is no plan
};

// One image of a 3-second window at 44.1 kHz and size 500.
const double one_image = image_memory_bytes(3 * 44100, 500);
const auto memory_for = [](double images) {
    return static_cast<std::uint64_t>(images * one_image);
};
// Just enough for a run of such images with `workers` workers.
const auto memory_of_workers = [](std::size_t workers) {
    const window_analysis analysis = default_analysis(3 * 44100, 44100);
    const memory_use use = image_memory(3 * 44100, 500, false, false, analysis, output_format::png);
    return static_cast<std::uint64_t>(run_memory_bytes(use, workers)) + 1;
};

const plan_case plan_cases[] = {
    {"the defaults on a 10-second recording",
     settings_of(3, 500),
     {44100, 2, 441000},
     {2, 24 * gib},
     expected_plan{3, 500, 2},
     ""},
    {"no more workers than windows",
     settings_of(3, 64, 8),
     {100, 1, 900},
     {4, gib},
     expected_plan{3, 64, 3},
     ""},
    {"cores when jobs is 0",
     settings_of(1, 64),
     {100, 1, 900},
     {4, gib},
     expected_plan{9, 64, 4},
     ""},
    {"a step of 0",
     settings_of(0, 500),
     {100, 1, 900},
     {2, gib},
     std::nullopt,
     "seconds per image must be at least 1, got 0"},
    {"a step at the bottom of its type",
     settings_of(INT64_MIN, 500),
     {100, 1, 900},
     {2, gib},
     std::nullopt,
     "seconds per image must be at least 1"},
    {"a negative start",
     settings_of(1, 500, 0, -5),
     {100, 1, 900},
     {2, gib},
     std::nullopt,
     "start second must not be negative, got -5"},
    {"a size of 0",
     settings_of(1, 0),
     {100, 1, 900},
     {2, gib},
     std::nullopt,
     "image size must be between 1 and 2147483647, got 0"},
    {"a size beyond an int",
     settings_of(1, std::int64_t{INT_MAX} + 1),
     {100, 1, 900},
     {2, gib},
     std::nullopt,
     "image size must be between 1 and 2147483647, got 2147483648"},
    {"a size of 0 without any window is not refused",
     settings_of(3, 0),
     {100, 1, 250},
     {2, gib},
     expected_plan{0, 1, 1},
     ""},
    // A legend's canvas is larger than the picture it holds.
    {"a picture that just fits in memory",
     settings_of(3, 500),
     {44100, 1, 441000},
     {1, memory_of_workers(1)},
     expected_plan{3, 500, 1},
     ""},
    {"the same picture with its legend does not",
     with_legend(settings_of(3, 500)),
     {44100, 1, 441000},
     {1, memory_of_workers(1)},
     std::nullopt,
     "an image of size 500 from a window of 3 s"},
    {"an image too large for memory",
     settings_of(1, 2000000000),
     {100, 1, 900},
     {2, 24 * gib},
     std::nullopt,
     "an image of size 2000000000 from a window of 1 s (100 frames) needs about"},
    {"a day-long window at 192 kHz fits in 24 GiB",
     settings_of(86400, 16),
     {192000, 1, 86400LL * 192000},
     {2, 24 * gib},
     expected_plan{1, 16, 1},
     ""},
    {"a window too long for memory",
     settings_of(86400, 16),
     {192000, 1, 86400LL * 192000},
     {2, 8 * gib},
     std::nullopt,
     "window of 86400 s (16588800000 frames) needs about 8.9 GiB"},
    {"fewer images at once when all cannot fit",
     settings_of(3, 500),
     {44100, 2, 44100 * 30},
     {4, memory_of_workers(2)},
     expected_plan{10, 500, 2},
     ""},
    {"one at a time when two cannot fit",
     settings_of(3, 500),
     {44100, 2, 44100 * 30},
     {4, memory_of_workers(2) - 2},
     expected_plan{10, 500, 1},
     ""},
    {"threads count where address space is the limit",
     settings_of(1, 16, 64),
     {100, 1, 10000},
     {2, 400 << 20, 72 << 20},
     expected_plan{100, 16, 5},
     ""},
    {"a stream's windows are held whole: fewer at once",
     settings_of(3600, 500),
     {48000, 2, -1, true},
     {4, 8 * gib},
     expected_plan{200, 500, 2},
     ""},
    {"the same windows from a file",
     settings_of(3600, 500),
     {48000, 2, 3600LL * 48000 * 200, false},
     {4, 8 * gib},
     expected_plan{200, 500, 4},
     ""},
    // An hour at 48 kHz: its levels take 100 MB, its powers 800 MB more.
    {"a window whose levels fit",
     settings_of(3600, 500),
     {48000, 1, 3600LL * 48000},
     {4, gib / 2},
     expected_plan{1, 500, 1},
     ""},
    {"a window whose powers do not fit, held for a scale below the top",
     below_top(settings_of(3600, 500)),
     {48000, 1, 3600LL * 48000},
     {4, gib / 2},
     std::nullopt,
     "an image of size 500 from a window of 3600 s (172800000 frames) needs about"},
    {"more segments than a picture has columns, a hop apart",
     spaced(settings_of(3000000, 500), 4, 1, true),
     {1000, 1, 3000000000LL},
     {4, 64 * gib},
     std::nullopt,
     "gives 2999999997 segments of 4 samples 1 apart, more than 2147483647: use a longer --hop"},
    {"more segments than a picture has columns, overlapping",
     spaced(settings_of(3000000, 500), 4, 1, false),
     {1000, 1, 3000000000LL},
     {4, 64 * gib},
     std::nullopt,
     "1 apart, more than 2147483647: use a longer --segment or a shorter --overlap"},
    // A hop of 224 samples at 8 kHz is 28 ms: nothing can smooth over less.
    {"a PCEN time constant shorter than a hop",
     normalised(settings_of(3, 500), 0.0279),
     {8000, 1, 8000 * 30},
     {4, 8 * gib},
     std::nullopt,
     "--pcen-parameters: a TIME constant of 0.0279 s is shorter than a hop, 224 samples at 8000 "
     "Hz (0.028 s)"},
    {"a PCEN time constant of a hop",
     normalised(settings_of(3, 500), 0.028),
     {8000, 1, 8000 * 30},
     {4, 8 * gib},
     expected_plan{10, 500, 4},
     ""},
    {"exactly one image fits",
     settings_of(3, 500),
     {44100, 2, 44100 * 30},
     {4, memory_for(1.0) + 1},
     expected_plan{10, 500, 1},
     ""},
};

TEST(run_plan, checks_every_setting_against_the_recording_and_the_machine) {
    for (const auto& c : plan_cases) {
        SCOPED_TRACE(c.name);
        try {
            const run_plan plan = plan_run(c.settings, c.recording, c.machine, "rec.wav",
                                           load_legend_font(c.settings));
            ASSERT_TRUE(c.plan.has_value()) << "planned a run that should be refused";
            EXPECT_EQ(plan.windows.max_image_num, c.plan->max_image_num);
            EXPECT_EQ(plan.side, c.plan->side);
            EXPECT_EQ(plan.worker_num, c.plan->worker_num);
        } catch (const std::runtime_error& e) {
            ASSERT_FALSE(c.plan.has_value()) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

// A picture inside its legend needs the memory of the canvas drawn: just
// enough runs, a byte less is refused (fails when memory is counted from a
// guess of the canvas, or from the picture alone).
TEST(run_plan, memory_is_counted_for_the_canvas_a_legend_draws) {
    const run_settings settings = with_legend(settings_of(3, 500));
    const recording_properties recording{44100, 1, 441000};
    const auto font = load_legend_font(settings);
    const run_plan roomy = plan_run(settings, recording, {1, 64 * gib}, "rec.wav", font);
    ASSERT_TRUE(roomy.legend);
    const canvas_size canvas{roomy.legend->cols, roomy.legend->rows};
    const double needed = run_memory_bytes(
        image_memory(3 * 44100, 500, false, false, roomy.analysis, output_format::png, canvas), 1);
    const auto exact = static_cast<std::uint64_t>(std::ceil(needed));
    EXPECT_EQ(plan_run(settings, recording, {1, exact}, "rec.wav", font).worker_num, 1U);
    try {
        plan_run(settings, recording, {1, exact - 1}, "rec.wav", font);
        ADD_FAILURE() << "a canvas beyond memory was planned";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("an image of size 500"), std::string::npos);
    }
}

} // namespace

namespace {

// Among a batch's recordings, what bounds a recording's images in flight is
// memory, not its own number of windows.
TEST(run_plan, images_at_once_follow_memory_not_the_windows_of_one_recording) {
    const struct {
        const char* name;
        machine_limits machine;
        std::size_t worker_num;
        std::size_t images_at_once;
    } cases[] = {
        {"memory to spare", {4, 24 * gib}, 1, 8},
        {"memory for two workers", {4, memory_of_workers(2)}, 1, 4},
        {"memory for one", {4, memory_for(1.5)}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_plan plan = plan_run(settings_of(3, 500), {44100, 1, 3 * 44100}, c.machine);
        EXPECT_EQ(plan.windows.max_image_num, 1);
        EXPECT_EQ(plan.worker_num, c.worker_num);
        EXPECT_EQ(plan.images_at_once, c.images_at_once);
    }
}

} // namespace

namespace {

run_settings analysed(std::int64_t step, std::int64_t segment, std::int64_t overlap,
                      output_format format = output_format::png) {
    run_settings s = settings_of(step, 500);
    s.segment = segment;
    s.overlap = overlap;
    s.format = format;
    return s;
}

// A window holds the segments that fit in it, not one a hop: segments as
// long as the window, a sample apart, are one or a few, whatever the hop.
// Their plan fits in the memory such runs were measured to peak at (11 to
// 34 MiB) with room for a worker a core.
TEST(run_plan, counts_the_segments_a_window_holds_whatever_their_hop) {
    const machine_limits machine{2, 128 << 20};
    const struct {
        const char* name;
        run_settings settings;
        recording_properties recording;
    } cases[] = {
        {"an array of one segment as long as its window",
         analysed(2, 88200, 88199, output_format::npy),
         {44100, 1, 44100 * 4}},
        {"a picture of one segment as long as its window",
         analysed(10, 441000, 440999),
         {44100, 1, 44100 * 20}},
        {"a picture of segments of a second, a sample apart",
         analysed(1, 44100, 44099),
         {44100, 1, 44100 * 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const run_plan plan = plan_run(c.settings, c.recording, machine);
            EXPECT_EQ(plan.worker_num, 2u);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Segments of 1024 a sample apart over 3 seconds at 44.1 kHz: a level
// matrix of 67 MB a worker, and a PNG of under 1 MB an image in flight. Two
// workers peak at 152 MiB; four then fit in 400 MiB, though not eight images'
// matrices.
// A background holds a window's powers and its context's on each worker,
// as arrays and pictures alike, and a stream's window holds the window
// before it and the one read ahead beside its own samples (fails when either
// is left out of the estimate).
TEST(run_plan, memory_counts_a_backgrounds_powers_and_a_streams_context) {
    const std::int64_t frames = 30 * 44100;
    window_analysis analysis = default_analysis(frames, 44100);
    const double cells = static_cast<double>(analysis.axis.row_num) *
                         static_cast<double>(analysis.layout.segment_num);
    for (const output_format format : {output_format::png, output_format::npy}) {
        for (const bool stream : {false, true}) {
            analysis.background.on = false;
            const memory_use plain = image_memory(frames, 500, stream, false, analysis, format);
            analysis.background.on = true;
            const memory_use removed = image_memory(frames, 500, stream, false, analysis, format);
            EXPECT_GE(removed.per_worker - plain.per_worker, 8.0 * cells * 1.5);
            EXPECT_EQ(removed.per_image - plain.per_image,
                      stream ? 8.0 * 2.0 * static_cast<double>(frames) : 0.0);
        }
    }
}

TEST(run_plan, gives_a_run_of_high_overlap_the_workers_its_memory_holds) {
    const struct {
        const char* name;
        std::uint64_t memory;
        std::size_t worker_num;
    } cases[] = {
        {"room for four workers", 400 << 20, 4},
        {"room for two", 200 << 20, 2},
        {"room for one", 100 << 20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_plan plan =
            plan_run(analysed(3, 1024, 1023), {44100, 1, 44100 * 30}, {4, c.memory});
        EXPECT_EQ(plan.worker_num, c.worker_num);
    }
}

} // namespace

// Left to their defaults, mel and log axes fill every band at the usual
// rates; a segment, band count or range given keeps the meaning it always had.
TEST(run_plan, mel_and_log_defaults_fill_every_band_and_given_settings_keep_their_meaning) {
    for (const int rate : {8000, 16000, 22050, 44100, 48000}) {
        for (const frequency_scale scale : {frequency_scale::mel, frequency_scale::log}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " +
                         frequency_scale_names[static_cast<int>(scale)]);
            run_settings settings;
            settings.axis_scale = scale;
            const window_analysis chosen = plan_analysis(settings, 3 * rate, rate);
            EXPECT_EQ(chosen.axis.row_num, 128);
            EXPECT_EQ(chosen.axis.empty_band_num, 0);
            EXPECT_DOUBLE_EQ(chosen.axis.max_hertz, rate / 2.0);
            // Six octaves or more of a log axis, not a sliver at the top.
            if (scale == frequency_scale::log) {
                EXPECT_LT(chosen.axis.min_hertz, rate / 2.0 / 64.0);
            }
            settings.segment = 256; // --segment 256, as before
            const window_analysis given = plan_analysis(settings, 3 * rate, rate);
            EXPECT_EQ(given.layout.length, 256);
            EXPECT_EQ(given.axis.min_hertz, scale == frequency_scale::log ? rate / 256.0 : 0.0);
        }
    }
    // A band count given keeps the segment of 256 too.
    run_settings banded;
    banded.axis_scale = frequency_scale::mel;
    banded.bands = 128;
    EXPECT_EQ(plan_analysis(banded, 3 * 48000, 48000).layout.length, 256);
    EXPECT_GT(plan_analysis(banded, 3 * 48000, 48000).axis.empty_band_num, 0);
}

// The segment of --like viewing (the multiple of 32 nearest 22 ms) is known
// only with the rate: what a later option asks of it holds, and a hop or
// overlap too long for it is refused here, naming the rate.
TEST(run_plan, the_viewing_preset_segments_follow_the_rate_and_later_options) {
    run_settings settings;
    settings.segment_from_rate = true;
    settings.half_overlap = true;
    const struct {
        std::optional<std::int64_t> segment, overlap, hop;
        int rate, length, hop_got;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 44100, 960, 480},
        {std::nullopt, std::nullopt, std::nullopt, 8000, 192, 96},
        {501, std::nullopt, std::nullopt, 48000, 501, 251},
        {std::nullopt, 100, std::nullopt, 48000, 1056, 956},
        {std::nullopt, std::nullopt, 1056, 48000, 1056, 1056},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        run_settings given = settings;
        given.segment = c.segment;
        given.overlap = c.overlap;
        given.hop = c.hop;
        given.half_overlap = !c.overlap && !c.hop;
        const segment_layout layout = plan_analysis(given, 3 * c.rate, c.rate).layout;
        EXPECT_EQ(layout.length, c.length);
        EXPECT_EQ(layout.hop, c.hop_got);
    }
    run_settings too_long = settings;
    too_long.hop = 353;
    too_long.half_overlap = false;
    try {
        plan_analysis(too_long, 3 * 16000, 16000);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "--hop 353 is too long for the segment of 352 samples that --like "
                               "viewing takes at the recording's sample rate of 16000 Hz: give "
                               "--segment too");
    }
}

// PCEN's values are no powers: a picture maps them on 0 to 2 unless
// --levels itself gives their range, whatever scale a preset chose.
TEST(run_plan, pcen_pictures_map_its_values_on_their_own_scale) {
    const struct {
        std::vector<std::string> arguments;
        double low;
        double high;
    } cases[] = {
        {{"rec.wav", "--pcen"}, 0.0, 2.0},
        {{"rec.wav", "--like", "viewing", "--pcen"}, 0.0, 2.0},
        {{"rec.wav", "--levels", "-1:3", "--like", "viewing", "--pcen"}, 0.0, 2.0},
        {{"rec.wav", "--like", "viewing", "--pcen", "--levels", "-0.5:3.5"}, -0.5, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const level_scale scale = shown_levels(parse_command_line(c.arguments).settings);
        EXPECT_EQ(scale.values, level_values::normalised);
        EXPECT_EQ(scale.low, c.low);
        EXPECT_EQ(scale.high, c.high);
    }
}

// Pictures with the background removed map dB above it on 0 to 40 unless
// --levels itself gives the range, whatever scale a preset chose.
TEST(run_plan, background_pictures_map_decibels_above_it) {
    const struct {
        std::vector<std::string> arguments;
        double low;
        double high;
    } cases[] = {
        {{"rec.wav", "--background", "median"}, 0.0, 40.0},
        {{"rec.wav", "--like", "viewing", "--background", "p10"}, 0.0, 40.0},
        {{"rec.wav", "--levels", "-1:3", "--like", "viewing", "--background", "mean"}, 0.0, 40.0},
        {{"rec.wav", "--background", "median", "--levels", "5:25"}, 5.0, 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const level_scale scale = shown_levels(parse_command_line(c.arguments).settings);
        EXPECT_EQ(scale.values, level_values::above_background);
        EXPECT_TRUE(scale.decibels);
        EXPECT_FALSE(scale.below_top);
        EXPECT_EQ(scale.low, c.low);
        EXPECT_EQ(scale.high, c.high);
    }
}
