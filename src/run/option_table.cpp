/*
 * Turns command line text into fields of run_settings. Three constant tables tie an option's name
 * and help text to either a settings member or a function that reads the value, and the accessors
 * near the end hand these tables out. The functions check a value completely before storing it, so
 * a refused one leaves the settings as they were, and they refuse by throwing usage_error with the
 * option's label in the message. A rule that joins two options cannot be checked while one of them
 * is being read, so it waits for check_combinations, which needs the settings filled in.
 */
#include "option_table.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace {

// The smallest 64-bit value, so no number that parses can lie below it: an entry with this bound
// has no lower limit of its own.
constexpr std::int64_t no_least = std::numeric_limits<std::int64_t>::min();

const value_option value_option_list[] = {
    {'s', "start", &run_settings::start, "start second", no_least},
    {'e', "end", &run_settings::end, "end second", no_least},
    {'n', "number", &run_settings::number, "maximum number of created images", no_least},
    {'\0', "size", &run_settings::size, "image size (pictures only)", no_least},
    {'c', "channel", &run_settings::channel, "channel to picture (0 is the first)", no_least},
    // The default of 0 stands for one worker per core; a user asking for no
    // workers asks for a run that cannot make progress.
    {'j', "jobs", &run_settings::jobs, "number of pictures made at once", 1},
};

void apply_colormap(const std::string& value, const std::string& label, run_settings& settings) {
    const std::optional<colour_map> map = colour_map_named(value);
    if (!map) {
        throw usage_error("argument " + label + ": unknown colour map '" + value +
                          "' (known: " + colour_map_names() + ")");
    }
    settings.colormap = *map;
}

// Beyond any power a double holds, 10 log10 of 1e308 being 3085, and a
// level scale this wide would put every picture at one level anyway.
constexpr double max_decibels = 1000.0;

// A decimal number, finite, into `value`; false for any other text.
bool decimal_number(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a leading minus but no leading plus, so the plus is stepped over:
    // "+3.5" reads as 3.5.
    if (first != last && *first == '+') {
        ++first;
    }
    // The fixed format knows no exponent: "1e3" stops at the e, short of the end, and is refused
    // below.
    const auto [stop, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // from_chars also reads "inf" and "nan" as numbers, hence the test for a finite value;
    // comparing `stop` with `last` refuses trailing text such as "20dB".
    return error == std::errc() && stop == last && first != last && std::isfinite(value);
}

void apply_levels(const std::string& value, const std::string& label, run_settings& settings) {
    const std::string given = "'" + value + "'";
    // Only the first colon splits the value, so "1:2:3" fails because "2:3" is no number.
    const std::size_t colon = value.find(':');
    const bool top = colon != std::string::npos && value.compare(0, colon, "top") == 0;
    double low = 0.0;
    double second = 0.0; // HIGH, or RANGE
    // The missing colon must be tested first: npos + 1 wraps to 0, and a plain "60" would then be
    // read whole as the second number. For "top:60", `second` becomes 60 and `low` is not read;
    // for "-80:-20" they become -20 and -80.
    if (colon == std::string::npos || !decimal_number(value.substr(colon + 1), second) ||
        (!top && !decimal_number(value.substr(0, colon), low))) {
        throw usage_error("argument " + label +
                          ": expected LOW:HIGH or top:RANGE in decibels, got " + given);
    }
    // Starting from a fresh scale keeps nothing of an earlier one: a LOW:HIGH stored after a
    // top:RANGE does not inherit below_top.
    level_scale scale;
    scale.decibels = true;
    if (top) {
        // The limit is 2000 dB, the width of the widest LOW:HIGH pair, -1000 to 1000.
        if (!(second > 0.0 && second <= 2 * max_decibels)) {
            throw usage_error("argument " + label + ": RANGE must be above 0 and at most " +
                              std::to_string(static_cast<int>(2 * max_decibels)) + " dB, got " +
                              given);
        }
        scale.below_top = true;
        scale.range = second;
    } else {
        if (std::abs(low) > max_decibels || std::abs(second) > max_decibels) {
            throw usage_error("argument " + label + ": LOW and HIGH must lie between -" +
                              std::to_string(static_cast<int>(max_decibels)) + " and " +
                              std::to_string(static_cast<int>(max_decibels)) + " dB, got " + given);
        }
        // Equal ends are refused too: "-20:-20" would leave a scale without width.
        if (!(low < second)) {
            throw usage_error("argument " + label + ": LOW must be below HIGH, got " + given);
        }
        scale.low = low;
        scale.high = second;
    }
    settings.levels = scale;
}

// A whole number from `least` to `most`, for the option `label`.
std::int64_t whole_in_range(const std::string& text, const std::string& label, std::int64_t least,
                            std::int64_t most) {
    // Text that is no whole number is refused inside this call with its own message, so the test
    // below deals with range alone. Both ends are allowed: with 1 as `least`, "1" passes and "0"
    // does not.
    const std::int64_t value = parse_whole_number(text, label);
    if (value < least || value > most) {
        throw usage_error("argument " + label + ": must be between " + std::to_string(least) +
                          " and " + std::to_string(most) + ": '" + text + "'");
    }
    return value;
}

// A frequency in Hz: a finite decimal number, at least 0.
double hertz_of(const std::string& text, const std::string& label) {
    double value = 0.0;
    if (!decimal_number(text, value)) {
        throw usage_error("argument " + label + ": not a frequency in Hz: '" + text + "'");
    }
    if (value < 0.0) {
        throw usage_error("argument " + label + ": must be at least 0 Hz: '" + text + "'");
    }
    return value;
}

// One of `names`, whose position is its value.
template <typename choice, std::size_t count>
choice choice_of(const std::string& text, const std::string& label,
                 const char* const (&names)[count]) {
    // Collects the names passed over so far; it is complete only when none matched, which is when
    // the message needs it, for example "png, npy". The match is exact, so "PNG" is refused.
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        if (text == names[i]) {
            // The position is cast straight to the enumeration, so the names must stand in the
            // order of enumerators numbered from 0. A name inserted or moved on one side only
            // would silently select another choice.
            return static_cast<choice>(i);
        }
        list += (i == 0 ? "" : ", ") + std::string(names[i]);
    }
    throw usage_error("argument " + label + ": must be one of " + list + ": '" + text + "'");
}

const char* const format_names[] = {"png", "npy"}; // output_format's order

// Kept as a 64-bit value so that it can be passed on as a bound of whole_in_range.
constexpr std::int64_t int_max = std::numeric_limits<int>::max();
// Far more bands than any picture or model has rows, few enough that the
// bank is built in moments.
constexpr std::int64_t max_bands = std::int64_t{1} << 20;

void apply_segment(const std::string& value, const std::string& label, run_settings& settings) {
    settings.segment = whole_in_range(value, label, 1, int_max);
}

void apply_overlap(const std::string& value, const std::string& label, run_settings& settings) {
    // One less than the longest segment, as an overlap must be shorter than its segment. The
    // comparison with the actual segment is left to check_combinations, since --segment may come
    // after --overlap.
    settings.overlap = whole_in_range(value, label, 0, int_max - 1);
}

void apply_min_frequency(const std::string& value, const std::string& label,
                         run_settings& settings) {
    settings.min_frequency = hertz_of(value, label);
}

void apply_max_frequency(const std::string& value, const std::string& label,
                         run_settings& settings) {
    settings.max_frequency = hertz_of(value, label);
}

void apply_frequency_scale(const std::string& value, const std::string& label,
                           run_settings& settings) {
    settings.axis_scale = choice_of<frequency_scale>(value, label, frequency_scale_names);
}

void apply_bands(const std::string& value, const std::string& label, run_settings& settings) {
    // The least value is 1, and check_combinations later asks whether a number of bands was given
    // at all.
    settings.bands = whole_in_range(value, label, 1, max_bands);
}

void apply_format(const std::string& value, const std::string& label, run_settings& settings) {
    settings.format = choice_of<output_format>(value, label, format_names);
}

// "I/N": the entries of a batch whose position is I modulo N.
void apply_shard(const std::string& value, const std::string& label, run_settings& settings) {
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos) {
        throw usage_error("argument " + label + ": expected I/N, as 0/4: '" + value + "'");
    }
    const std::int64_t index = parse_whole_number(value.substr(0, slash), label);
    const std::int64_t count = parse_whole_number(value.substr(slash + 1), label);
    // "0/1" is accepted and covers the whole list, "1/4" covers positions 1, 5, 9 and so on, and
    // "4/4" is refused because positions modulo 4 end at 3.
    if (count < 1 || index < 0 || index >= count) {
        throw usage_error("argument " + label +
                          ": I and N must be whole numbers with 0 <= I < N: '" + value + "'");
    }
    settings.shard_index = index;
    settings.shard_count = count;
}

// The defaults named in these help texts are only words: nothing here sets them, so a default
// changed elsewhere has to be changed in its text as well.
const text_option text_option_list[] = {
    {"colormap", "NAME",
     "jet (default), gray (grey levels; also grey),\n"
     "viridis, magma, inferno, plasma, cividis, turbo",
     apply_colormap},
    {"levels", "LOW:HIGH|top:RANGE",
     "dB of power at levels 0 and 255, or top:RANGE\n"
     "for RANGE dB below each picture's peak (default:\n"
     "10 ln(power) from -200 to 200)",
     apply_levels},
    {"segment", "L", "samples per spectrum segment (default 256)", apply_segment},
    {"overlap", "O", "samples consecutive segments share (default L/8)", apply_overlap},
    {"min-frequency", "HZ", "lowest frequency shown (default 0)", apply_min_frequency},
    {"max-frequency", "HZ", "highest frequency shown (default: half the\nsample rate)",
     apply_max_frequency},
    {"frequency-scale", "SCALE", "frequency axis: linear (default), mel or log",
     apply_frequency_scale},
    {"bands", "N", "bands of a mel or log axis (default 128)", apply_bands},
    {"format", "FORMAT",
     "png pictures (default), or npy arrays of\ndecibels; --size and the colour options do\nnot "
     "apply to arrays and are ignored",
     apply_format},
    {"shard", "I/N",
     "with --batch: only the entries at positions I, I+N,\n"
     "I+2N, ... (from 0), so that N runs share a list",
     apply_shard, true},
};

// Each entry points at the settings member its flag belongs to; an entry that stops after the help
// text takes the initial value of the remaining field.
const flag_option flag_option_list[] = {
    {'z', "zero-terminated", &run_settings::zero_terminated,
     "end listed paths and batch entries with NUL, not newline"},
    {'\0', "batch", &run_settings::batch,
     "wav_filename lists recordings, one per line ('-': standard input)"},
    {'k', "skip-existing", &run_settings::skip_existing,
     "list a picture whose file exists without making it again"},
    {'\0', "full-scale", &run_settings::full_scale,
     "divide samples by their full scale: 2^(bits-1)\nfor integers, 1 for float (dB re full scale)",
     true},
    {'\0', "index", &run_settings::index,
     "write index.html, an overview page of the pictures\nwith axes, colour bar and sound, into "
     "out_dir\n"
     "(with --batch: one per recording and one on top)",
     true},
    {'\0', "legend", &run_settings::legend,
     "draw each picture inside a frequency axis, a time\naxis, a title and a colour bar (pictures "
     "only)",
     2},
};

} // namespace

option_table<value_option> value_options() {
    // The size is taken from the array itself, so a new entry needs no count updated, and the
    // array lives as long as the program.
    return {value_option_list, std::size(value_option_list)};
}

option_table<text_option> text_options() {
    return {text_option_list, std::size(text_option_list)};
}

option_table<flag_option> flag_options() {
    return {flag_option_list, std::size(flag_option_list)};
}

std::int64_t parse_whole_number(const std::string& text, const std::string& what) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // The plus is skipped only before something other than a minus: "+5" gives 5, while "+-5"
    // keeps its plus and is refused by from_chars. A lone "+" is kept as well and refused.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
        ++first;
    }
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(first, last, value);
    // On overflow from_chars still moves past all the digits, so reaching the end means a
    // well-formed number that is too large, such as 9223372036854775808. This has to come before
    // the next test, which would call it no whole number; digits followed by other text do fall
    // through to that message.
    if (error == std::errc::result_out_of_range && stop == last) {
        throw usage_error("argument " + what + ": whole number out of range: '" + text + "'");
    }
    if (error != std::errc() || stop != last || first == last) {
        throw usage_error("argument " + what + ": not a whole number: '" + text + "'");
    }
    return value;
}

void check_combinations(const run_settings& s) {
    // An overlap equal to the segment is refused too, as consecutive segments would never advance:
    // with a segment of 256, 255 is the largest allowed. An overlap that was not given is not
    // checked.
    if (s.overlap && *s.overlap >= s.segment) {
        throw usage_error("argument --overlap: must be below the segment length " +
                          std::to_string(s.segment) + ": '" + std::to_string(*s.overlap) + "'");
    }
    // The axis is linear unless chosen otherwise, so --bands on its own is refused rather than
    // ignored.
    if (s.bands && s.axis_scale == frequency_scale::linear) {
        throw usage_error("argument --bands: only a mel or log axis has bands: add "
                          "--frequency-scale mel or log");
    }
}
