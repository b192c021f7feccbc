#pragma once

#include "index_page.hpp"
#include "run_outcome.hpp"
#include "run_settings.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct recording_job;

// One recording's page in the making: what it shows, filled in as its
// windows are kept, and where it goes.
struct recording_overview {
    std::string page_path;
    std::string folder; // its folder below a batch's out_dir; empty for a single run's
    recording_page page;
    std::optional<batch_row> row; // once the page is written and its content let go
    std::int64_t taken_num = -1;  // its windows, once no more are taken
};

// The page of a recording that was opened and planned with `own` (out_dir
// its pictures' folder), before any window: settings, scales, player.
// `folder` is that folder below a batch's out_dir ("" for a single run).
std::shared_ptr<recording_overview>
overview_of_job(const run_settings& own, const std::string& folder, const recording_job& job);

// The page of a recording `name` that could not be opened or planned, and
// why, to go into `out_dir` if that is a directory (none: it had no folder);
// `folder` as for overview_of_job.
std::shared_ptr<recording_overview> overview_of_failure(const std::string& name,
                                                        const std::string& failure,
                                                        const std::optional<std::string>& out_dir,
                                                        const std::string& folder);

// The pages of a run (settings.index): each recording's written once its
// last window is kept (at once when it has none), a batch's top page at the
// end. Recordings are opened, and their windows kept, in list order, from
// any two threads at once. A page that cannot be written is reported
// through `say` and counted as a failed write in `outcome`. Memory: the
// window lists of the recordings whose windows are in flight, and for a
// batch one small row per recording.
struct overview_pages {
    overview_pages(const run_settings& given, run_outcome& counts,
                   std::function<void(const std::string& line)> report)
        : settings(given), outcome(counts), say(std::move(report)) {}

    // A recording opened, or refused, in list order. A refused one's page
    // is written at once.
    void opened(std::shared_ptr<recording_overview> overview);

    // No more windows of the recording are taken: `window_num` were. With
    // none, its page is written at once.
    void taken(const std::shared_ptr<recording_overview>& overview, std::int64_t window_num);

    // A window listed for `overview`: every recording opened before it is
    // finished, and its page is written.
    void kept(const std::shared_ptr<recording_overview>& overview, page_window window);

    // The end of the run: every page not written yet is, those of
    // recordings whose windows were not all kept saying `failure` when it
    // is not empty (a batch's top page says it too), then a
    // batch's top page (out_dir/index.html; a share of --shard I/N, with N
    // above 1, index-I-of-N.html).
    void finish(const std::string& failure);

    const run_settings& settings;
    run_outcome& outcome;
    std::function<void(const std::string& line)> say;
    std::mutex mutex;
    std::deque<std::shared_ptr<recording_overview>> open; // pages not written yet, in list order
    std::vector<batch_row> rows;                          // a batch's, in list order
};
