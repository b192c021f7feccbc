#pragma once

#include "diagnostic.hpp"
#include "machine_limits.hpp"
#include "metadata_file.hpp"
#include "overview_pages.hpp"
#include "recording_jobs.hpp"
#include "run_events.hpp"
#include "run_messages.hpp"
#include "run_outcome.hpp"
#include "run_settings.hpp"
#include "window_files.hpp"
#include "window_source.hpp"

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <optional>
#include <vector>

// The program's run of windows, from recordings opened one after another,
// through the ordered pipeline: the calling thread takes each window in
// order, a worker makes its file's bytes, and each is kept (written,
// listed, told to the receivers) in window order.
//
// Failures: a file that cannot be written is reported and the run goes on;
// a window that cannot be made ends its recording after the windows before
// it are kept, and with it a single run; a batch goes on with its next
// recording. Anything else ends the run.
struct window_run {
    // Assembles the run: its receivers (metadata files, overview pages,
    // messages), its recordings and its window source, which runs
    // `stop_check`; its workers' buffers are `kept_buffers`, fitted to
    // them as it starts.
    window_run(const run_settings& given, const machine_limits& limits, std::ostream& out_stream,
               std::ostream& err_stream, std::vector<worker_buffers>& kept_buffers,
               window_source::check stop_check);

    // For a batch: opens its list (from `in` for "-"). A list that cannot
    // be opened ends the run before any page is begun.
    void open_list(std::istream& in);

    // Opens the first recording and fits the workers to it. Throws what
    // ends the run.
    void start();

    // Files made at once: 1 until start.
    std::size_t worker_num() const { return workers; }

    // The next window in order; nothing when no recording is left.
    std::optional<window_work> take() { return source.take(); }

    // The bytes of `work`'s file, by `worker`'s own buffers. Any thread.
    made_window make(const window_work& work, std::size_t worker) {
        return window_source::make(work, window_form::file, buffers[worker]);
    }

    // Writes and lists a made window, in window order.
    void keep(made_window made);

    // After the last window, or after `failure` (null: none) ended the run.
    void finish(const std::exception_ptr& failure);

    // What the run did, once it is finished.
    run_outcome outcome() const;

  private:
    std::optional<opened_recording> open_next();

    const run_settings& settings;
    diagnostic_stream diagnostics;
    run_receivers receivers;
    metadata_files* metadata = nullptr; // among the receivers
    overview_pages* pages = nullptr;    // among the receivers
    run_messages* messages = nullptr;   // among the receivers
    recording_jobs recordings;
    window_source source;
    window_files files;
    std::vector<worker_buffers>& buffers; // one per worker
    std::size_t workers = 1;
};
