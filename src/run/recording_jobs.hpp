#pragma once

#include "font_face.hpp"
#include "machine_limits.hpp"
#include "output_file.hpp"
#include "recording_list.hpp"
#include "recording_reader.hpp"
#include "run_outcome.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct recording_overview; // its page's, which the pages alone read and write

// Creates `out_dir` with its parents unless it is empty or exists. Throws
// std::runtime_error saying what stands in the way. A directory is always
// created before the input it is for is opened (a run's before its list or
// recording, a listed recording's before that recording), so that it exists
// even when that input proves unreadable, whether the run is single or a
// batch.
void create_output_directory(const std::string& out_dir);

// A recording being pictured, shared by its windows in flight.
struct recording_job {
    std::string name;                // as given or listed, for messages
    std::string out_dir;             // its pictures' directory, as settings.out_dir names one
    std::string folder;              // that directory below a batch's out_dir; "" for a single run
    recording source;                // a file's: its workers' alone, under `reading`
    bool is_stream = false;          // read in order, as its samples arrive, by the calling thread
    bool decoded_from_fresh = false; // each read opens the file afresh
    run_plan plan;
    std::mutex reading;              // its workers share the recording's one position
    std::int64_t next_window = 0;    // the calling thread's alone
    std::int64_t taken_num = 0;      // windows handed on to be made, the calling thread's alone
    bool looked_beyond = false;      // a stream cut by -n: whether it goes on was looked at
    std::atomic<bool> failed{false}; // a window failed: none after it is kept
    std::shared_ptr<recording_overview> page; // with --index: what its page is told
    std::vector<read_input> inputs;           // it and a batch's list: no output replaces them
};

// Reads `frame_num` frames of the job's channel from `start_index` on into
// `out`, as plan_run checked them, for a recording that is a file, from any
// worker. What it gives, or the failure it throws (std::runtime_error),
// depends on the file and the frames alone, not on reads before it.
void read_file_samples(recording_job& job, std::int64_t start_index, std::int64_t frame_num,
                       double* out, frame_block& frames);

// A recording of the run as opening it went: opened and planned, or refused.
struct opened_recording {
    std::shared_ptr<recording_job> job; // null when refused
    std::string name;                   // as given or listed
    std::exception_ptr refusal;         // why it was refused
    std::optional<std::string> out_dir; // the directory made for it, when it got that far
    std::string folder;                 // as recording_job's
    std::vector<read_input> inputs;     // as recording_job's, as far as they are there
};

// The recordings of a run, one at a time, each opened and planned: the one
// the settings name, or those of the list they name. Failures are reported
// on the error stream (a batch's counted, so that its next recording
// follows) or thrown (a single recording's). Its reports may come from any
// thread.
struct recording_jobs {
    // Loads the legend's font when the settings ask for legends on
    // pictures. Throws std::runtime_error when it cannot.
    recording_jobs(const run_settings& given, const machine_limits& limits,
                   std::ostream& error_stream, run_outcome& counts);

    // For a batch: creates the output directory (with --index, removing
    // what killed runs left of its page there), then opens the list the
    // settings name ("-": `in`).
    void open_list(std::istream& in);

    // The next recording, opened or refused, or nothing when none is left.
    std::optional<opened_recording> open_next();

    // The warnings a recording gets as soon as it is opened: cut short,
    // empty bands.
    void warn_on_opening(const recording_job& job);

    // Warns when `came` frames are fewer than the job's header declares.
    void warn_cut_short(const recording_job& job, std::int64_t came);

    // One warning line about the job, naming it in a batch.
    void warn_about(const recording_job& job, const std::string& why);
    // Says how many bands of the job's axis are empty, if any are: at once
    // for a single run, once at the end for a batch.
    void warn_empty_bands(const recording_job& job);
    void warn_empty_bands_of_batch();

    // Notes the whole windows of the job's recording that the default -n
    // leaves unpictured, to be said once at the end of a run that did not
    // fail.
    void note_unpictured_windows(const recording_job& job);
    // The same for a stream that holds another whole window after the last
    // one -n allows: how many more is not known.
    void note_stream_goes_on(const recording_job& job);
    void warn_unpictured_windows();

    // Why a batch pictured no recording because its list, or its share of
    // it, named none; "" when it named one, and for a single run.
    std::string why_nothing_is_listed() const;

    // A failure of a batch's recording is reported; any other is rethrown.
    void report_failure(const std::string& name, const std::exception_ptr& failure);

    // Writes a diagnostic line on the error stream.
    void say(const std::string& line);

    const run_settings& settings;
    const machine_limits machine;
    std::shared_ptr<const font_face> legend_font; // with --legend on pictures, loaded once
    std::ostream& err;
    run_outcome& outcome;
    std::mutex reporting; // taking and keeping both report, at the same time
    recording_list list;  // a batch's
    std::int64_t entry_num = 0;
    bool single_given = false;
    std::vector<read_input> list_inputs;                   // a batch's list, when it is a file
    std::int64_t empty_band_recording_num = 0;             // of a batch
    std::pair<std::string, std::string> first_empty_bands; // the first one's name and warning
    struct {
        std::int64_t recording_num = 0; // recordings with whole windows left unpictured
        std::int64_t pictured_num = 0;  // a single run's windows pictured
        std::int64_t window_num = 0;    // the most whole windows any of them holds
        bool count_unknown = false;     // a stream went on past -n: by how much is not known
    } unpictured;
};

// The message of a failure, as diagnostics and pages show it.
std::string message_of(const std::exception_ptr& failure);
