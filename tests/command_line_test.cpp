#include "command_line.hpp"
#include "level_scales.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using args = std::vector<std::string>;

run_settings settings_with(const std::string& wav, std::int64_t step = 3,
                           const std::string& out_dir = "") {
    run_settings s;
    s.wav_filename = wav;
    s.step_seconds = step;
    s.out_dir = out_dir;
    return s;
}

run_settings with(run_settings s, std::int64_t run_settings::*field, std::int64_t value) {
    s.*field = value;
    return s;
}

run_settings zero_terminated(run_settings s) {
    s.zero_terminated = true;
    return s;
}

run_settings indexed(run_settings s) {
    s.index = true;
    return s;
}

run_settings with_legend(run_settings s) {
    s.legend = true;
    return s;
}

run_settings sharded(run_settings s, std::int64_t index, std::int64_t count) {
    s.batch = true;
    s.shard_index = index;
    s.shard_count = count;
    return s;
}

struct accepted_case {
    args arguments;
    run_settings expected;
};

const accepted_case accepted_cases[] = {
    {{"rec.wav"}, settings_with("rec.wav")},
    {{"rec.wav", "5", "out"}, settings_with("rec.wav", 5, "out")},
    {{"rec.wav", "5", "out", "-s", "7"},
     with(settings_with("rec.wav", 5, "out"), &run_settings::start, 7)},
    {{"-s", "7", "rec.wav", "5", "out"},
     with(settings_with("rec.wav", 5, "out"), &run_settings::start, 7)},
    // positionals separated by an option are still taken in order
    {{"rec.wav", "-s", "7", "5"}, with(settings_with("rec.wav", 5), &run_settings::start, 7)},
    {{"rec.wav", "-s7"}, with(settings_with("rec.wav"), &run_settings::start, 7)},
    {{"rec.wav", "-s-7"}, with(settings_with("rec.wav"), &run_settings::start, -7)},
    {{"rec.wav", "--start=7"}, with(settings_with("rec.wav"), &run_settings::start, 7)},
    {{"rec.wav", "--st", "7"}, with(settings_with("rec.wav"), &run_settings::start, 7)},
    {{"rec.wav", "--si", "64"}, with(settings_with("rec.wav"), &run_settings::size, 64)},
    {{"rec.wav", "--size", "0"}, with(settings_with("rec.wav"), &run_settings::size, 0)},
    {{"rec.wav", "--num", "4"}, with(settings_with("rec.wav"), &run_settings::number, 4)},
    {{"rec.wav", "-n", "0"}, with(settings_with("rec.wav"), &run_settings::number, 0)},
    {{"rec.wav", "-e", "-1"}, settings_with("rec.wav")},
    {{"rec.wav", "--e=12"}, with(settings_with("rec.wav"), &run_settings::end, 12)},
    {{"rec.wav", "-s", "-5"}, with(settings_with("rec.wav"), &run_settings::start, -5)},
    {{"rec.wav", "0"}, settings_with("rec.wav", 0)},
    {{"rec.wav", "-3"}, settings_with("rec.wav", -3)},
    {{"rec.wav", "+4"}, settings_with("rec.wav", 4)},
    {{"rec.wav", "-s", "1", "-s", "2"}, with(settings_with("rec.wav"), &run_settings::start, 2)},
    {{"rec.wav", "-j", "2"}, with(settings_with("rec.wav"), &run_settings::jobs, 2)},
    {{"rec.wav", "--j=1"}, with(settings_with("rec.wav"), &run_settings::jobs, 1)},
    {{"rec.wav", "-e", "9223372036854775807"},
     with(settings_with("rec.wav"), &run_settings::end, INT64_MAX)},
    {{"rec.wav", "-s", "-9223372036854775808"},
     with(settings_with("rec.wav"), &run_settings::start, INT64_MIN)},
    {{"--", "-odd.wav"}, settings_with("-odd.wav")},
    {{"rec.wav", "-z"}, zero_terminated(settings_with("rec.wav"))},
    {{"-z", "rec.wav", "2"}, zero_terminated(settings_with("rec.wav", 2))},
    {{"rec.wav", "--z"}, zero_terminated(settings_with("rec.wav"))},
    {{"rec.wav", "--zero-terminated"}, zero_terminated(settings_with("rec.wav"))},
    {{"--", "-z"}, settings_with("-z")},
    {{"rec.wav", "-c", "1"}, with(settings_with("rec.wav"), &run_settings::channel, 1)},
    {{"rec.wav", "-c3"}, with(settings_with("rec.wav"), &run_settings::channel, 3)},
    {{"rec.wav", "--channel", "2"}, with(settings_with("rec.wav"), &run_settings::channel, 2)},
    {{"rec.wav", "--ch=4"}, with(settings_with("rec.wav"), &run_settings::channel, 4)},
    {{"rec.wav", "--c", "5"}, with(settings_with("rec.wav"), &run_settings::channel, 5)},
    {{"-"}, settings_with("-")},
    {{"--batch", "list", "--shard", "3/8"}, sharded(settings_with("list"), 3, 8)},
    {{"--batch", "list", "--sh=0/1"}, sharded(settings_with("list"), 0, 1)},
    {{"--shard", "+1/2", "--batch", "list"}, sharded(settings_with("list"), 1, 2)},
    {{"rec.wav", "--index"}, indexed(settings_with("rec.wav"))},
    {{"--i", "rec.wav", "3", "out"}, indexed(settings_with("rec.wav", 3, "out"))},
    {{"rec.wav", "--legend"}, with_legend(settings_with("rec.wav"))},
    {{"rec.wav", "--leg"}, with_legend(settings_with("rec.wav"))},
};

TEST(command_line, accepted_argument_lists_fill_every_field) {
    for (const auto& c : accepted_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const command_line parsed = parse_command_line(c.arguments);
        EXPECT_FALSE(parsed.help_requested);
        const run_settings& s = parsed.settings;
        EXPECT_EQ(s.wav_filename, c.expected.wav_filename);
        EXPECT_EQ(s.step_seconds, c.expected.step_seconds);
        EXPECT_EQ(s.out_dir, c.expected.out_dir);
        EXPECT_EQ(s.start, c.expected.start);
        EXPECT_EQ(s.end, c.expected.end);
        EXPECT_EQ(s.number, c.expected.number);
        EXPECT_EQ(s.size, c.expected.size);
        EXPECT_EQ(s.jobs, c.expected.jobs);
        EXPECT_EQ(s.zero_terminated, c.expected.zero_terminated);
        EXPECT_EQ(s.channel, c.expected.channel);
        EXPECT_EQ(s.batch, c.expected.batch);
        EXPECT_EQ(s.shard_index, c.expected.shard_index);
        EXPECT_EQ(s.shard_count, c.expected.shard_count);
        EXPECT_EQ(s.index, c.expected.index);
        EXPECT_EQ(s.legend, c.expected.legend);
    }
}

TEST(command_line, picture_styles_are_read_into_typed_settings) {
    const struct {
        args arguments;
        colour_map colours;
        level_scale levels;
        bool full_scale;
    } cases[] = {
        {{"rec.wav"}, colour_map::jet, level_scale{}, false},
        {{"rec.wav", "--colormap", "gray"}, colour_map::gray, level_scale{}, false},
        {{"rec.wav", "--colormap=grey"}, colour_map::gray, level_scale{}, false},
        {{"rec.wav", "--col", "viridis"}, colour_map::viridis, level_scale{}, false},
        {{"rec.wav", "--colormap", "turbo", "--colormap", "cividis"},
         colour_map::cividis,
         level_scale{},
         false},
        {{"rec.wav", "--levels", "-80:0"}, colour_map::jet, decibel_scale(-80, 0), false},
        {{"rec.wav", "--levels=-120.5:+3.25"}, colour_map::jet, decibel_scale(-120.5, 3.25), false},
        {{"rec.wav", "--lev", "top:80"}, colour_map::jet, below_top(80), false},
        {{"rec.wav", "--levels", "top:0.5", "--full-scale"}, colour_map::jet, below_top(0.5), true},
        {{"--full", "rec.wav", "--colormap", "magma"}, colour_map::magma, level_scale{}, true},
        // An abbreviation keeps the option it named before these came.
        {{"rec.wav", "--c", "2"}, colour_map::jet, level_scale{}, false},
        {{"rec.wav", "--le", "top:80"}, colour_map::jet, below_top(80), false},
        {{"rec.wav", "--l", "top:80"}, colour_map::jet, below_top(80), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const run_settings s = parse_command_line(c.arguments).settings;
        EXPECT_EQ(s.colormap, c.colours);
        EXPECT_TRUE(s.levels == c.levels);
        EXPECT_EQ(s.full_scale, c.full_scale);
    }
}

TEST(command_line, help_wins_over_everything_else) {
    const args help_cases[] = {
        {"-h"},
        {"--help"},
        {"--he"},
        {"--h"},
        {"rec.wav", "-h"},
        {"--bogus", "-h"},
        {"-s", "-h"},
        {"rec.wav", "abc", "-h"},
        {"-h", "a", "b", "c", "d"},
    };
    for (const auto& arguments : help_cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_TRUE(parse_command_line(arguments).help_requested);
    }
    const args version_cases[] = {
        {"--version"},       {"--v"}, {"--vers"}, {"rec.wav", "--bogus", "--version"},
        {"--version", "-h"}, // the first one given is answered
    };
    for (const auto& arguments : version_cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const command_line parsed = parse_command_line(arguments);
        EXPECT_TRUE(parsed.version_requested);
        EXPECT_FALSE(parsed.help_requested);
    }
    EXPECT_TRUE(parse_command_line({"-h", "--version"}).help_requested);
    EXPECT_EQ(version_text(), "sonoslice " SONOSLICE_EXPECTED_VERSION "\n");
}

struct refused_case {
    args arguments;
    std::string message_part; // names the offending argument
};

const refused_case refused_cases[] = {
    {{}, "wav_filename"},
    {{"-s", "4"}, "wav_filename"},
    {{"rec.wav", "out"}, "'out'"},
    {{"rec.wav", "2.5"}, "'2.5'"},
    {{"rec.wav", "-2.5"}, "'-2.5'"},
    {{"rec.wav", "3", "out", "extra"}, "extra"},
    {{"rec.wav", "--s", "4"}, "--s"},
    {{"rec.wav", "--bogus"}, "--bogus"},
    {{"rec.wav", "-x"}, "-x"},
    {{"rec.wav", "-s"}, "-s/--start"},
    {{"rec.wav", "-s", "--end", "4"}, "-s/--start"},
    {{"rec.wav", "--size"}, "--size"},
    {{"rec.wav", "-n", "abc"}, "'abc'"},
    {{"rec.wav", "--start="}, "''"},
    {{"rec.wav", "-s", "9223372036854775808"}, "out of range"},
    {{"rec.wav", "-e", "-9223372036854775809"}, "out of range"},
    {{"rec.wav", "99999999999999999999"}, "out of range"},
    {{"rec.wav", "-j", "0"}, "-j/--jobs"},
    {{"rec.wav", "--jobs=-2"}, "-j/--jobs"},
    {{"rec.wav", "--help=yes"}, "--help=yes"},
    {{"rec.wav", "-s", " 4"}, "' 4'"},
    {{"rec.wav", "-zj2"}, "-z/--zero-terminated: takes no value"},
    {{"rec.wav", "--zero-terminated=1"}, "-z/--zero-terminated: takes no value"},
    {{"rec.wav", "--index=yes"}, "--index: takes no value"},
    {{"rec.wav", "--version=1"}, "--version: takes no value"},
    {{"rec.wav", "-c"}, "-c/--channel: expected one argument"},
    {{"rec.wav", "--channel", "left"}, "'left'"},
    {{"rec.wav", "--colormap", "rainbow"},
     "--colormap: unknown colour map 'rainbow' (known: jet, gray, grey, viridis, magma, inferno, "
     "plasma, cividis, turbo)"},
    {{"rec.wav", "--colormap", "JET"}, "unknown colour map 'JET'"},
    {{"rec.wav", "--colormap"}, "--colormap: expected one argument"},
    {{"rec.wav", "--levels", "0:-80"}, "--levels: LOW must be below HIGH, got '0:-80'"},
    {{"rec.wav", "--levels", "-80:-80"}, "LOW must be below HIGH, got '-80:-80'"},
    {{"rec.wav", "--levels", "top:0"}, "--levels: RANGE must be above 0 and at most 2000 dB"},
    {{"rec.wav", "--levels", "top:-10"}, "RANGE must be above 0"},
    {{"rec.wav", "--levels", "-2000:0"}, "must lie between -1000 and 1000 dB, got '-2000:0'"},
    {{"rec.wav", "--levels", "80"}, "--levels: expected LOW:HIGH or top:RANGE in decibels"},
    {{"rec.wav", "--levels", "top:"}, "got 'top:'"},
    {{"rec.wav", "--levels", "-80:"}, "got '-80:'"},
    {{"rec.wav", "--levels", ":0"}, "got ':0'"},
    {{"rec.wav", "--levels", "-80:0:5"}, "got '-80:0:5'"},
    {{"rec.wav", "--levels", "low:high"}, "got 'low:high'"},
    {{"rec.wav", "--levels", "nan:0"}, "got 'nan:0'"},
    {{"rec.wav", "--levels", "top:inf"}, "got 'top:inf'"},
    {{"rec.wav", "--levels", "1e2:200"}, "got '1e2:200'"},
    {{"rec.wav", "--full-scale=yes"}, "--full-scale: takes no value"},
    {{"--batch", "list", "--shard", "4/4"},
     "--shard: I and N must be whole numbers with 0 <= I < N: '4/4'"},
    {{"--batch", "list", "--shard", "0/0"}, "with 0 <= I < N: '0/0'"},
    {{"--batch", "list", "--shard", "-1/4"}, "with 0 <= I < N: '-1/4'"},
    {{"--batch", "list", "--shard", "1"}, "--shard: expected I/N, as 0/4: '1'"},
    {{"--batch", "list", "--shard", "1/x"}, "--shard: not a whole number: 'x'"},
    {{"--batch", "list", "--shard", "/4"}, "--shard: not a whole number: ''"},
    {{"--batch", "list", "--shard", "1/4/2"}, "--shard: not a whole number: '4/2'"},
    {{"--batch", "list", "--shard", "1/99999999999999999999"},
     "--shard: whole number out of range"},
    {{"--batch", "list", "--shard"}, "--shard: expected one argument"},
    {{"rec.wav", "--shard", "0/2"}, "--shard: only with --batch"},
};

TEST(command_line, refused_argument_lists_name_the_offending_argument) {
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        try {
            parse_command_line(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(command_line, help_lists_every_element_in_order) {
    const std::string help = help_text("prog");
    const std::string in_order[] = {
        "usage: prog [-h] [--version] [-s START] [-e END] [-n NUMBER] [--size SIZE] "
        "[-c CHANNEL] [-j JOBS] [--colormap NAME] [--levels LOW:HIGH|top:RANGE] [--segment L] "
        "[--overlap O] [--min-frequency HZ] [--max-frequency HZ] [--frequency-scale SCALE] "
        "[--bands N] [--format FORMAT] [-z] [--batch] [-k] [--full-scale] [--index] [--legend] "
        "[--shard I/N] wav_filename [step_seconds] [out_dir]\n",
        "create spectrogram images from a WAV file",
        "wav_filename",
        "WAV filename",
        "step_seconds",
        "number of seconds per image",
        "out_dir",
        "directory name for output images",
        "-h, --help",
        "show this help message and exit",
        "--version",
        "show program's version number and exit",
        "--start",
        "start second",
        "--end",
        "end second",
        "--number",
        "maximum number of created images",
        "--size",
        "image size",
        "-c CHANNEL, --channel CHANNEL",
        "channel to picture (0 is the first)",
        "--jobs",
        "number of pictures made at once",
        "--colormap NAME",
        "jet (default), gray",
        "\n                              viridis, magma, inferno, plasma, cividis, turbo\n",
        "--levels LOW:HIGH|top:RANGE",
        "top:RANGE",
        "--segment L",
        "--overlap O",
        "--min-frequency HZ",
        "--max-frequency HZ",
        "--frequency-scale SCALE",
        "linear (default), mel or log",
        "--bands N",
        "--format FORMAT",
        "npy arrays of\n",
        "the colour options do\n",
        "-z, --zero-terminated",
        "end listed paths and batch entries with NUL, not newline",
        "--batch",
        "wav_filename lists recordings",
        "-k, --skip-existing",
        "list a picture whose file exists without making it again",
        "--full-scale",
        "full scale",
        "--index",
        "write index.html",
        "--legend",
        "a title and a colour bar (pictures only)",
        "--shard I/N",
        "with --batch: only the entries at positions I, I+N,",
    };
    std::size_t position = 0;
    for (const auto& element : in_order) {
        const std::size_t found = help.find(element, position);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << element << "\n"
                                            << help;
        position = found + element.size();
    }
    EXPECT_EQ(help.rfind(usage_line("prog"), 0), 0u);
}

} // namespace
