#pragma once

#include "option_table.hpp"
#include "run_settings.hpp"

#include <string>
#include <vector>

struct command_line {
    bool help_requested = false;
    bool version_requested = false;
    run_settings settings; // complete, defaults filled in, unless help or version was requested
};

// `args` excludes the program name. Throws usage_error.
command_line parse_command_line(const std::vector<std::string>& args);

// The usage line and the help, laid out for a terminal.
std::string usage_line(const std::string& program_name);
std::string help_text(const std::string& program_name);

// "sonoslice VERSION" and a line break.
std::string version_text();
