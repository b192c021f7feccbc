#pragma once

#include "index_page.hpp"
#include "output_file.hpp"
#include "recording_reader.hpp"
#include "run_outcome.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One recording's page in the making; only the pages read or write it.
struct recording_overview;

// The pages of a run (settings.index), told what happens to each recording
// and deciding what each page shows and when it is written: a recording's
// once its windows are all kept or lost (at once when it has none), a
// batch's top page at the end. Without settings.index they are told
// nothing and write nothing: `opened` gives a null page, and every call
// with a null page does nothing. Recordings are opened, and their windows
// kept, in list order, from any two threads at once. A page that cannot be
// written is reported through `say` and counted as a failed write in
// `outcome`. Memory: the window lists of the recordings whose windows are in
// flight, and for a batch one small row per recording.
struct overview_pages {
    overview_pages(const run_settings& given, run_outcome& counts,
                   std::function<void(const std::string& line)> report)
        : settings(given), outcome(counts), say(std::move(report)) {}

    // A batch's list opened: `inputs`, the list itself where it is a file,
    // are what its top page must not replace.
    void list_opened(const std::vector<read_input>& inputs);

    // A batch's list, or its share of it, named no recording, for `why`.
    void nothing_listed(const std::string& why);

    // A recording `name` opened and planned, its pictures going into
    // `out_dir`, which is `folder` below a batch's out_dir ("" for a single
    // run), its page not to replace any of `inputs`: the page that the
    // calls below are given for it.
    std::shared_ptr<recording_overview> opened(const std::string& name, const std::string& out_dir,
                                               const std::string& folder, const recording& source,
                                               const run_plan& plan,
                                               const std::vector<read_input>& inputs);

    // A recording `name` refused, for `failure`, before it had a plan: its
    // page is written at once into `out_dir` if that is a directory (none:
    // it had no folder), `folder` and `inputs` as for `opened`.
    void refused(const std::string& name, const std::string& failure,
                 const std::optional<std::string>& out_dir, const std::string& folder,
                 const std::vector<read_input>& inputs);

    // The recording gives no window, for the reason `why`.
    void nothing_pictured(const std::shared_ptr<recording_overview>& page, const std::string& why);

    // A window was listed: every recording opened before it is finished.
    void kept(const std::shared_ptr<recording_overview>& page, page_window window);

    // A window's picture or array could not be written.
    void lost(const std::shared_ptr<recording_overview>& page);

    // The recording failed: no window after the last one kept is shown,
    // and its page says `failure` (the first one it was told).
    void failed(const std::shared_ptr<recording_overview>& page, const std::string& failure);

    // No more windows of the recording are taken: `window_num` were.
    void all_taken(const std::shared_ptr<recording_overview>& page, std::int64_t window_num);

    // The end of the run: every page not written yet is, those of
    // recordings whose windows were not all kept saying `failure` when it
    // is not empty (a batch's top page says it too), then a batch's top
    // page (out_dir/index.html; a share of --shard I/N, with N above 1,
    // index-I-of-N.html).
    void finish(const std::string& failure);

  private:
    std::shared_ptr<recording_overview> register_page(std::shared_ptr<recording_overview> overview);
    void write_html(const std::string& path, const std::string& html,
                    const std::vector<read_input>& inputs);
    void write_page(recording_overview& overview);
    void pop_front();
    // Where a batch's page of its recordings goes: index.html, or a share's.
    std::string top_page_path() const;
    // A recording read at the top page's place keeps the page off it.
    void keep_top_page_off(const std::vector<read_input>& inputs);

    const run_settings& settings;
    run_outcome& outcome;
    std::function<void(const std::string& line)> say;
    std::mutex mutex;
    std::deque<std::shared_ptr<recording_overview>> open; // pages not written yet, in list order
    std::vector<batch_row> rows;                          // a batch's, in list order
    std::vector<read_input> list_inputs;                  // what the top page must not replace
    std::string list_note;                                // why a batch has no row, if it has none
};
