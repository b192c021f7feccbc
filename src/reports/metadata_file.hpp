#pragma once

#include "json_text.hpp"
#include "output_file.hpp"
#include "run_events.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"

#include <string>
#include <vector>

// The name of the file beside a recording's pictures or arrays that says
// how they were made.
extern const char* const metadata_file_name;

// The JSON text of that file for the windows of `plan`, made from the
// recording called `recording_name` (as given or listed): the program and
// its version, the recording (json_name_members), and the settings as describe_settings gives
// them, then the frequency of each row from the lowest (an array's row 0, a
// picture's bottom row) and the time of each column's centre from the
// window's start. Needs a plan with windows.
std::string metadata_text(const std::string& recording_name, const run_plan& plan);

// Writes metadata_text into out_prefix + metadata_file_name, replacing it
// whole, with settings.metadata, unless settings.skip_existing and a final
// file is there, or the plan has no window; never over one of `inputs`.
// Throws file_write_error naming the file.
void write_metadata(const run_settings& settings, const std::string& recording_name,
                    const run_plan& plan, const std::vector<read_input>& inputs);

// The metadata files of a run, a receiver of its events (run_events.hpp):
// each recording's is written as it opens, as write_metadata says. One
// that cannot be written refuses its recording, so it is assembled before
// the receivers that record openings.
struct metadata_files {
    explicit metadata_files(const run_settings& given) : settings(given) {}

    // Throws file_write_error naming the file.
    void operator()(const run_event& event) const;

    const run_settings& settings;
};
