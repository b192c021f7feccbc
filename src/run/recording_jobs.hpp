#pragma once

#include "machine_limits.hpp"
#include "recording_list.hpp"
#include "recording_reader.hpp"
#include "run_driver.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

// Creates `out_dir` with its parents unless it is empty or exists. Throws
// std::runtime_error saying what stands in the way.
void create_output_directory(const std::string& out_dir);

// A recording being pictured, shared by its windows in flight.
struct recording_job {
    std::string name; // as given or listed, for messages
    recording source;
    run_plan plan;
    std::mutex reading;           // its workers share the recording's one position
    std::int64_t next_window = 0; // the rest: the calling thread's alone
    bool failed = false;
};

// The recordings of a run, one at a time, each opened and planned: the one
// the settings name, or those of the list they name. A single recording's
// failures throw; a batch's are reported on the error stream, counted, and
// its next recording follows.
struct recording_jobs {
    recording_jobs(const run_settings& given, std::ostream& error_stream, run_outcome& counts)
        : settings(given), err(error_stream), outcome(counts) {}

    // The next recording, or nullptr when none is left.
    std::shared_ptr<recording_job> next();

    void warn_nothing_pictured(const recording_job& job, const std::string& why);

    // A failure of a batch's recording is reported; any other is rethrown.
    void report_failure(const std::string& name, const std::exception_ptr& failure);

    const run_settings& settings;
    std::ostream& err;
    run_outcome& outcome;
    machine_limits machine = this_machine();
    recording_list list; // a batch's, opened by the caller
    std::int64_t entry_num = 0;
    bool single_given = false;
};
