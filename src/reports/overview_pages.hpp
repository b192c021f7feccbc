#pragma once

#include "diagnostic.hpp"
#include "index_page.hpp"
#include "output_file.hpp"
#include "recording_reader.hpp"
#include "run_events.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The path of `recording_path` from the folder `out_dir` (empty: the
// current one), both as the file system resolves them (links followed), so
// that it holds wherever the two lie; empty when either cannot be resolved.
std::string path_from_folder(const std::string& recording_path, const std::string& out_dir);

// One recording's page in the making; only the pages read or write it.
struct recording_overview;

// The pages of a run (settings.index), a receiver of its events
// (run_events.hpp), deciding what each page shows and when it is written: a
// recording's once its windows are all kept or lost (at once when it has
// none), a batch's top page at the end. Without settings.index they keep
// and write nothing. A page that cannot be written is reported on the
// error stream and counted. Memory: the window lists of the recordings
// whose windows are in flight, and for a batch one small row per recording.
struct overview_pages {
    overview_pages(const run_settings& given, diagnostic_stream& stream)
        : settings(given), diagnostics(stream) {}

    // A receiver of the run's events.
    void operator()(const run_event& event);

    // Pages that could not be written.
    std::int64_t failed_write_num() const { return failed_num; }

    void on(const list_opened& event);
    void on(const nothing_listed& event);
    void on(const recording_opened& event);
    void on(const recording_refused& event);
    void on(const nothing_pictured& event);
    void on(const window_kept& event);
    void on(const window_lost& event);
    void on(const recording_failed& event);
    void on(const windows_taken& event);
    // Every page not written yet is, those of recordings whose windows were
    // not all kept saying the failure, if any (a batch's top page says it
    // too), then a batch's top page (out_dir/index.html; a share of --shard
    // I/N, with N above 1, index-I-of-N.html).
    void on(const run_finished& event);
    template <typename other_event> void on(const other_event&) {}

  private:
    recording_overview* page_of(const recording_job& job);
    void register_page(std::shared_ptr<recording_overview> overview);
    void write_html(const std::string& path, const std::string& html,
                    const std::vector<read_input>& inputs);
    void write_page(recording_overview& overview);
    void write_if_done(recording_overview& overview);
    void pop_front();
    // Where a batch's page of its recordings goes: index.html, or a share's.
    std::string top_page_path() const;
    // A recording read at the top page's place keeps the page off it.
    void keep_top_page_off(const std::vector<read_input>& inputs);

    const run_settings& settings;
    diagnostic_stream& diagnostics;
    std::int64_t failed_num = 0;
    std::mutex mutex;
    std::deque<std::shared_ptr<recording_overview>> open; // pages not written yet, in list order
    std::vector<batch_row> rows;                          // a batch's, in list order
    std::vector<read_input> list_inputs;                  // what the top page must not replace
    std::string list_note;                                // why a batch has no row, if it has none
};
