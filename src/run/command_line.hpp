#pragma once

#include "run_settings.hpp"

#include <stdexcept>
#include <string>
#include <vector>

// An argument list outside the grammar; the entry prints the usage line
// before the message and ends with status 2.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct command_line {
    bool help_requested = false;
    bool version_requested = false;
    run_settings settings; // complete, defaults filled in, unless help or version was requested
};

// `args` excludes the program name. Throws usage_error.
command_line parse_command_line(const std::vector<std::string>& args);

std::string usage_line(const std::string& program_name);
std::string help_text(const std::string& program_name);

// "sonoslice VERSION" and a line break.
std::string version_text();
