/*
 * Turns the program's arguments into a command_line, or throws a usage_error at the first argument
 * it cannot accept. One pass looks only for a help or version switch; a second sorts what is left
 * into positionals and options, resolving each option's name against the option tables and storing
 * its value in the settings through the table entry itself. The long name of each option given is
 * kept beside the settings, so that later checks can tell a given value from a default. Checks
 * across options and the reading of the positionals wait until that second pass is done.
 */
#include "command_line.hpp"
#include "option_suggestion.hpp"
#include "option_table.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace {

const std::string help_long_name = "help";
const std::string version_long_name = "version";

// A text shorter than the prefix compares unequal, and an empty prefix matches every text: `--=5`
// has an empty name, fits every long option and so ends as ambiguous.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A minus sign followed by a digit is a value (a negative number), not an
// option, so that `-e -1` and a negative step read as the user meant.
bool is_option(const std::string& arg) {
    // A lone "-" is a positional, which lets `--batch -` name its list.
    if (arg.size() < 2 || arg[0] != '-') {
        return false;
    }
    // isdigit is undefined for a negative char, hence the casts. "-.5" counts as a number, "-."
    // and "-.x" as options.
    const unsigned char next = static_cast<unsigned char>(arg[1]);
    const bool negative_number =
        std::isdigit(next) ||
        (next == '.' && arg.size() > 2 && std::isdigit(static_cast<unsigned char>(arg[2])));
    return !negative_number;
}

// The test runs from the full name to the argument, so abbreviations match: "--he" is help,
// "--helper" is not. A bare "--" is too short to count.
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

// An option as the argument list names it: one with a value, a switch, or
// (both null) the help or version switch.
struct named_option {
    // Both finders set exactly one of these four pointers, and the caller branches on which. They
    // are filled by position, so a new member belongs at the end. They point into the option
    // tables, which must therefore outlive the parse.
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
        int generation; // added after the abbreviations users already had: above 0
    };
    std::vector<candidate> matches;
    const auto consider = [&](const char* long_name, named_option option, int generation) {
        if (starts_with(long_name, name)) {
            matches.push_back({option, long_name, generation});
        }
    };
    for (const auto& option : value_options()) {
        consider(option.long_name, {&option, nullptr}, 0);
    }
    for (const auto& option : text_options()) {
        consider(option.long_name, {nullptr, nullptr, nullptr, &option}, option.generation);
    }
    for (const auto& option : flag_options()) {
        consider(option.long_name, {nullptr, &option}, option.generation);
    }
    for (const std::string* answer : {&help_long_name, &version_long_name}) {
        consider(answer->c_str(), {nullptr, nullptr, answer}, 0);
    }
    // An exact name wins before abbreviations are weighed; otherwise an option whose name begins
    // another's might not be reachable.
    for (const auto& match : matches) {
        if (match.long_name == name) {
            return match.option;
        }
    }
    // An abbreviation keeps the meaning it had before later options came
    // (--c is still --channel, not ambiguous with --colormap; --l and --le
    // still --levels, not ambiguous with --like or --legend).
    for (int generation = 0; generation < 3; ++generation) {
        const auto is_earlier = [generation](const candidate& match) {
            return match.generation <= generation;
        };
        if (std::count_if(matches.begin(), matches.end(), is_earlier) == 1) {
            return std::find_if(matches.begin(), matches.end(), is_earlier)->option;
        }
    }
    if (matches.empty()) {
        std::vector<std::string> known;
        for (const auto& option : value_options()) {
            known.emplace_back(option.long_name);
        }
        for (const auto& option : text_options()) {
            known.emplace_back(option.long_name);
        }
        for (const auto& option : flag_options()) {
            known.emplace_back(option.long_name);
        }
        known.push_back(help_long_name);
        known.push_back(version_long_name);
        const std::vector<std::string> close = closest_options(name, known);
        std::string hint;
        // Three suggestions read " (did you mean --a, --b or --c"; the closing "?)" is added where
        // the error is thrown.
        for (std::size_t i = 0; i < close.size(); ++i) {
            hint += (i == 0                  ? " (did you mean --"
                     : i + 1 == close.size() ? " or --"
                                             : ", --") +
                    close[i];
        }
        throw usage_error("unrecognized argument: " + arg + (hint.empty() ? "" : hint + "?)"));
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

// A short_name of '\0' marks an option that has none, so it must not match. Text options are not
// searched, as they go by long name only.
named_option find_short_option(char name, const std::string& arg) {
    for (const auto& option : value_options()) {
        if (option.short_name == name && name != '\0') {
            return {&option, nullptr};
        }
    }
    for (const auto& option : flag_options()) {
        if (option.short_name == name && name != '\0') {
            return {nullptr, &option};
        }
    }
    throw usage_error("unrecognized argument: " + arg);
}

// Keeps each long name once, in the order first given. However the option was spelled or
// abbreviated, the full name is stored, so later lookups need compare only that.
void note_given(command_line& result, const std::string& long_name) {
    if (std::find(result.given_options.begin(), result.given_options.end(), long_name) ==
        result.given_options.end()) {
        result.given_options.push_back(long_name);
    }
}

// Several recordings where one is read (a shell's glob, say) put a
// recording's name where the step belongs: point to the batch.
void refuse_several_recordings(const std::string& step) {
    // The error_code form does not throw. Where the path cannot be examined, does not exist or is
    // a directory, this returns quietly and the caller reports the original number error instead.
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

} // namespace

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line result;
    // Help and the version are answered even beside a malformed argument,
    // so look for them first; the first one given is answered.
    for (const auto& arg : args) {
        // Values are not told apart from options in this pass: in `-n --help` the help is
        // answered. After "--" the same word is a positional.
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
            // For `--levels=5` the '=' is at 8, so six characters from 2 on give "levels". Without
            // an '=' the count is huge and substr stops at the end of the argument.
            named = find_long_option(arg.substr(2, equals - 2), arg);
            // The first pass has already returned for a plain help or version switch, so only one
            // with an '=' gets here. It must be refused before the label is built below, where
            // with_value would be null.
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
            // `-n5` carries its value "5". For a switch the extra letters count as a value too and
            // are refused, so short switches cannot be bundled.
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
            note_given(result, named.flag->long_name);
            continue;
        }
        // Switches, help and version are dealt with by now, so exactly one of with_text and
        // with_value is set.
        const std::string label = named.with_text != nullptr
                                      ? std::string("--") + named.with_text->long_name
                                      : option_label(*named.with_value);
        if (!joined_value) {
            // A following argument that looks like an option is not taken as the value, though
            // "-1" is. A value that starts with a dash and a letter has to be joined, as in
            // `--name=-x`.
            if (i + 1 >= args.size() || is_option(args[i + 1]) || args[i + 1] == "--") {
                throw usage_error("argument " + label + ": expected one argument");
            }
            // Advancing i consumes the value, which would otherwise be read again as a positional.
            joined_value = args[++i];
        }
        if (named.with_text != nullptr) {
            named.with_text->apply(*joined_value, label, result.settings);
            note_given(result, named.with_text->long_name);
            continue;
        }
        const value_option* option = named.with_value;
        const std::int64_t value = parse_whole_number(*joined_value, label);
        // The bound is inclusive: with a least of 1, 1 passes and 0 is refused. An option given
        // twice keeps its last value.
        if (value < option->least) {
            throw usage_error("argument " + label + ": must be at least " +
                              std::to_string(option->least) + ": '" + *joined_value + "'");
        }
        result.settings.*(option->field) = value;
        note_given(result, option->long_name);
    }
    // Runs after every option is stored, so their order does not matter, but before number_given
    // and the positionals are filled in: it cannot rely on those.
    check_combinations(result.settings);
    // Tells a given -n from the default even where the two are equal; run_messages remarks on
    // unpictured windows only for the default.
    result.settings.number_given =
        std::find(result.given_options.begin(), result.given_options.end(), "number") !=
        result.given_options.end();

    if (positionals.empty()) {
        throw usage_error("the following arguments are required: wav_filename");
    }
    if (result.settings.shard_count > 0 && !result.settings.batch) {
        throw usage_error("argument --shard: only with --batch");
    }
    result.settings.wav_filename = positionals[0];
    if (positionals.size() > 1) {
        // Parsed before surplus positionals are refused, so that `a.wav b.wav c.wav d.wav` gets
        // the advice about --batch rather than a complaint about "d.wav". If no advice applies,
        // the number error is thrown on unchanged.
        try {
            result.settings.step_seconds = parse_whole_number(positionals[1], "step_seconds");
        } catch (const usage_error&) {
            if (!result.settings.batch) {
                refuse_several_recordings(positionals[1]);
            }
            throw;
        }
    }
    if (positionals.size() > 3) {
        throw usage_error("unrecognized argument: " + positionals[3]);
    }
    if (positionals.size() > 2) {
        result.settings.out_dir = positionals[2];
    }
    // Comes last because it is handed the finished settings, step and output directory included,
    // along with the names of the options given.
    check_long_term(result.settings, result.given_options);
    return result;
}
