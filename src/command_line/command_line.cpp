#include "command_line.hpp"
#include "option_places.hpp"
#include "option_suggestion.hpp"
#include "option_table.hpp"
#include "options_file.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace {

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

std::string option_label(const value_option& option) {
    std::string label;
    if (option.short_name != '\0') {
        label = std::string("-") + option.short_name + "/";
    }
    return label + "--" + option.long_name;
}

// An option as the argument list names it: one of the tables', or (with
// no table's) the help or version switch.
struct named_option {
    any_option option;
    const std::string* answer_name = nullptr; // help_long_name or version_long_name
};

// Every name `--name` may abbreviate, with the generation it came in.
struct candidate {
    named_option named;
    std::string long_name;
    int generation; // added after the abbreviations users already had: above 0
};

std::vector<candidate> candidates_for(const std::string& name) {
    std::vector<candidate> matches;
    for (const any_option& option : every_option()) {
        if (starts_with(option.long_name(), name)) {
            matches.push_back({{option, nullptr}, option.long_name(), option.generation()});
        }
    }
    for (const std::string* answer : {&help_long_name, &version_long_name}) {
        if (starts_with(*answer, name)) {
            matches.push_back({{{}, answer}, *answer, 0});
        }
    }
    return matches;
}

[[noreturn]] void refuse_unknown_option(const std::string& name, const std::string& arg) {
    std::vector<std::string> known;
    for (const any_option& option : every_option()) {
        known.emplace_back(option.long_name());
    }
    known.push_back(help_long_name);
    known.push_back(version_long_name);
    const std::vector<std::string> close = closest_options(name, known);
    std::string hint;
    for (std::size_t i = 0; i < close.size(); ++i) {
        hint += (i == 0                  ? " (did you mean --"
                 : i + 1 == close.size() ? " or --"
                                         : ", --") +
                close[i];
    }
    throw usage_error("unrecognized argument: " + arg + (hint.empty() ? "" : hint + "?)"));
}

// Resolves `--name` or a unique prefix of it.
named_option find_long_option(const std::string& name, const std::string& arg) {
    const std::vector<candidate> matches = candidates_for(name);
    for (const auto& match : matches) {
        if (match.long_name == name) {
            return match.named;
        }
    }
    // An abbreviation keeps the meaning it had before later options came
    // (--c is still --channel, not ambiguous with --colormap; --l and --le
    // still --levels, not ambiguous with --like or --legend).
    for (int generation = 0; generation < 4; ++generation) {
        const auto is_earlier = [generation](const candidate& match) {
            return match.generation <= generation;
        };
        if (std::count_if(matches.begin(), matches.end(), is_earlier) == 1) {
            return std::find_if(matches.begin(), matches.end(), is_earlier)->named;
        }
    }
    if (matches.empty()) {
        refuse_unknown_option(name, arg);
    }
    if (matches.size() > 1) {
        std::string list;
        for (const auto& match : matches) {
            list += (list.empty() ? "--" : ", --") + match.long_name;
        }
        throw usage_error("ambiguous option: " + arg + " could match " + list);
    }
    return matches.front().named;
}

named_option find_short_option(char name, const std::string& arg) {
    for (const auto& option : value_options()) {
        if (option.short_name == name && name != '\0') {
            return {{&option, nullptr, nullptr}};
        }
    }
    for (const auto& option : flag_options()) {
        if (option.short_name == name && name != '\0') {
            return {{nullptr, nullptr, &option}};
        }
    }
    throw usage_error("unrecognized argument: " + arg);
}

void note_given(command_line& result, const std::string& long_name) {
    if (std::find(result.given_options.begin(), result.given_options.end(), long_name) ==
        result.given_options.end()) {
        result.given_options.push_back(long_name);
    }
}

// Several recordings where one is read (a shell's glob, say) put a
// recording's name where the step belongs: point to the batch.
void refuse_several_recordings(const std::string& step) {
    std::error_code error;
    const auto status = std::filesystem::status(step, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        throw usage_error("argument step_seconds: '" + step +
                          "' is a file, not a number of seconds: one run takes one recording; "
                          "for several, list them for --batch, as in "
                          "printf '%s\\n' *.wav | sonoslice --batch - 3 out");
    }
}

std::string flag_label(const flag_option& option) {
    const std::string long_label = std::string("--") + option.long_name;
    return option.short_name != '\0' ? std::string("-") + option.short_name + "/" + long_label
                                     : long_label;
}

// Whether the first of the help and version switches before "--" asks
// for either: they are answered even beside a malformed argument.
bool answered_at_once(const std::vector<std::string>& args, command_line& result) {
    for (const auto& arg : args) {
        if (arg == "--") {
            break;
        }
        if (is_help_switch(arg)) {
            result.help_requested = true;
            return true;
        }
        if (is_long_switch(arg, version_long_name)) {
            result.version_requested = true;
            return true;
        }
    }
    return false;
}

// The option `arg` names, and the value joined to it ("--name=value",
// "-nvalue"), if any.
named_option option_of(const std::string& arg, std::optional<std::string>& joined_value) {
    if (!starts_with(arg, "--")) {
        if (arg.size() > 2) {
            joined_value = arg.substr(2);
        }
        return find_short_option(arg[1], arg);
    }
    const std::size_t equals = arg.find('=');
    const named_option named = find_long_option(arg.substr(2, equals - 2), arg);
    if (named.answer_name == &help_long_name) { // with a value joined to it
        throw usage_error("argument -h/--help: takes no value: " + arg);
    }
    if (named.answer_name == &version_long_name) {
        throw usage_error("argument --version: takes no value: " + arg);
    }
    if (equals != std::string::npos) {
        joined_value = arg.substr(equals + 1);
    }
    return named;
}

std::string apply_option(const std::vector<std::string>& args, std::size_t& i,
                         command_line& result);

bool undoes_presets(const text_option& option, const std::string& value) {
    return std::string(option.long_name) == "like" && value == "none";
}

bool is_preset(const std::string& applied) {
    return starts_with(applied, "--like=");
}

// --like none: the settings again from their defaults, with every option
// applied so far but the presets, in their order, as if none had been
// given. What was given and where stay as they were.
void undo_presets(command_line& result) {
    const std::vector<std::string> applied = result.applied;
    const auto places = result.settings.option_places;
    const auto given = result.given_options;
    result.settings = run_settings{};
    result.applied.clear();
    for (const std::string& arg : applied) {
        if (!is_preset(arg)) {
            std::size_t i = 0;
            apply_option({arg}, i, result);
        }
    }
    result.settings.option_places = places;
    result.given_options = given;
}

// Applies the option `args[i]` names, with its value (joined, or the next
// argument, which `i` then moves past). Returns its long name.
std::string apply_option(const std::vector<std::string>& args, std::size_t& i,
                         command_line& result) {
    const std::string& arg = args[i];
    std::optional<std::string> joined_value;
    const any_option option = option_of(arg, joined_value).option;
    if (option.flag != nullptr) {
        if (joined_value) {
            throw usage_error("argument " + flag_label(*option.flag) + ": takes no value: " + arg);
        }
        result.settings.*(option.flag->field) = option.flag->sets;
        note_given(result, option.flag->long_name);
        result.applied.push_back(std::string("--") + option.flag->long_name);
        return option.flag->long_name;
    }
    const std::string label = option.with_text != nullptr
                                  ? std::string("--") + option.with_text->long_name
                                  : option_label(*option.with_value);
    if (!joined_value) {
        if (i + 1 >= args.size() || is_option(args[i + 1]) || args[i + 1] == "--") {
            throw usage_error("argument " + label + ": expected one argument");
        }
        joined_value = args[++i];
    }
    if (option.with_text != nullptr && undoes_presets(*option.with_text, *joined_value)) {
        undo_presets(result);
        note_given(result, option.long_name());
        return option.long_name();
    }
    if (option.with_text != nullptr) {
        option.with_text->apply(*joined_value, label, result.settings);
    } else {
        const std::int64_t value = parse_whole_number(*joined_value, label);
        if (value < option.with_value->least) {
            throw usage_error("argument " + label + ": must be at least " +
                              std::to_string(option.with_value->least) + ": '" + *joined_value +
                              "'");
        }
        result.settings.*(option.with_value->field) = value;
    }
    note_given(result, option.long_name());
    result.applied.push_back(std::string("--") + option.long_name() + "=" + *joined_value);
    return option.long_name();
}

// The recording (or list), the step and the output directory.
void apply_positionals(const std::vector<std::string>& positionals, run_settings& settings) {
    if (positionals.empty()) {
        throw usage_error("the following arguments are required: wav_filename");
    }
    if (settings.shard_count > 0 && !settings.batch) {
        throw usage_error("argument --shard: only with --batch");
    }
    settings.wav_filename = positionals[0];
    if (positionals.size() > 1) {
        try {
            settings.step_seconds = parse_whole_number(positionals[1], "step_seconds");
        } catch (const usage_error&) {
            if (!settings.batch) {
                refuse_several_recordings(positionals[1]);
            }
            throw;
        }
    }
    if (positionals.size() > 3) {
        throw usage_error("unrecognized argument: " + positionals[3]);
    }
    if (positionals.size() > 2) {
        settings.out_dir = positionals[2];
    }
}

// Applies the options of `file` as the command line's own, each refusal
// naming the file and the line; their names go to options_file_given.
void apply_options_file(const options_file& file, command_line& result) {
    for (const option_line& line : file.lines) {
        const std::vector<std::string> one{line.argument};
        std::size_t i = 0;
        try {
            if (is_help_switch(line.argument) || is_long_switch(line.argument, version_long_name)) {
                throw usage_error(line.argument + " is answered from the command line alone");
            }
            const std::string name = apply_option(one, i, result);
            note_option_place(result.settings, name, options_file_place(file.path, line.number));
        } catch (const usage_error& e) {
            throw usage_error(options_file_place(file.path, line.number) + e.what());
        }
    }
    result.options_file_given.swap(result.given_options);
}

bool given(const command_line& result, const std::string& long_name) {
    for (const auto* names : {&result.given_options, &result.options_file_given}) {
        if (std::find(names->begin(), names->end(), long_name) != names->end()) {
            return true;
        }
    }
    return false;
}

// Runs `check` of options together, which may hold options of `file` too:
// a refusal then says so.
template <typename checker>
void check_naming_file(const command_line& result, const options_file& file, checker check) {
    try {
        check();
    } catch (const usage_error& e) {
        if (result.options_file_given.empty()) {
            throw;
        }
        const std::string place = options_file_place(file.path);
        throw usage_error(e.what() + std::string(" (with the options of the ") +
                          place.substr(0, place.size() - 2) + ")");
    }
}

} // namespace

command_line parse_command_line(const std::vector<std::string>& args,
                                const options_file& defaults) {
    command_line result;
    if (answered_at_once(args, result)) {
        return result;
    }
    apply_options_file(defaults, result);
    std::vector<std::string> positionals;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (options_ended || !is_option(arg)) {
            positionals.push_back(arg);
        } else {
            forget_option_place(result.settings, apply_option(args, i, result));
        }
    }
    check_naming_file(result, defaults, [&] { check_combinations(result.settings); });
    result.settings.number_given = given(result, "number");
    apply_positionals(positionals, result.settings);
    std::vector<std::string> all_given = result.options_file_given;
    all_given.insert(all_given.end(), result.given_options.begin(), result.given_options.end());
    check_naming_file(result, defaults, [&] { check_long_term(result.settings, all_given); });
    return result;
}
