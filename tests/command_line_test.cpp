/*
 * Argument lists go through parse_command_line, and the settings it returns, or the text of the
 * usage_error it throws, are compared with what a table row states. The first helpers build
 * expected settings from a default object by changing what the row is about, so a row also pins
 * the defaults it leaves alone. Further tests measure the layout of the help and usage text at
 * several widths, the choice of terminal width and the names suggested for a misspelt option. The
 * last ones parse an options file together with the command line, where later options override
 * earlier ones and presets can be replaced or undone. Tables are constant and cases are parsed
 * afresh, so no case depends on one before it.
 */
#include "command_line.hpp"
#include "ignored_options.hpp"
#include "level_scales.hpp"
#include "option_suggestion.hpp"
#include "options_file.hpp"
#include "terminal_width.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using args = std::vector<std::string>;

// Expected settings for a list with positionals alone. Fields not set here keep the defaults of
// run_settings, so a comparison against the result also checks that the parser left them
// untouched. The default of 3 is itself an expectation: the row {"rec.wav"} passes only if a
// missing step is read as 3 seconds.
run_settings settings_with(const std::string& wav, std::int64_t step = 3,
                           const std::string& out_dir = "") {
    run_settings s;
    s.wav_filename = wav;
    s.step_seconds = step;
    s.out_dir = out_dir;
    return s;
}

// The pointer to member lets one helper set whichever std::int64_t field a row names. The settings
// come in and go out by value, so calls can be nested around settings_with without changing a
// shared object. Switches are bool and do not fit this signature, hence the separate helpers
// below.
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

// Sets batch along with the two shard numbers, because a shard without --batch is refused. The
// name of the list lands in wav_filename like a recording's: "--batch list --shard 3/8" is
// expected as sharded(settings_with("list"), 3, 8).
run_settings sharded(run_settings s, std::int64_t index, std::int64_t count) {
    s.batch = true;
    s.shard_index = index;
    s.shard_count = count;
    return s;
}

// One argument list that must parse, with the complete settings it must give; the program's own
// name is not part of the arguments.
struct accepted_case {
    args arguments;
    run_settings expected;
};

// Several rows sit on an edge. "--st" still means --start although --stored-scale begins the same
// way, and "-s-7" and a bare "-3" are numbers, not unknown options. Repeating an option keeps the
// last value, so "-s 1 -s 2" starts at 2. After "--" even "-z" is a file name. The two 64-bit
// extremes are accepted here, and one step beyond either is in refused_cases. "-e -1" equals the
// plain settings, which makes -1 the default end.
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

// Fields are compared one by one so that a failure names the field that differs. A field added to
// run_settings is not covered until it gets a line here; colours, levels and the analysis settings
// are compared in the tests that follow.
TEST(command_line, accepted_argument_lists_fill_every_field) {
    for (const auto& c : accepted_cases) {
        // Adds the argument list to any failure reported in this pass of the loop, since the line
        // number of the check is the same for all rows.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const command_line parsed = parse_command_line(c.arguments);
        EXPECT_FALSE(parsed.help_requested);
        // A reference into parsed, which has to stay a named object for as long as s is used.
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
    // level_scale{} in a row means no scale was chosen. The rows cover both spellings, gray and
    // grey, giving one enumerator, the last of two --colormap options winning, and "-80:0" being
    // taken as the value of --levels in spite of its leading minus. "-120.5:+3.25" shows that
    // fractions and a plus sign are read too.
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
        // A library's preset takes samples on the library's own scale; a
        // later option takes the stored scale back, an earlier one does not.
        {{"rec.wav", "--like", "torchaudio"}, colour_map::jet, level_scale{}, true},
        {{"rec.wav", "--like", "librosa", "--stored-scale"}, colour_map::jet, level_scale{}, false},
        {{"rec.wav", "--stored-scale", "--like", "librosa"}, colour_map::jet, level_scale{}, true},
        {{"rec.wav", "--full-scale", "--sto"}, colour_map::jet, level_scale{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const run_settings s = parse_command_line(c.arguments).settings;
        EXPECT_EQ(s.colormap, c.colours);
        // On failure this says only that the scales differ, not what they are; the trace above
        // supplies the arguments to look at.
        EXPECT_TRUE(s.levels == c.levels);
        EXPECT_EQ(s.full_scale, c.full_scale);
    }
}

// The analysis the argument list asks for, field by field.
struct analysis_case {
    args arguments;
    // Function and parameter together. Windows without a parameter are expected with 0.0. Tukey
    // has two defaults: 0.25 when no window is named, and 0.5 when "--window=tukey" names it
    // without a value.
    taper_shape taper;
    detrend_kind detrend;
    spectrum_scaling scaling;
    centring centre;
    // Not optional, unlike the next two: the test fills in default_segment before comparing, so
    // rows without --segment state 256.
    std::int64_t segment;
    // Empty unless --overlap was given. The parser is expected to leave it unset rather than store
    // a derived number, and the same holds for the hop, so later code can tell a choice from a
    // default.
    std::optional<std::int64_t> overlap;
    // Set by --hop or by a library's preset, as 200 for torchaudio and 512 for librosa. An
    // --overlap after the preset empties it again.
    std::optional<std::int64_t> hop;
    frequency_scale axis_scale;
    mel_formula mel;
    mel_norm norm;
};

// Short names that keep the rows below readable. They hide the enum they come from, so a row has
// to be read by its column.
constexpr auto tukey = window_function::tukey;
constexpr auto hann = window_function::hann;
constexpr auto constant = detrend_kind::constant;
constexpr auto density = spectrum_scaling::density;
constexpr auto linear = frequency_scale::linear;
constexpr auto mel = frequency_scale::mel;
constexpr auto slaney = mel_formula::slaney;
constexpr auto htk = mel_formula::htk;
// Named apart from the constant slaney above: the mel formula and the mel norm are different enums
// that each have an enumerator called slaney.
constexpr auto area = mel_norm::slaney;
constexpr auto no_norm = mel_norm::none;
// Used in the overlap column as well as in the hop column.
constexpr auto no_hop = std::nullopt;

// Values are matched to the fields of analysis_case by position. Overlap and hop are neighbours of
// the same type, so swapping them in a row still compiles and shows up only as a failing test. In
// the row with torchaudio in the middle, the preset first replaces segment 64 and the slaney
// formula with 400 and htk; then "--segment 800 --overlap 300" replaces the 400 and drops the hop,
// leaving 800, 300, no hop and htk.
const analysis_case analysis_cases[] = {
    {{"rec.wav"},
     {tukey, 0.25},
     constant,
     density,
     centring::none,
     256,
     no_hop,
     no_hop,
     linear,
     slaney,
     area},
    {{"rec.wav", "--window", "tukey:0.1", "--window", "kaiser:8.6"},
     {window_function::kaiser, 8.6},
     constant,
     density,
     centring::none,
     256,
     no_hop,
     no_hop,
     linear,
     slaney,
     area},
    {{"rec.wav", "--window=tukey"},
     {tukey, 0.5},
     constant,
     density,
     centring::none,
     256,
     no_hop,
     no_hop,
     linear,
     slaney,
     area},
    {{"rec.wav", "--w", "tukey:1"},
     {tukey, 1.0},
     constant,
     density,
     centring::none,
     256,
     no_hop,
     no_hop,
     linear,
     slaney,
     area},
    {{"rec.wav", "--window", "blackmanharris", "--detrend", "linear", "--scaling", "spectrum"},
     {window_function::blackmanharris, 0.0},
     detrend_kind::linear,
     spectrum_scaling::spectrum,
     centring::none,
     256,
     no_hop,
     no_hop,
     linear,
     slaney,
     area},
    {{"rec.wav", "--d", "none", "--sc", "none", "--ce", "constant", "--hop", "64"},
     {tukey, 0.25},
     detrend_kind::none,
     spectrum_scaling::none,
     centring::constant,
     256,
     no_hop,
     64,
     linear,
     slaney,
     area},
    // A hop of a whole segment: segments that abut, none shared.
    {{"rec.wav", "--segment", "128", "--hop", "128"},
     {tukey, 0.25},
     constant,
     density,
     centring::none,
     128,
     no_hop,
     128,
     linear,
     slaney,
     area},
    // --hop and --overlap may both be given where they agree.
    {{"rec.wav", "--segment", "100", "--hop", "75", "--overlap", "25"},
     {tukey, 0.25},
     constant,
     density,
     centring::none,
     100,
     25,
     75,
     linear,
     slaney,
     area},
    {{"rec.wav", "--frequency-scale", "mel", "--mel-formula", "htk", "--mel-norm", "none"},
     {tukey, 0.25},
     constant,
     density,
     centring::none,
     256,
     no_hop,
     no_hop,
     mel,
     htk,
     no_norm},
    {{"rec.wav", "--like", "torchaudio"},
     {hann, 0.0},
     detrend_kind::none,
     spectrum_scaling::none,
     centring::reflect,
     400,
     no_hop,
     200,
     mel,
     htk,
     no_norm},
    {{"rec.wav", "--like", "librosa"},
     {hann, 0.0},
     detrend_kind::none,
     spectrum_scaling::none,
     centring::constant,
     2048,
     no_hop,
     512,
     mel,
     slaney,
     area},
    // The preset replaces what came before it; what comes after it wins,
    // an overlap included, which replaces the preset's hop.
    {{"rec.wav", "--segment", "64", "--mel-formula", "slaney", "--overlap", "8", "--like",
      "torchaudio", "--segment", "800", "--overlap", "300", "--window", "hamming"},
     {window_function::hamming, 0.0},
     detrend_kind::none,
     spectrum_scaling::none,
     centring::reflect,
     800,
     300,
     no_hop,
     mel,
     htk,
     no_norm},
    {{"rec.wav", "--like", "librosa", "--hop", "256", "--center", "none", "--mel-norm", "none"},
     {hann, 0.0},
     detrend_kind::none,
     spectrum_scaling::none,
     centring::none,
     2048,
     no_hop,
     256,
     mel,
     slaney,
     no_norm},
};

TEST(command_line, analysis_options_are_read_into_typed_settings) {
    for (const auto& c : analysis_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const run_settings s = parse_command_line(c.arguments).settings;
        EXPECT_EQ(s.estimator.taper.function, c.taper.function);
        // An exact comparison of doubles: the text 8.6 has to be read as the very value that the
        // literal 8.6 has in the table.
        EXPECT_EQ(s.estimator.taper.parameter, c.taper.parameter);
        EXPECT_EQ(s.estimator.detrend, c.detrend);
        EXPECT_EQ(s.estimator.scaling, c.scaling);
        EXPECT_EQ(s.estimator.centre, c.centre);
        // The optional stays empty when no segment is given, so the default is put in at this
        // point. Rows that expect 256 therefore also pin the value of default_segment.
        EXPECT_EQ(s.segment.value_or(default_segment), c.segment);
        EXPECT_EQ(s.overlap, c.overlap);
        EXPECT_EQ(s.hop, c.hop);
        EXPECT_EQ(s.axis_scale, c.axis_scale);
        EXPECT_EQ(s.mel, c.mel);
        EXPECT_EQ(s.mel_bank_norm, c.norm);
    }
    // Abbreviations keep the options they named before these came.
    EXPECT_TRUE(parse_command_line({"rec.wav", "--l", "top:60"}).settings.levels == below_top(60));
    // --colormap and --center also begin with --c, yet the short form has to go on meaning
    // --channel, or existing scripts would change their meaning without an error.
    EXPECT_EQ(parse_command_line({"rec.wav", "--c", "1"}).settings.channel, 1);
}

TEST(command_line, help_wins_over_everything_else) {
    // Mistakes stand before -h in several lists: an unknown option, a missing value, a step that
    // is not a number. None may be thrown before the rest of the list has been searched for a
    // request for help. In "-s -h" the second argument is a request, not the value of -s.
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
    // Asking for the version passes over mistakes in the same way. When both are asked for, the
    // order decides, so "--version -h" must leave help_requested false; the check after the loop
    // tries the opposite order.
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
    // The macro is joined to its neighbours as adjacent string literals, so the build has to
    // define it as a quoted string, not as a bare number.
    EXPECT_EQ(version_text(), "sonoslice " SONOSLICE_EXPECTED_VERSION "\n");
}

// One argument list that must be refused, with a piece of the message that must come with it.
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
    {{"rec.wav", "--window", "hanning"}, "--window: must be one of tukey, hann, hamming"},
    {{"rec.wav", "--window", "kaiser"}, "--window: kaiser needs its beta"},
    {{"rec.wav", "--window", "kaiser:"},
     "--window: kaiser's BETA must be a decimal number from 0 to 700, as 8.6 (no exponent)"},
    {{"rec.wav", "--window", "kaiser:-1"}, "kaiser's BETA must be a decimal number from 0 to 700"},
    {{"rec.wav", "--window", "kaiser:8.6e1"},
     "kaiser's BETA must be a decimal number from 0 to 700, as 8.6 (no exponent): "
     "'kaiser:8.6e1'"},
    {{"rec.wav", "--window", "kaiser:701"}, "'kaiser:701'"},
    {{"rec.wav", "--window", "tukey:1.5"},
     "--window: tukey's ALPHA must be a decimal number from 0 to 1, as 0.25 (no exponent)"},
    {{"rec.wav", "--window", "tukey:-0.1"}, "'tukey:-0.1'"},
    {{"rec.wav", "--window", "tukey:nan"}, "'tukey:nan'"},
    {{"rec.wav", "--window", "hann:2"}, "--window: the hann window takes no parameter"},
    {{"rec.wav", "--window", ""}, "--window: must be one of"},
    {{"rec.wav", "--window"}, "--window: expected one argument"},
    {{"rec.wav", "--detrend", "quadratic"}, "--detrend: must be one of constant, linear, none"},
    {{"rec.wav", "--scaling", "psd"}, "--scaling: must be one of density, spectrum, none"},
    {{"rec.wav", "--center", "true"}, "--center: must be one of none, reflect, constant"},
    {{"rec.wav", "--hop", "0"}, "--hop: must be between 1 and 2147483647: '0'"},
    {{"rec.wav", "--hop", "x"}, "--hop: not a whole number"},
    {{"rec.wav", "--hop", "300"}, "--hop: must be at most the segment length 256: '300'"},
    {{"rec.wav", "--hop", "300", "--frequency-scale", "mel"},
     "'300' (a mel axis left to its defaults takes longer segments only once it knows the "
     "recording: give --segment with a longer hop)"},
    {{"rec.wav", "--hop", "100", "--overlap", "100"},
     "--hop: 100 disagrees with --overlap 100: segments of 256 samples overlapping by 100 are "
     "156 apart"},
    {{"rec.wav", "--like", "librosa", "--segment", "256"},
     "--hop: must be at most the segment length 256: '512' (from --like librosa)"},
    {{"rec.wav", "--mel-formula", "Slaney"}, "--mel-formula: must be one of slaney, htk"},
    {{"rec.wav", "--mel-norm", "area"}, "--mel-norm: must be one of slaney, none"},
    {{"rec.wav", "--like", "scipy"},
     "--like: must be one of torchaudio, librosa, viewing, none: 'scipy'"},
    {{"rec.wav", "--me", "htk"},
     "ambiguous option: --me could match --mel-formula, --mel-norm, --metadata"},
    {{"rec.wav", "--metadata=1"}, "--metadata: takes no value"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "0.98:2:0.5"},
     "--pcen-parameters: expected GAIN:BIAS:POWER:TIME[:EPS], finite decimal numbers, as "
     "0.98:2:0.5:0.4, got '0.98:2:0.5'"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "0.98:2:0.5:0.4:1e-6:1"}, "got '0.98:2:0.5:0.4:"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "0.98:2:nan:0.4"}, "finite decimal numbers"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "0.98:inf:0.5:0.4"}, "finite decimal numbers"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "0.98:2:0.5:1e999"}, "finite decimal numbers"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "-0.1:2:0.5:0.4"}, "GAIN must be at least 0"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "1:-2:0.5:0.4"}, "BIAS must be at least 0"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "1:2:-0.5:0.4"}, "POWER must be at least 0"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "1:2:0.5:0"}, "TIME must be above 0"},
    {{"rec.wav", "--pcen", "--pcen-parameters", "1:2:0.5:0.4:0"}, "EPS must be above 0"},
    {{"rec.wav", "--pcen", "--pcen-lead-in", "-1"},
     "--pcen-lead-in: must be a number of seconds from 0 to 86400, got '-1'"},
    {{"rec.wav", "--pcen", "--pcen-lead-in", "nan"}, "--pcen-lead-in: must be a number"},
    {{"rec.wav", "--pcen-parameters", "1:2:0.5:0.4"},
     "--pcen-parameters: only --pcen has parameters: add --pcen"},
    {{"rec.wav", "--pcen-lead-in", "3"}, "--pcen-lead-in: only --pcen has parameters"},
    {{"rec.wav", "--pcen", "--levels", "top:60"},
     "--levels: top:RANGE is decibels below a picture's peak, and --pcen's values are not "
     "decibels: give LOW:HIGH of its values"},
    {{"rec.wav", "6", "--pcen", "--long-term", "2"},
     "a long-term run's columns are statistics of spectra, not normalised: leave out --pcen"},
    {{"rec.wav", "--background", "mode"},
     "--background: expected median, mean or pNN (a percentile from 0 to 100, as p10): 'mode'"},
    {{"rec.wav", "--background", "p100.5"},
     "--background: a percentile must be from 0 to 100: 'p100.5'"},
    {{"rec.wav", "--background", "p-1"}, "a percentile must be from 0 to 100: 'p-1'"},
    {{"rec.wav", "--background", "pnan"}, "expected median, mean or pNN"},
    {{"rec.wav", "--background", "p"}, "expected median, mean or pNN"},
    {{"rec.wav", "--background", "min"}, "expected median, mean or pNN"},
    {{"rec.wav", "--background", "median", "--pcen"},
     "--background: --pcen already removes each band's slowly varying level, and its values are "
     "not decibels, so a background in dB has no meaning there: leave out one of them"},
    {{"rec.wav", "--background", "mean", "--levels", "top:60"},
     "--levels: --background's pictures are dB above each row's background, which starts at 0: "
     "give LOW:HIGH of those, as 0:40"},
    {{"rec.wav", "6", "--background", "median", "--long-term", "2"},
     "a long-term run's columns are statistics of spectra already: leave out --background"},
};

TEST(command_line, background_names_its_statistic) {
    const struct {
        const char* given;
        background_statistic statistic;
        // The median and mean rows expect 50 here too, so the field has a definite value even when
        // the statistic does not come from a pNN argument.
        double percentile;
    } cases[] = {
        {"median", background_statistic::median, 50.0},
        {"mean", background_statistic::mean, 50.0},
        {"p10", background_statistic::percentile, 10.0},
        {"p2.5", background_statistic::percentile, 2.5},
        {"p0", background_statistic::percentile, 0.0},
        {"p100", background_statistic::percentile, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const run_settings s = parse_command_line({"rec.wav", "--background", c.given}).settings;
        // ASSERT rather than EXPECT, because the next check dereferences the optional and must not
        // run when it is empty.
        ASSERT_TRUE(s.background);
        EXPECT_EQ(*s.background, c.statistic);
        EXPECT_EQ(s.background_percentile, c.percentile);
    }
    // With no --background the optional has to stay empty: there is no default statistic that
    // would switch the subtraction on.
    EXPECT_FALSE(parse_command_line({"rec.wav"}).settings.background);
}

TEST(command_line, pcen_parameters_are_read_whole_with_librosa_defaults) {
    const run_settings plain = parse_command_line({"rec.wav", "--pcen"}).settings;
    EXPECT_TRUE(plain.pcen);
    // Compares with a value-initialised object, so the defaults are defined in pcen_parameters
    // alone and not repeated here.
    EXPECT_TRUE(plain.normalisation == pcen_parameters{});
    EXPECT_FALSE(plain.pcen_lead_in);
    // Bias and power are given as 0, the lowest values accepted for them. Time and eps have to be
    // above 0, and refused_cases tries 0 for both.
    const run_settings given = parse_command_line({"rec.wav", "--pcen", "--pcen-parameters",
                                                   "0.5:0:0:1.5:1e-3", "--pcen-lead-in", "2.5"})
                                   .settings;
    // The extra parentheses are needed: without them the preprocessor would split the macro's
    // argument at the commas inside the braces. The values stand in the order of the option's
    // text, GAIN, BIAS, POWER, TIME, EPS.
    EXPECT_TRUE(given.normalisation == (pcen_parameters{0.5, 0.0, 0.0, 1.5, 1e-3}));
    // Comparing an optional with a number also fails when the optional is empty, so no separate
    // check that it was set is needed.
    EXPECT_EQ(given.pcen_lead_in, 2.5);
    // Four numbers are enough: EPS may be left out and is then 1e-6. Three numbers or six are
    // refused.
    EXPECT_TRUE(parse_command_line({"rec.wav", "--pcen", "--pcen-parameters", "1:2:0.5:0.4"})
                    .settings.normalisation == (pcen_parameters{1.0, 2.0, 0.5, 0.4, 1e-6}));
}

TEST(command_line, refused_argument_lists_name_the_offending_argument) {
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        try {
            parse_command_line(c.arguments);
            // Reached when nothing was thrown. It records the failure without ending the test, so
            // the remaining rows still run. An exception of another type is not caught here and
            // fails the test as a whole.
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            // A search for a part of the message, so a row may hold just the fragment that
            // matters. The whole message is printed when the part is not in it.
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// Splits at line breaks and keeps empty lines, which the help test needs to see where a section
// ends. A final break adds no empty line: for "ab\n" the first pass takes "ab" and sets start to
// 3, which equals the size, and the loop ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further break find returns npos, the largest std::size_t, and the minimum
        // turns that into the end of the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs of blanks and line breaks as one blank: what a reader sees of the
// words, however they are filled.
std::string collapsed(const std::string& text) {
    std::string result;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank) {
            result += c;
        } else if (!result.empty() && result.back() != ' ') {
            // The first blank of a run is kept and the others are dropped. Blanks before the first
            // word vanish because the result is still empty, while a final line break stays as one
            // blank: "  a \n  b\n" becomes "a b ".
            result += ' ';
        }
    }
    return result;
}

std::string upper(std::string text) {
    for (auto& c : text) {
        // std::toupper is undefined for negative values other than EOF, and plain char may be
        // signed, so the character goes through unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Each element present in `text`, whole and in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& in_order) {
    // The search resumes after the end of the last match, so an element cannot be found inside one
    // already used, and a text listed twice has to occur twice.
    std::size_t position = 0;
    for (const auto& element : in_order) {
        const std::size_t found = text.find(element, position);
        // A failed ASSERT leaves this helper but not the test that called it. Stopping matters
        // because found would be npos, and adding a length to it would wrap round to a small
        // position.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << element << "\n"
                                            << text;
        position = found + element.size();
    }
}

// Widths at which lines are measured. The test of the words also uses 1 and 20 columns, where the
// layout cannot be held and just the order of the words is checked.
constexpr std::size_t help_widths[] = {60, 80, 200};

TEST(command_line, help_keeps_every_text_in_order_at_any_width) {
    // The texts the program's help has always had, then every option's
    // names and help as the tables give them, and the closing note.
    const std::vector<std::string> fixed_texts = {
        "usage: prog [-h] [--version] [-s START] [-e END] [-n NUMBER] [--size SIZE]",
        "wav_filename [step_seconds] [out_dir]",
        "create spectrogram images from a WAV file",
        "positional arguments:",
        "wav_filename WAV filename",
        "step_seconds number of seconds per image",
        "out_dir directory name for output images",
        "options:",
        "-h, --help show this help message and exit",
        "--version show program's version number and exit",
        "-s START, --start START start second",
        "-e END, --end END end second",
        "-n NUMBER, --number NUMBER maximum number of created images",
        "--size SIZE image size",
        "-c CHANNEL, --channel CHANNEL channel to picture (0 is the first)",
    };
    // Built from the same tables the parser's options come from, so a new option is expected in
    // the help without a change here. The expected order is value options, text options, switches,
    // then the text options marked after_switches, and the closing note.
    std::vector<std::string> option_texts;
    for (const auto& option : value_options()) {
        // These options are expected with their own long name in capitals as placeholder, as in
        // "--size SIZE"; text options carry a placeholder of their own.
        option_texts.push_back("--" + std::string(option.long_name) + " " +
                               upper(option.long_name) + " " + collapsed(option.help));
    }
    std::vector<std::string> after_switches;
    // Both branches of the conditional are the vectors themselves, so push_back adds to the chosen
    // one and not to a copy. The held-back entries are appended once the switches have been added.
    for (const auto& option : text_options()) {
        (option.after_switches ? after_switches : option_texts)
            .push_back("--" + std::string(option.long_name) + " " + option.placeholder + " " +
                       collapsed(option.help));
    }
    for (const auto& option : flag_options()) {
        option_texts.push_back("--" + std::string(option.long_name) + " " + collapsed(option.help));
    }
    option_texts.insert(option_texts.end(), after_switches.begin(), after_switches.end());
    option_texts.push_back("wav_filename is a WAV, FLAC, AIFF, Wave64, CAF, MP3, Ogg Vorbis or "
                           "Opus recording, - for standard input, or with --batch a list of "
                           "recordings");
    option_texts.push_back("man sonoslice");
    option_texts.push_back("man -l doc/sonoslice.1");
    for (const std::size_t width :
         {std::size_t{1}, std::size_t{20}, std::size_t{60}, std::size_t{80}, std::size_t{200}}) {
        SCOPED_TRACE(width);
        const std::string help = help_text("prog", width);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // help begins with exactly the usage text for the same name and width.
        EXPECT_EQ(help.rfind(usage_text("prog", width), 0), 0u);
        const std::string words = collapsed(help);
        // The two lists are looked up separately, each from the start of the help, because an
        // option may be in both and is printed once.
        expect_in_order(words, fixed_texts);
        expect_in_order(words, option_texts);
        EXPECT_EQ(words.find("\n"), std::string::npos);
    }
}

TEST(command_line, help_lines_fit_the_width) {
    for (const std::size_t width : help_widths) {
        SCOPED_TRACE(width);
        for (const auto& line : lines_of(help_text("prog", width))) {
            // Compares bytes with columns, which agree as long as the help text is plain ASCII.
            EXPECT_LE(line.size(), width) << line;
        }
    }
}

TEST(command_line, help_texts_start_in_one_column_below_names_too_long_for_it) {
    for (const std::size_t width : help_widths) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = lines_of(help_text("prog", width));
        const std::size_t column = 30;
        // True between a section's heading and the next empty line. The usage, the description and
        // the closing note lie outside such sections and follow other layout rules, so they are
        // skipped.
        bool in_rows = false;
        bool help_due = false; // names stood alone: their help starts on the next line
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line == "positional arguments:" || line == "options:") {
                in_rows = true;
                continue;
            }
            if (line.empty()) {
                in_rows = false;
                continue;
            }
            if (!in_rows) {
                continue;
            }
            SCOPED_TRACE(line);
            // Thirty blanks at the front mark a line of help text; any other line in a section has
            // to start with names. A line shorter than the column compares as unequal and is
            // treated as names.
            if (line.compare(0, column, std::string(column, ' ')) == 0) {
                EXPECT_NE(line[column], ' '); // a help line, in the column
                // The line before it was filled: this one's first word did
                // not fit there (two columns are left free, as argparse
                // leaves them).
                const std::string& before = lines[i - 1];
                if (!help_due) {
                    // Proves that lines are filled: the previous line, one blank and this line's
                    // first word must go beyond width - 2. At width 80 a previous line of 74 and a
                    // word of 4 make 79, more than 78, so the break was needed; a word of 3 would
                    // have fitted and fails. The minimum covers a line that holds a single word.
                    // After names standing alone there is no text to fill, hence the condition on
                    // help_due.
                    EXPECT_GT(before.size() + 1 +
                                  (std::min(line.find(' ', column), line.size()) - column),
                              width - 2)
                        << before;
                }
                help_due = false;
                continue;
            }
            // Still set here if the line before held names that needed a line to themselves and no
            // help line followed them.
            EXPECT_FALSE(help_due) << "names without their help";
            ASSERT_EQ(line.compare(0, 2, "  "), 0);
            ASSERT_NE(line[2], ' ');
            // Names and placeholders are separated by single blanks, so the first double blank
            // after the indent of two is the gap before the help text.
            const std::size_t names_end = line.find("  ", 2);
            if (names_end == std::string::npos) { // the names alone
                // Names may stand alone only when they are too long to share a line: "  -c
                // CHANNEL, --channel CHANNEL" has 31 characters, more than the 28 allowed.
                EXPECT_GT(line.size(), column - 2) << "names that fit beside their help";
                help_due = true;
            } else {
                // Ending at 28 or before leaves at least two blanks before column 30. "  -h,
                // --help" ends at 12 and is padded from there.
                EXPECT_LE(names_end, column - 2);
                EXPECT_EQ(line.find_first_not_of(' ', names_end), column);
            }
        }
        const std::string help = help_text("prog", width);
        EXPECT_NE(help.find("\n  -c CHANNEL, --channel CHANNEL\n" + std::string(column, ' ') +
                            "channel to picture"),
                  std::string::npos)
            << help;
    }
}

TEST(command_line, usage_wraps_whole_parts_under_the_first_after_the_name) {
    // At this width nothing needs wrapping, so it serves as the reference for the parts and their
    // order at the narrower widths.
    const std::string one_line = collapsed(usage_text("prog", 100000));
    EXPECT_EQ(lines_of(usage_text("prog", 100000)).size(), 1u);
    const std::string long_name(40, 'p');
    const struct {
        std::string name;
        std::size_t width;
        // The length of "usage: " plus the name and a blank: 7 + 4 + 1 = 12 for prog and 7 + 9 + 1
        // = 17 for sonoslice. The name of 40 letters gives 48, which is used at width 80; at width
        // 60 that would leave 10 of the 58 usable columns, so the name stands alone and the parts
        // are indented by 7.
        std::size_t indent; // of the lines after the first
        bool name_alone;
    } cases[] = {
        {"prog", 60, 12, false},      {"prog", 80, 12, false},  {"prog", 200, 12, false},
        {"sonoslice", 80, 17, false}, {long_name, 60, 7, true}, {long_name, 80, 48, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.width));
        const std::string usage = usage_text(c.name, c.width);
        ASSERT_EQ(usage.back(), '\n');
        // Wrapping may change blanks and line breaks but no word, so both texts are equal once
        // collapsed.
        EXPECT_EQ(collapsed(usage), collapsed(usage_text(c.name, 100000)));
        const std::vector<std::string> lines = lines_of(usage);
        // The cases have to wrap for the checks below to mean anything, even at 200 columns.
        ASSERT_GT(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("usage: " + c.name, 0), 0u);
        // Compares two truth values, so it fails both when the name should stand alone and does
        // not, and the other way round.
        EXPECT_EQ(lines[0] == "usage: " + c.name, c.name_alone);
        bool positionals_started = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            SCOPED_TRACE(line);
            EXPECT_LE(line.size(), c.width - 2);
            // No part broken over two lines.
            EXPECT_EQ(std::count(line.begin(), line.end(), '['),
                      std::count(line.begin(), line.end(), ']'));
            if (i == 0) {
                continue;
            }
            EXPECT_EQ(line.find_first_not_of(' '), c.indent);
            // 12 is the length of "wav_filename", the first positional. Finding it right at the
            // indent shows that the positionals begin a line of their own.
            if (line.compare(c.indent, 12, "wav_filename") == 0) {
                positionals_started = true;
            }
            // Filled: the first part of this line did not fit on the one
            // before, unless the positionals start a line of their own.
            // A part's brackets may nest (NAME[:PARAM]).
            std::size_t part_end = c.indent;
            // Finds the end of the line's first part by counting open brackets. In "[--window
            // NAME[:PARAM]]" the depth runs 1, 2, 1, 0 and the part ends with the last bracket;
            // the blank inside is passed over because the depth there is 1. A part without
            // brackets ends at its first blank, or at the end of the line.
            for (int depth = 0; part_end < line.size(); ++part_end) {
                depth += line[part_end] == '[' ? 1 : line[part_end] == ']' ? -1 : 0;
                if (depth == 0 && (line[part_end] == ']' || line[part_end] == ' ')) {
                    // The closing bracket belongs to the part and is counted in its length,
                    // whereas a blank is not.
                    part_end += line[part_end] == ']' ? 1 : 0;
                    break;
                }
            }
            const std::string first_part = line.substr(c.indent, part_end - c.indent);
            // Two breaks are made by rule and not for lack of room: the one before the positionals
            // and the one after a name that stands alone. The filling check would wrongly fail on
            // both.
            if (line.compare(c.indent, 12, "wav_filename") != 0 && !(i == 1 && c.name_alone)) {
                // The previous line, one blank and this part together have to exceed the limit: at
                // width 80, 70 + 1 + 8 = 79 is more than 78, so the part could not have gone
                // there.
                EXPECT_GT(lines[i - 1].size() + 1 + first_part.size(), c.width - 2);
            }
        }
        EXPECT_TRUE(positionals_started);
    }
    EXPECT_EQ(one_line.rfind("usage: prog [-h] [--version] [-s START]", 0), 0u);
}

TEST(command_line, the_width_is_columns_else_the_terminal_else_80) {
    // A pseudo-terminal gives the test a real terminal of known size wherever it runs. The other
    // side can be opened only after grantpt and unlockpt, and O_NOCTTY keeps it from becoming the
    // controlling terminal of the test process.
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(grantpt(controller), 0);
    ASSERT_EQ(unlockpt(controller), 0);
    const int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    winsize size{};
    // 123 is neither the fallback of 80 nor a width used as text in the table, so the result shows
    // which source answered.
    size.ws_col = 123;
    size.ws_row = 40;
    ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
    // An open descriptor that is not a terminal, so asking it for a window size fails and the
    // fallback has to be used.
    const int not_a_terminal = open("/dev/null", O_WRONLY);
    ASSERT_GE(not_a_terminal, 0);
    // Declared after the descriptors are opened, because the rows hold their values. A positive
    // whole number in columns wins even over a terminal. Empty, zero, negative or partly numeric
    // text such as "60x" counts as not given. A number too large to represent is not treated as
    // invalid: it becomes the cap of 1 << 20, that is 1048576.
    const struct {
        const char* columns;
        int descriptor;
        std::size_t width;
    } cases[] = {
        {"60", not_a_terminal, 60},
        {"200", terminal, 200},
        {nullptr, terminal, 123},
        {"", terminal, 123},
        {"0", terminal, 123},
        {"-5", terminal, 123},
        {"wide", terminal, 123},
        {"60x", terminal, 123},
        {nullptr, not_a_terminal, 80},
        {"abc", not_a_terminal, 80},
        {"99999999999999999999999", not_a_terminal, std::size_t{1} << 20},
        {"1", not_a_terminal, 1},
    };
    for (const auto& c : cases) {
        // A null pointer stands for a variable that is not set and cannot be printed as text, so
        // the trace gets a word in its place.
        SCOPED_TRACE(c.columns == nullptr ? "unset" : c.columns);
        EXPECT_EQ(terminal_width(c.columns, c.descriptor), c.width);
    }
    close(not_a_terminal);
    close(terminal);
    close(controller);
}

TEST(command_line, an_unknown_option_names_the_known_ones_close_to_it) {
    // The names the program has, so that the table is not moved by new ones.
    const std::vector<std::string> known = {
        "start",           "end",        "number",  "size",    "channel",         "jobs",
        "colormap",        "levels",     "segment", "overlap", "min-frequency",   "max-frequency",
        "frequency-scale", "bands",      "format",  "shard",   "zero-terminated", "batch",
        "skip-existing",   "full-scale", "index",   "help",    "version"};
    // Case, underscores and additions such as "-of-images" do not hide a match, while short or
    // unrelated words give an empty list; "verbose" must not bring up "version".
    const struct {
        const char* given;
        std::vector<std::string> close;
    } cases[] = {
        {"colour-map", {"colormap"}},
        {"frequency_scale", {"frequency-scale"}},
        {"max-freq-hz", {"max-frequency"}},
        {"SIZE", {"size"}},
        {"chanenl", {"channel"}},
        {"verison", {"version"}},
        {"colour", {"colormap"}},
        {"frequency-axis", {"frequency-scale"}},
        {"min-hz", {"min-frequency"}},
        {"start-second", {"start"}},
        {"number-of-images", {"number"}},
        {"scale", {"full-scale", "frequency-scale"}},
        {"batch-size", {"batch", "size"}},
        {"bogus", {}},
        {"verbose", {}},
        {"output", {}},
        {"threads", {}},
        {"x", {}},
        {"", {}},
        {"ab", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Vectors are compared in order, so the ranking counts too: "scale" has to give full-scale
        // before frequency-scale, although the known names list them the other way round.
        EXPECT_EQ(closest_options(c.given, known), c.close);
    }
}

TEST(command_line, an_unknown_option_is_refused_with_the_close_ones_named) {
    const struct {
        args arguments;
        std::string message;
    } cases[] = {
        {{"rec.wav", "--colour-map", "gray"},
         "unrecognized argument: --colour-map (did you mean --colormap?)"},
        {{"--frequency_scale=mel", "rec.wav"},
         "unrecognized argument: --frequency_scale=mel (did you mean --frequency-scale?)"},
        {{"rec.wav", "--max-freq-hz", "900"},
         "unrecognized argument: --max-freq-hz (did you mean --max-frequency?)"},
        {{"rec.wav", "--bogus"}, "unrecognized argument: --bogus"},
        {{"rec.wav", "-x"}, "unrecognized argument: -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        try {
            parse_command_line(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            // Here the message must match in full, which also shows that no suggestion is added
            // when nothing is close. One side is a std::string, so the characters are compared and
            // not the pointers. The value stays in the quoted argument, as in
            // "--frequency_scale=mel", but plays no part in the suggestion.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(command_line, options_given_are_named_once_by_their_long_names) {
    const command_line parsed = parse_command_line(
        {"rec.wav", "--si", "64", "-c3", "--size=5", "-z", "--colormap", "gray", "--full-scale"});
    // In order of first appearance: "--si 64" and "--size=5" are one entry at the front, and the
    // short -c3 and -z appear under their long names.
    EXPECT_EQ(parsed.given_options, (std::vector<std::string>{"size", "channel", "zero-terminated",
                                                              "colormap", "full-scale"}));
    EXPECT_TRUE(parse_command_line({"rec.wav", "3", "out"}).given_options.empty());
}

TEST(command_line, picture_options_given_for_arrays_are_named_in_one_warning) {
    const struct {
        args arguments;
        // An empty text means no warning. The wording follows the number of options, with "does"
        // and "it is" for one, "and" between two, and commas before that for three. A repeated
        // option is named once, at the place where it was first given. Options that matter to
        // arrays as well, such as --segment and --full-scale, are not mentioned.
        std::string warning;
    } cases[] = {
        {{"rec.wav", "--format", "npy", "--size", "64"},
         "--size does not apply to arrays (--format npy): it is ignored"},
        {{"rec.wav", "--size", "1", "--colormap", "gray", "--levels", "top:80", "--format=npy"},
         "--size, --colormap and --levels do not apply to arrays (--format npy): they are "
         "ignored"},
        {{"rec.wav", "--levels", "-80:0", "--form", "npy", "--si", "9", "--levels", "top:9"},
         "--levels and --size do not apply to arrays (--format npy): they are ignored"},
        {{"rec.wav", "--size", "64", "--colormap", "gray"}, ""},
        {{"rec.wav", "--format", "png", "--size", "64"}, ""},
        {{"rec.wav", "--format", "npy", "-j", "2", "--full-scale", "--segment", "512"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(ignored_options_warning(parse_command_line(c.arguments)), c.warning);
    }
}

// The options file's options come before the command line's, which
// override them as later options do (fails when the file's are applied
// after the command line's, or not at all).
TEST(command_line, an_options_file_gives_defaults_the_command_line_overrides) {
    const struct {
        // The whole content of an options file, one option to a line; an empty text stands for a
        // file without options.
        const char* file;
        args arguments;
        colour_map colours;
        level_scale levels;
        bool full_scale;
        // 200 in the rows without -n is the default.
        std::int64_t number;
        // Tells a number that was given from the default; -n in the file counts as given just as
        // it does on the command line.
        bool number_given;
    } cases[] = {
        {"--colormap viridis\n--levels -120:0\n",
         {"rec.wav"},
         colour_map::viridis,
         decibel_scale(-120, 0),
         false,
         200,
         false},
        // Comments, blank lines, blanks around a line, a carriage return,
        // short options and values joined by = are all taken, and a UTF-8
        // byte-order mark skipped.
        {"\xef\xbb\xbf-n 5 \r\n# mine\n\n\t--colormap=magma\n--full-scale\n",
         {"rec.wav"},
         colour_map::magma,
         level_scale{},
         true,
         5,
         true},
        {"--colormap viridis\n-n 5\n",
         {"rec.wav", "--colormap", "gray", "-n", "7"},
         colour_map::gray,
         level_scale{},
         false,
         7,
         true},
        {"--like viewing\n",
         {"rec.wav", "--colormap", "cividis", "--stored-scale"},
         colour_map::cividis,
         decibel_scale(-120, 0),
         false,
         200,
         false},
        {"--full-scale\n--levels top:80\n",
         {"rec.wav", "--like", "viewing"},
         colour_map::inferno,
         decibel_scale(-120, 0),
         true,
         200,
         false},
        {"", {"rec.wav", "--levels", "top:60"}, colour_map::jet, below_top(60), false, 200, false},
        // The last preset alone decides: a library's after the file's
        // viewing drops viewing's scale and map, not those given.
        {"--like viewing\n",
         {"rec.wav", "--like", "librosa"},
         colour_map::jet,
         level_scale{},
         true,
         200,
         false},
        {"--like viewing\n--colormap gray\n--levels -90:0\n",
         {"rec.wav", "--like", "torchaudio"},
         colour_map::gray,
         decibel_scale(-90, 0),
         true,
         200,
         false},
        {"--full-scale\n--like viewing\n--levels -90:0\n",
         {"rec.wav", "--like", "none"},
         colour_map::jet,
         decibel_scale(-90, 0),
         true,
         200,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The second argument is the name under which messages refer to the file; the text itself
        // is passed in, so the test needs no file on disk.
        const command_line parsed =
            parse_command_line(c.arguments, options_file_of(c.file, "opts"));
        const run_settings& s = parsed.settings;
        EXPECT_EQ(s.colormap, c.colours);
        EXPECT_TRUE(s.levels == c.levels);
        EXPECT_EQ(s.full_scale, c.full_scale);
        EXPECT_EQ(s.number, c.number);
        EXPECT_EQ(s.number_given, c.number_given);
    }
    // --like none: as if no preset had been given, the options given
    // before or after it kept, the file's and the command line's.
    const struct {
        const char* file;
        args arguments;
        // The command line that must give the same settings without any preset. Parsing it
        // replaces a list of expected values: in the second row segment 1024, blackman, gray and
        // hop 100 survive, and what viewing had set is gone.
        args without_presets;
    } undone[] = {
        {"--like librosa\n", {"rec.wav", "--like", "none"}, {"rec.wav"}},
        {"--segment 1024\n--like viewing\n--window blackman\n--colormap gray\n",
         {"rec.wav", "--like", "none", "--hop", "100"},
         {"rec.wav", "--segment", "1024", "--window", "blackman", "--colormap", "gray", "--hop",
          "100"}},
        {"",
         {"rec.wav", "--segment", "512", "--like", "torchaudio", "--like", "none"},
         {"rec.wav", "--segment", "512"}},
    };
    for (const auto& c : undone) {
        SCOPED_TRACE(c.file);
        const run_settings s =
            parse_command_line(c.arguments, options_file_of(c.file, "o")).settings;
        const run_settings plain = parse_command_line(c.without_presets).settings;
        // Checked against an empty optional directly: after "--like none" no preset is recorded,
        // not even one called none.
        EXPECT_EQ(s.like, std::nullopt);
        EXPECT_EQ(s.full_scale, plain.full_scale);
        EXPECT_EQ(s.segment, plain.segment);
        EXPECT_EQ(s.hop, plain.hop);
        EXPECT_EQ(s.segment_from_rate, plain.segment_from_rate);
        EXPECT_EQ(s.axis_scale, plain.axis_scale);
        EXPECT_EQ(s.mel, plain.mel);
        EXPECT_EQ(s.mel_bank_norm, plain.mel_bank_norm);
        EXPECT_EQ(s.estimator.centre, plain.estimator.centre);
        EXPECT_TRUE(s.estimator.taper == plain.estimator.taper);
        EXPECT_EQ(s.colormap, plain.colormap);
        EXPECT_TRUE(s.levels == plain.levels);
    }
    // What the file gives, the command line did not: no warning that it
    // does not apply to arrays.
    const command_line arrays = parse_command_line(
        {"rec.wav", "--format", "npy"}, options_file_of("--colormap viridis\n--size 64\n", "o"));
    EXPECT_EQ(ignored_options_warning(arrays), "");
}

TEST(command_line, a_refused_line_of_the_options_file_is_named_by_path_and_number) {
    const struct {
        const char* file;
        args arguments;
        std::string message;
    } cases[] = {
        {"--colormap viridis\n--colormap nope\n",
         {"rec.wav"},
         "SONOSLICE_OPTIONS file 'my opts', line 2: argument --colormap: unknown colour map "
         "'nope'"},
        {"# the recording\n\nrec.wav\n",
         {"rec.wav"},
         "SONOSLICE_OPTIONS file 'my opts', line 3: 'rec.wav' is not an option: each line holds "
         "one, as --colormap viridis"},
        {"--colormap\n",
         {"rec.wav"},
         "SONOSLICE_OPTIONS file 'my opts', line 1: argument --colormap: expected one argument"},
        {"--full-scale yes\n",
         {"rec.wav"},
         "SONOSLICE_OPTIONS file 'my opts', line 1: argument --full-scale: takes no value"},
        {"--he\n",
         {"rec.wav"},
         "SONOSLICE_OPTIONS file 'my opts', line 1: --he is answered from the command line alone"},
        {"--colour viridis\n",
         {"rec.wav"},
         "SONOSLICE_OPTIONS file 'my opts', line 1: unrecognized argument: --colour=viridis"},
        {"\n--\n", {"rec.wav"}, "SONOSLICE_OPTIONS file 'my opts', line 2: '--' is not an option"},
        // Options that only disagree together name the file, not a line.
        {"--overlap 300\n",
         {"rec.wav", "--segment", "256"},
         "argument --overlap: must be below the segment length 256: '300' (with the options of "
         "the SONOSLICE_OPTIONS file 'my opts')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            parse_command_line(c.arguments, options_file_of(c.file, "my opts"));
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            // A part of the message is enough, since suggestions or lists of known values may
            // follow it.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Help is answered whatever the file holds.
    EXPECT_TRUE(
        parse_command_line({"-h"}, options_file_of("--colormap nope\n", "o")).help_requested);
}

// --no-SWITCH turns off a switch, the options file's say (fails when the
// negations are missing, set rather than clear, or shadow an abbreviation).
TEST(command_line, a_switch_the_options_file_gave_is_turned_off_by_its_negation) {
    // --no-z is an abbreviation of --no-zero-terminated, so negations can be shortened like other
    // options.
    const command_line parsed =
        parse_command_line({"rec.wav", "--no-index", "--no-pcen", "--no-z"},
                           options_file_of("--index\n--legend\n--pcen\n-z\n", "o"));
    EXPECT_FALSE(parsed.settings.index);
    // The one switch of the file that is not negated: it shows that a negation clears its own
    // switch and leaves the others as they were.
    EXPECT_TRUE(parsed.settings.legend);
    EXPECT_FALSE(parsed.settings.pcen);
    EXPECT_FALSE(parsed.settings.zero_terminated);
    EXPECT_FALSE(
        parse_command_line({"rec.wav", "--full-scale", "--no-full-scale"}).settings.full_scale);
    // --no-index and the other negations also begin with --n, which must keep meaning --number.
    EXPECT_EQ(parse_command_line({"rec.wav", "--n", "4"}).settings.number, 4);
    // Not every switch has a negation: --stored-scale already is the way back from --full-scale,
    // so its --no- form is refused. The next line shows that a negation takes no value either.
    EXPECT_THROW(parse_command_line({"rec.wav", "--no-stored-scale"}), usage_error);
    EXPECT_THROW(parse_command_line({"rec.wav", "--no-index=1"}), usage_error);
}

// --like viewing: the segment and overlap follow the rate unless given, in
// any order after it; the other presets drop them, and a later segment
// changes their hop as it would the library's.
TEST(command_line, the_viewing_preset_leaves_its_segment_to_the_rate_until_one_is_given) {
    const struct {
        args arguments;
        // Stays true when a segment is given after the preset; the segment then holds a value, as
        // in the row with 512, and the flag alone does not say that the rate decides.
        bool from_rate;
        // Cleared by a --hop given after the preset, which takes the place of the half overlap.
        bool half_overlap;
        // Empty while the choice is left to the rate. A segment and hop given before "--like
        // viewing" are dropped: 512 and 100 in the fourth row both end up unset.
        std::optional<std::int64_t> segment;
        // For torchaudio the hop follows a later segment, 256 / 2 = 128 where the preset itself
        // has 400 / 2 = 200, unless a hop was given, which stays at 100. For librosa it remains
        // 512 with a segment of 1024.
        std::optional<std::int64_t> hop;
    } cases[] = {
        {{"rec.wav", "--like", "viewing"}, true, true, std::nullopt, std::nullopt},
        {{"rec.wav", "--like", "viewing", "--segment", "512"}, true, true, 512, std::nullopt},
        {{"rec.wav", "--like", "viewing", "--hop", "100"}, true, false, std::nullopt, 100},
        {{"rec.wav", "--segment", "512", "--hop", "100", "--like", "viewing"},
         true,
         true,
         std::nullopt,
         std::nullopt},
        {{"rec.wav", "--like", "viewing", "--like", "torchaudio"}, false, false, 400, 200},
        // The libraries' own rules: torchaudio's hop half its segment,
        // librosa's 512 whatever the segment, and a hop given stays.
        {{"rec.wav", "--like", "torchaudio", "--segment", "256"}, false, false, 256, 128},
        {{"rec.wav", "--like", "librosa", "--segment", "1024"}, false, false, 1024, 512},
        {{"rec.wav", "--like", "torchaudio", "--hop", "100", "--segment", "256"},
         false,
         false,
         256,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const run_settings s = parse_command_line(c.arguments).settings;
        EXPECT_EQ(s.segment_from_rate, c.from_rate);
        EXPECT_EQ(s.half_overlap, c.half_overlap);
        EXPECT_EQ(s.segment, c.segment);
        EXPECT_EQ(s.hop, c.hop);
    }
    // A hop of 9 and an overlap of 3 agree only for segments of 12 samples. No segment is given
    // and the rate is not known while parsing, so the pair is refused.
    EXPECT_THROW(
        parse_command_line({"rec.wav", "--like", "viewing", "--hop", "9", "--overlap", "3"}),
        usage_error);
}

} // namespace
