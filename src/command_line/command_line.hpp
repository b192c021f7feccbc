#pragma once

#include "option_table.hpp"
#include "options_file.hpp"
#include "run_settings.hpp"

#include <cstddef>
#include <string>
#include <vector>

struct command_line {
    bool help_requested = false;
    bool version_requested = false;
    run_settings settings; // complete, defaults filled in, unless help or version was requested
    // The long names of the options given, each once, in the order first
    // given, so that what a run ignores can be named.
    std::vector<std::string> given_options;
    // Those the options file gave (see options_file), each once: taken as
    // given for -n, but not warned of where they do not apply.
    std::vector<std::string> options_file_given;
    // Every option applied, the file's first, each as one argument
    // ("--name" or "--name=VALUE"): what --like none applies again without
    // the presets.
    std::vector<std::string> applied;
};

// `args` excludes the program name; the options of `defaults` come before
// them. Throws usage_error.
command_line parse_command_line(const std::vector<std::string>& args,
                                const options_file& defaults = {});

// The usage, then the help, laid out for a terminal `width` columns wide
// (see terminal_width): usage parts are moved whole to the next line, help
// texts refilled; no line is wider than `width` unless a single word is.
// Each ends with a line break.
std::string usage_text(const std::string& program_name, std::size_t width);
std::string help_text(const std::string& program_name, std::size_t width);

// "sonoslice VERSION" and a line break.
std::string version_text();
