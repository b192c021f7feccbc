#pragma once

#include "diagnostic.hpp"
#include "json_text.hpp"
#include "output_file.hpp"
#include "run_events.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The name of the file beside a recording's pictures or arrays that says
// how they were made.
extern const char* const metadata_file_name;

// A picture or array a run wrote, or kept (-k), as that file lists it.
struct listed_file {
    std::string name; // beside the metadata file
    std::int64_t start_second = 0;
    std::int64_t end_second = 0;
    bool kept = false; // there already, not made by this run
    // On a scale below each picture's top: the picture's largest power in
    // the scale's dB, its level 255; none where it is not known (kept) or
    // the picture has no power.
    std::optional<double> top_decibels;
};

// The JSON text of that file for the windows of `plan`, made from the
// recording called `recording_name` (as given or listed): the program and
// its version, the recording (json_name_members), and the settings as describe_settings gives
// them (the level scale as numbers among them), then the frequency of each
// row from the lowest (an array's row 0, a picture's bottom row), the time
// of each column's centre from the window's start, and `files`, in window
// order. Needs a plan with windows.
std::string metadata_text(const std::string& recording_name, const run_plan& plan,
                          const std::vector<listed_file>& files = {});

// One recording's metadata file in the making; only metadata_files reads
// or writes it.
struct pending_metadata;

// The metadata files of a run (settings.metadata), a receiver of its events
// (run_events.hpp): each recording's is written once its windows are all
// kept or lost, listing the files kept, replacing it whole, never over one
// of the run's inputs; with settings.skip_existing one that is there stays
// when the run made no file of that recording. A recording without windows
// gets none. One that cannot be written is reported on the error stream
// and counted. Memory: the text and file list of the recordings whose
// windows are in flight.
struct metadata_files {
    metadata_files(const run_settings& given, diagnostic_stream& stream)
        : settings(given), diagnostics(stream) {}

    // A receiver of the run's events.
    void operator()(const run_event& event);

    // Metadata files that could not be written.
    std::int64_t failed_write_num() const { return failed_num; }

    void on(const recording_opened& event);
    void on(const window_kept& event);
    void on(const window_lost& event);
    void on(const windows_taken& event);
    void on(const run_finished& event);
    template <typename other_event> void on(const other_event&) {}

  private:
    pending_metadata* pending_of(const recording_job& job);
    void write_if_done(pending_metadata& pending);
    void write(pending_metadata& pending);
    void pop_front();

    const run_settings& settings;
    diagnostic_stream& diagnostics;
    std::int64_t failed_num = 0;
    std::mutex mutex;
    std::deque<std::shared_ptr<pending_metadata>> open; // in list order, not written yet
};
