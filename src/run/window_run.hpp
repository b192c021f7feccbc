#pragma once

#include "frame_block.hpp"
#include "machine_limits.hpp"
#include "overview_pages.hpp"
#include "picture_bytes.hpp"
#include "recording_jobs.hpp"
#include "run_outcome.hpp"
#include "run_settings.hpp"
#include "window_decibels.hpp"
#include "window_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A run of windows, from recordings opened one after another, through the
// ordered pipeline: the calling thread takes each window in order (reading
// a stream's samples as they arrive), a worker makes its picture or array,
// and each is kept (written, listed, told to its page) in window order.
//
// Failures: a picture that cannot be written is reported and the run goes
// on (a full or read-only file system says so once, and how many more
// failed at the end); a window that cannot be made ends its recording
// after the windows before it are kept, and with it a single run; a batch
// goes on with its next recording. Anything else ends the run.

// What each worker keeps from window to window.
struct worker_buffers {
    frame_block frames;
    image_scratch image;
    png_scratch png;
    decibel_scratch decibels;
    legend_scratch legend;
};

// A window to make, with its samples when they come from a stream.
struct window_work {
    std::shared_ptr<recording_job> job;
    window span;
    std::vector<double> samples;
    bool exists = false; // its final file exists and is kept (-k)
};

// A window made: its file's bytes, or why they could not be made.
struct made_window {
    std::shared_ptr<recording_job> job;
    window span;
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    std::exception_ptr failure;
};

struct window_run {
    window_run(const run_settings& given, const machine_limits& limits, std::ostream& out_stream,
               std::ostream& err_stream);

    // For a batch: opens its list (from `in` for "-"). A list that cannot
    // be opened ends the run before any page is begun.
    void open_list(std::istream& in);

    // Opens the first recording and fits the workers to it. Throws what
    // ends the run.
    void start();

    // Images made at once: 1 until start.
    std::size_t worker_num() const { return buffers.size(); }

    // The next window of the recording at hand, or else of the next one
    // that has any; nothing when no recording is left. The calling thread's.
    std::optional<window_work> take();

    // The bytes of `work`'s file, by `worker`'s own buffers. Any thread.
    made_window make(const window_work& work, std::size_t worker);

    // Writes and lists a made window, in window order.
    void keep(made_window made);

    // After the last window, or after `failure` (null: none) ended the run:
    // the pages, and how many more writes failed alike.
    void finish(const std::exception_ptr& failure);

    const run_settings& settings;
    std::ostream& out;
    run_outcome outcome;
    recording_jobs recordings;
    overview_pages pages;

  private:
    std::shared_ptr<recording_job> open_next_recording();
    std::optional<window_work> next_window_of(const std::shared_ptr<recording_job>& job);
    stream_window read_stream_window(recording_job& job, window_work& work);
    void look_beyond_the_last_window(recording_job& job);
    void nothing_pictured(recording_job& job, const std::string& why);
    void fail_recording(recording_job& job, const std::exception_ptr& failure);
    bool write(recording_job& job, const made_window& made);
    void list(recording_job& job, const made_window& made);

    std::shared_ptr<recording_job> current; // the calling thread's
    std::vector<worker_buffers> buffers;    // one per worker
    frame_block stream_frames;              // the calling thread's, for streams read in order
    std::vector<double> beyond;             // the calling thread's, samples past -n's last window
    std::map<int, std::int64_t> unwritable; // writes that failed alike, by errno; keep's alone
};
