#include "command_line.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t no_least = std::numeric_limits<std::int64_t>::min();

// Options that take a whole-number value, in the order the help lists them.
// Only a range that makes the argument list itself meaningless is a usage
// error here; what depends on the recording is refused by plan_run.
struct value_option {
    char short_name; // '\0': long form only
    const char* long_name;
    std::int64_t run_settings::*field;
    const char* help;
    std::int64_t least; // smallest value accepted
};

const value_option value_options[] = {
    {'s', "start", &run_settings::start, "start second", no_least},
    {'e', "end", &run_settings::end, "end second", no_least},
    {'n', "number", &run_settings::number, "maximum number of created images", no_least},
    {'\0', "size", &run_settings::size, "image size (pictures only)", no_least},
    {'c', "channel", &run_settings::channel, "channel to picture (0 is the first)", no_least},
    // The default of 0 stands for one worker per core; a user asking for no
    // workers asks for a run that cannot make progress.
    {'j', "jobs", &run_settings::jobs, "number of pictures made at once", 1},
};

// Options whose value is a word or a pair, checked as they enter: `apply`
// throws usage_error naming `label` for a value outside its grammar.
struct text_option {
    const char* long_name;
    const char* placeholder;
    const char* help;
    void (*apply)(const std::string& value, const std::string& label, run_settings& settings);
    bool after_switches = false; // listed after the switches, beside the batch's own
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
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [stop, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    return error == std::errc() && stop == last && first != last && std::isfinite(value);
}

void apply_levels(const std::string& value, const std::string& label, run_settings& settings) {
    const std::string given = "'" + value + "'";
    const std::size_t colon = value.find(':');
    const bool top = colon != std::string::npos && value.compare(0, colon, "top") == 0;
    double low = 0.0;
    double second = 0.0; // HIGH, or RANGE
    if (colon == std::string::npos || !decimal_number(value.substr(colon + 1), second) ||
        (!top && !decimal_number(value.substr(0, colon), low))) {
        throw usage_error("argument " + label +
                          ": expected LOW:HIGH or top:RANGE in decibels, got " + given);
    }
    level_scale scale;
    scale.decibels = true;
    if (top) {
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
        if (!(low < second)) {
            throw usage_error("argument " + label + ": LOW must be below HIGH, got " + given);
        }
        scale.low = low;
        scale.high = second;
    }
    settings.levels = scale;
}

std::int64_t parse_whole_number(const std::string& text, const std::string& what);

// A whole number from `least` to `most`, for the option `label`.
std::int64_t whole_in_range(const std::string& text, const std::string& label, std::int64_t least,
                            std::int64_t most) {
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
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        if (text == names[i]) {
            return static_cast<choice>(i);
        }
        list += (i == 0 ? "" : ", ") + std::string(names[i]);
    }
    throw usage_error("argument " + label + ": must be one of " + list + ": '" + text + "'");
}

const char* const format_names[] = {"png", "npy"}; // output_format's order

constexpr std::int64_t int_max = std::numeric_limits<int>::max();
// Far more bands than any picture or model has rows, few enough that the
// bank is built in moments.
constexpr std::int64_t max_bands = std::int64_t{1} << 20;

void apply_segment(const std::string& value, const std::string& label, run_settings& settings) {
    settings.segment = whole_in_range(value, label, 1, int_max);
}

void apply_overlap(const std::string& value, const std::string& label, run_settings& settings) {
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
    settings.bands = whole_in_range(value, label, 1, max_bands);
}

void apply_format(const std::string& value, const std::string& label, run_settings& settings) {
    settings.format = choice_of<output_format>(value, label, format_names);
}

// Settings that are only meaningful together, once the whole list is read.
void check_combinations(const run_settings& s) {
    if (s.overlap && *s.overlap >= s.segment) {
        throw usage_error("argument --overlap: must be below the segment length " +
                          std::to_string(s.segment) + ": '" + std::to_string(*s.overlap) + "'");
    }
    if (s.bands && s.axis_scale == frequency_scale::linear) {
        throw usage_error("argument --bands: only a mel or log axis has bands: add "
                          "--frequency-scale mel or log");
    }
}

// "I/N": the entries of a batch whose position is I modulo N.
void apply_shard(const std::string& value, const std::string& label, run_settings& settings) {
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos) {
        throw usage_error("argument " + label + ": expected I/N, as 0/4: '" + value + "'");
    }
    const std::int64_t index = parse_whole_number(value.substr(0, slash), label);
    const std::int64_t count = parse_whole_number(value.substr(slash + 1), label);
    if (count < 1 || index < 0 || index >= count) {
        throw usage_error("argument " + label +
                          ": I and N must be whole numbers with 0 <= I < N: '" + value + "'");
    }
    settings.shard_index = index;
    settings.shard_count = count;
}

const text_option text_options[] = {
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

// Switches that take no value, listed after the options with values.
struct flag_option {
    char short_name; // '\0': long form only
    const char* long_name;
    bool run_settings::*field;
    const char* help;
    bool later = false; // see find_long_option
};

const flag_option flag_options[] = {
    {'z', "zero-terminated", &run_settings::zero_terminated,
     "end listed paths and batch entries with NUL, not newline"},
    {'\0', "batch", &run_settings::batch,
     "wav_filename lists recordings, one per line ('-': standard input)"},
    {'k', "skip-existing", &run_settings::skip_existing,
     "list a picture whose file exists without making it again"},
    {'\0', "full-scale", &run_settings::full_scale,
     "divide samples by their full scale: 2^(bits-1)\nfor integers, 1 for float, 32768 for MP3 "
     "and Ogg\n(dB re full scale)",
     true},
    {'\0', "index", &run_settings::index,
     "write index.html, an overview page of the pictures\nwith axes, colour bar and sound, into "
     "out_dir\n"
     "(with --batch: one per recording and one on top)",
     true},
};

const std::string help_long_name = "help";
const std::string version_long_name = "version";

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A minus sign followed by a digit is a value (a negative number), not an
// option, so that `-e -1` and a negative step read as the user meant.
bool is_option(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') {
        return false;
    }
    const unsigned char next = static_cast<unsigned char>(arg[1]);
    const bool negative_number =
        std::isdigit(next) ||
        (next == '.' && arg.size() > 2 && std::isdigit(static_cast<unsigned char>(arg[2])));
    return !negative_number;
}

bool is_long_switch(const std::string& arg, const std::string& long_name) {
    return arg.size() > 2 && starts_with(arg, "--") && arg.find('=') == std::string::npos &&
           starts_with("--" + long_name, arg);
}

bool is_help_switch(const std::string& arg) {
    return arg == "-h" || is_long_switch(arg, help_long_name);
}

std::int64_t parse_whole_number(const std::string& text, const std::string& what) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
        ++first;
    }
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range && stop == last) {
        throw usage_error("argument " + what + ": whole number out of range: '" + text + "'");
    }
    if (error != std::errc() || stop != last || first == last) {
        throw usage_error("argument " + what + ": not a whole number: '" + text + "'");
    }
    return value;
}

std::string option_label(const value_option& option) {
    std::string label;
    if (option.short_name != '\0') {
        label = std::string("-") + option.short_name + "/";
    }
    return label + "--" + option.long_name;
}

// An option as the argument list names it: one with a value, a switch, or
// (both null) the help or version switch.
struct named_option {
    const value_option* with_value = nullptr;
    const flag_option* flag = nullptr;
    const std::string* answer_name = nullptr; // help_long_name or version_long_name
    const text_option* with_text = nullptr;
};

// Resolves `--name` or a unique prefix of it.
named_option find_long_option(const std::string& name, const std::string& arg) {
    struct candidate {
        named_option option;
        std::string long_name;
        bool later; // added after the abbreviations users already had
    };
    std::vector<candidate> matches;
    const auto consider = [&](const char* long_name, named_option option, bool later) {
        if (starts_with(long_name, name)) {
            matches.push_back({option, long_name, later});
        }
    };
    for (const auto& option : value_options) {
        consider(option.long_name, {&option, nullptr}, false);
    }
    for (const auto& option : text_options) {
        consider(option.long_name, {nullptr, nullptr, nullptr, &option}, true);
    }
    for (const auto& option : flag_options) {
        consider(option.long_name, {nullptr, &option}, option.later);
    }
    for (const std::string* answer : {&help_long_name, &version_long_name}) {
        consider(answer->c_str(), {nullptr, nullptr, answer}, false);
    }
    for (const auto& match : matches) {
        if (match.long_name == name) {
            return match.option;
        }
    }
    // An abbreviation keeps the meaning it had before later options came
    // (--c is still --channel, not ambiguous with --colormap).
    const auto earlier_num = std::count_if(matches.begin(), matches.end(),
                                           [](const candidate& match) { return !match.later; });
    if (earlier_num == 1) {
        return std::find_if(matches.begin(), matches.end(),
                            [](const candidate& match) { return !match.later; })
            ->option;
    }
    if (matches.empty()) {
        throw usage_error("unrecognized argument: " + arg);
    }
    if (matches.size() > 1) {
        std::string list;
        for (const auto& match : matches) {
            list += (list.empty() ? "--" : ", --") + match.long_name;
        }
        throw usage_error("ambiguous option: " + arg + " could match " + list);
    }
    return matches.front().option;
}

std::string placeholder_of(const value_option& option) {
    std::string placeholder = option.long_name;
    for (auto& c : placeholder) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return placeholder;
}

named_option find_short_option(char name, const std::string& arg) {
    for (const auto& option : value_options) {
        if (option.short_name == name && name != '\0') {
            return {&option, nullptr};
        }
    }
    for (const auto& option : flag_options) {
        if (option.short_name == name && name != '\0') {
            return {nullptr, &option};
        }
    }
    throw usage_error("unrecognized argument: " + arg);
}

std::string flag_label(const flag_option& option) {
    const std::string long_label = std::string("--") + option.long_name;
    return option.short_name != '\0' ? std::string("-") + option.short_name + "/" + long_label
                                     : long_label;
}

} // namespace

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line result;
    // Help and the version are answered even beside a malformed argument,
    // so look for them first; the first one given is answered.
    for (const auto& arg : args) {
        if (arg == "--") {
            break;
        }
        if (is_help_switch(arg)) {
            result.help_requested = true;
            return result;
        }
        if (is_long_switch(arg, version_long_name)) {
            result.version_requested = true;
            return result;
        }
    }

    std::vector<std::string> positionals;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended || !is_option(arg)) {
            positionals.push_back(arg);
            continue;
        }
        named_option named;
        std::optional<std::string> joined_value;
        if (starts_with(arg, "--")) {
            const std::size_t equals = arg.find('=');
            named = find_long_option(arg.substr(2, equals - 2), arg);
            if (named.answer_name == &help_long_name) { // with a value joined to it
                throw usage_error("argument -h/--help: takes no value: " + arg);
            }
            if (named.answer_name == &version_long_name) {
                throw usage_error("argument --version: takes no value: " + arg);
            }
            if (equals != std::string::npos) {
                joined_value = arg.substr(equals + 1);
            }
        } else {
            named = find_short_option(arg[1], arg);
            if (arg.size() > 2) {
                joined_value = arg.substr(2);
            }
        }
        if (named.flag != nullptr) {
            if (joined_value) {
                throw usage_error("argument " + flag_label(*named.flag) +
                                  ": takes no value: " + arg);
            }
            result.settings.*(named.flag->field) = true;
            continue;
        }
        const std::string label = named.with_text != nullptr
                                      ? std::string("--") + named.with_text->long_name
                                      : option_label(*named.with_value);
        if (!joined_value) {
            if (i + 1 >= args.size() || is_option(args[i + 1]) || args[i + 1] == "--") {
                throw usage_error("argument " + label + ": expected one argument");
            }
            joined_value = args[++i];
        }
        if (named.with_text != nullptr) {
            named.with_text->apply(*joined_value, label, result.settings);
            continue;
        }
        const value_option* option = named.with_value;
        const std::int64_t value = parse_whole_number(*joined_value, label);
        if (value < option->least) {
            throw usage_error("argument " + label + ": must be at least " +
                              std::to_string(option->least) + ": '" + *joined_value + "'");
        }
        result.settings.*(option->field) = value;
    }
    check_combinations(result.settings);

    if (positionals.empty()) {
        throw usage_error("the following arguments are required: wav_filename");
    }
    if (positionals.size() > 3) {
        throw usage_error("unrecognized argument: " + positionals[3]);
    }
    if (result.settings.shard_count > 0 && !result.settings.batch) {
        throw usage_error("argument --shard: only with --batch");
    }
    result.settings.wav_filename = positionals[0];
    if (positionals.size() > 1) {
        result.settings.step_seconds = parse_whole_number(positionals[1], "step_seconds");
    }
    if (positionals.size() > 2) {
        result.settings.out_dir = positionals[2];
    }
    return result;
}

std::string usage_line(const std::string& program_name) {
    std::string line = "usage: " + program_name + " [-h] [--version]";
    for (const auto& option : value_options) {
        const std::string placeholder = placeholder_of(option);
        line += option.short_name != '\0'
                    ? std::string(" [-") + option.short_name + " " + placeholder + "]"
                    : std::string(" [--") + option.long_name + " " + placeholder + "]";
    }
    const auto text_usage = [&line](bool after_switches) {
        for (const auto& option : text_options) {
            if (option.after_switches == after_switches) {
                line += std::string(" [--") + option.long_name + " " + option.placeholder + "]";
            }
        }
    };
    text_usage(false);
    for (const auto& option : flag_options) {
        line += option.short_name != '\0' ? std::string(" [-") + option.short_name + "]"
                                          : std::string(" [--") + option.long_name + "]";
    }
    text_usage(true);
    return line + " wav_filename [step_seconds] [out_dir]";
}

std::string version_text() {
    return std::string("sonoslice ") + SONOSLICE_VERSION + "\n";
}

std::string help_text(const std::string& program_name) {
    const auto row = [](const std::string& names, const std::string& help) {
        const std::size_t column = 30;
        std::string line = "  " + names;
        if (line.size() < column) {
            line += std::string(column - line.size(), ' ');
        } else if (help.find('\n') != std::string::npos) { // a help of its own lines below
            line += "\n" + std::string(column, ' ');
        } else {
            line += "  ";
        }
        // Each further line of the help starts in the same column.
        for (const char c : help) {
            line += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        }
        return line + "\n";
    };
    std::string text = usage_line(program_name) + "\n\n";
    text += "create spectrogram images from a WAV file\n\n";
    text += "positional arguments:\n";
    text += row("wav_filename", "WAV filename");
    text += row("step_seconds", "number of seconds per image");
    text += row("out_dir", "directory name for output images");
    text += "\noptions:\n";
    text += row("-h, --help", "show this help message and exit");
    text += row("--version", "show program's version number and exit");
    for (const auto& option : value_options) {
        const std::string placeholder = placeholder_of(option);
        std::string names = "--" + std::string(option.long_name) + " " + placeholder;
        if (option.short_name != '\0') {
            names = std::string("-") + option.short_name + " " + placeholder + ", " + names;
        }
        text += row(names, option.help);
    }
    const auto text_rows = [&](bool after_switches) {
        for (const auto& option : text_options) {
            if (option.after_switches == after_switches) {
                text += row(std::string("--") + option.long_name + " " + option.placeholder,
                            option.help);
            }
        }
    };
    text_rows(false);
    for (const auto& option : flag_options) {
        const std::string long_name = std::string("--") + option.long_name;
        text +=
            row(option.short_name != '\0' ? std::string("-") + option.short_name + ", " + long_name
                                          : long_name,
                option.help);
    }
    text_rows(true);
    return text;
}
