#pragma once

#include "command_line.hpp"

#include <string>

// What to warn of, once a run, about options `parsed` gave that its output
// ignores: those only pictures use, when it writes arrays. "" when none.
std::string ignored_options_warning(const command_line& parsed);
