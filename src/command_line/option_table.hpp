#pragma once

#include "run_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The program's options, each with its help and the check of its value,
// in the order the help lists them: the grammar that reads them lives in
// command_line, the help's layout in help_text, which refills each help to
// the terminal's width (a line break in a help is one more blank).

// An argument list outside the grammar; the entry prints the usage line
// before the message and ends with status 2.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options that take a whole-number value, in the order the help lists them.
// Only a range that makes the argument list itself meaningless is a usage
// error here; what depends on the recording is refused by plan_run.
struct value_option {
    char short_name; // '\0': long form only
    const char* long_name;
    std::int64_t run_settings::*field;
    const char* help;
    std::int64_t least;        // smallest value accepted
    bool picture_only = false; // arrays (--format npy) ignore it
};

// throws usage_error naming `label` for a value outside its grammar.
struct text_option {
    const char* long_name;
    const char* placeholder;
    const char* help;
    void (*apply)(const std::string& value, const std::string& label, run_settings& settings);
    bool after_switches = false; // listed after the switches, beside the batch's own
    // Options added later lose abbreviations to earlier ones (see
    // find_long_option): 1 for the first options with text values, 2 for
    // those after them.
    int generation = 1;
    bool picture_only = false; // arrays (--format npy) ignore it
};

// Switches that take no value, listed after the options with values.
struct flag_option {
    char short_name; // '\0': long form only
    const char* long_name;
    bool run_settings::*field;
    const char* help;
    int generation = 0;        // as text_option's: 0 for the first switches
    bool picture_only = false; // arrays (--format npy) ignore it
    bool sets = true;          // the value the switch gives `field`
};

// A table of options, to be walked with a range-for.
template <typename option> struct option_table {
    const option* first;
    std::size_t count;
    const option* begin() const { return first; }
    const option* end() const { return first + count; }
};

option_table<value_option> value_options();
option_table<text_option> text_options();
option_table<flag_option> flag_options();
// "--no-NAME" for each switch that turns a setting on, turning it off: the
// way to undo a switch an options file gave. Not listed in the help's table
// (its epilog names the rule); the latest generation, so that no
// abbreviation of an older option changes meaning.
option_table<flag_option> negated_flag_options();

// An option of the three tables, as its whole long name finds it: exactly
// one of the pointers is set.
struct any_option {
    const value_option* with_value = nullptr;
    const text_option* with_text = nullptr;
    const flag_option* flag = nullptr;

    const char* long_name() const;
    int generation() const; // value options: 0, as the first switches
    bool picture_only() const;
    bool takes_value() const { return flag == nullptr; }
};

// Every option, the value options first, then those with text, then the
// switches, then their negations.
std::vector<any_option> every_option();

// The option whose long name is `long_name` exactly, if there is one.
std::optional<any_option> option_named(const std::string& long_name);

// A decimal whole number with an optional sign, for the argument `what`.
// Throws usage_error naming `what` for any other text, or one out of range.
std::int64_t parse_whole_number(const std::string& text, const std::string& what);

// A library whose values a --like preset promises, and its names for what
// the command line calls --bands and --min-frequency.
struct library_names {
    const char* library;
    const char* bands;
    const char* min_frequency;
};

// The library `like` (a --like preset, or none) promises the values of, if any.
std::optional<library_names> library_of(const std::optional<std::string>& like);

// Settings that are only meaningful together, once the whole list is read.
// Throws usage_error.
void check_combinations(const run_settings& settings);

// --long-term against the rest of the command line, once the positional
// step_seconds is known: a picture holds a whole number of bins, and the
// options a long-term run does not take are refused. Throws usage_error.
void check_long_term(const run_settings& settings, const std::vector<std::string>& given_options);
