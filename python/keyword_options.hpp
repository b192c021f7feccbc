#pragma once

#include "run_settings.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

// Options of a Python call that make no sense there, each with the reason
// given when it is passed.
struct refused_option {
    const char* name; // as Python spells it: `_` for `-`
    const char* reason;
};

// Throws ValueError with the reason for a keyword `name` given to call
// `call` that is among `refused`, and TypeError, worded as Python's, for one
// that names neither one of its `parameters` nor an option, with the names
// close to it among both as the program suggests options ("did you mean
// 'sample_rate'?").
void check_keyword_name(const std::string& call, const std::string& name,
                        const std::vector<std::string>& parameters,
                        const std::vector<refused_option>& refused);

// The settings the program's command line gives for `options`, each keyword
// turned into its long option (`frequency_scale="mel"` into
// `--frequency-scale=mel`, `full_scale=True` into `--full-scale`, False and
// None into nothing), followed by `positionals`, so that every value is read
// and checked by the program's own code. Throws pybind11::type_error for a
// keyword that names no option exactly or a value of the wrong kind, and
// pybind11::value_error for a refused option, a value the command line
// refuses (with its message), and a `number` below 1, which the command
// line takes as a run that pictures nothing.
run_settings settings_of(const pybind11::kwargs& options, std::vector<std::string> leading,
                         const std::vector<std::string>& positionals,
                         const std::vector<refused_option>& refused);
