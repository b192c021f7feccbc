#pragma once

#include "keyword_options.hpp"

#include <string>
#include <vector>

// The docstring of function `name` whose first lines Python's inspect and
// help() read as its signature: `positionals` (each as Python writes it,
// "step_seconds=3"), then, keyword-only and each defaulting to None, every
// option of the program's tables but `refused`, in the order its help lists
// them and spelt as Python spells them (`_` for `-`); then `summary`, and a
// line per keyword with the help the program gives its option.
std::string documented_signature(const std::string& name,
                                 const std::vector<std::string>& positionals,
                                 const std::vector<refused_option>& refused,
                                 const std::string& summary);
