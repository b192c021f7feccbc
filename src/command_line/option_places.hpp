#pragma once

#include "run_settings.hpp"

#include <string>

// Where an options file gave an option: "VARIABLE file 'PATH', line N: ",
// kept with the settings (as option_places) so that a value refused only
// once the recording is known still says which line to mend.
void note_option_place(run_settings& settings, const std::string& long_name,
                       const std::string& place);

// The command line gave `long_name` again: its value is no longer the file's.
void forget_option_place(run_settings& settings, const std::string& long_name);

// The place the option `long_name` (no dashes) was read from, "" when the
// command line gave it or nobody did: the opening of a refusal of its value.
std::string option_place(const run_settings& settings, const std::string& long_name);
