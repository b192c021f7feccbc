#include "overview_pages.hpp"

#include "browser_playback.hpp"
#include "diagnostic.hpp"
#include "file_identity.hpp"
#include "number_text.hpp"
#include "output_file.hpp"
#include "scale_text.hpp"
#include "settings_description.hpp"

#include <filesystem>
#include <system_error>

// One recording's page in the making: what it shows, filled in as its
// windows are kept, and where it goes.
struct recording_overview {
    std::string page_path;          // empty: a batch's entry refused before it had a folder
    std::string folder;             // its folder below a batch's out_dir; empty for a single run's
    std::vector<read_input> inputs; // what the page must not replace
    recording_page page;
    std::optional<batch_row> row; // once the page is written and its content let go
    std::int64_t taken_num = -1;  // its windows, once no more are taken
};

namespace {

// Labels nearer than this, as a fraction of a scale's height, would overlap
// on a thumbnail.
constexpr double least_tick_gap = 0.08;

std::string page_path_in(const std::string& out_dir) {
    return out_dir.empty() ? "index.html" : out_dir + "/index.html";
}

// The recording's path from the page's folder, both as the file system
// resolves them (links followed), so that it holds wherever the two lie.
std::string path_from_folder(const std::string& recording_path, const std::string& out_dir) {
    std::error_code error;
    const auto recording = std::filesystem::weakly_canonical(recording_path, error);
    if (error) {
        return "";
    }
    const auto folder = std::filesystem::weakly_canonical(out_dir.empty() ? "." : out_dir, error);
    if (error) {
        return "";
    }
    return recording.lexically_relative(folder).generic_string();
}

recording_page page_start(const std::string& name) {
    recording_page page;
    page.name = name;
    page.settings.emplace_back("recording", name);
    return page;
}

// Whether every window taken of the recording was kept or lost.
bool all_kept_or_lost(const recording_overview& overview) {
    return overview.taken_num >= 0 &&
           static_cast<std::int64_t>(overview.page.windows.size()) + overview.page.unwritten_num ==
               overview.taken_num;
}

} // namespace

std::shared_ptr<recording_overview>
overview_pages::opened(const std::string& name, const std::string& out_dir,
                       const std::string& folder, const recording& source, const run_plan& plan,
                       const std::vector<read_input>& inputs) {
    if (!settings.index) {
        return nullptr;
    }
    keep_top_page_off(inputs);
    auto overview = std::make_shared<recording_overview>();
    overview->page_path = page_path_in(out_dir);
    overview->folder = folder;
    overview->inputs = inputs;
    recording_page& page = overview->page;
    page = page_start(name);
    for (described_setting& setting : describe_settings(plan).page) {
        page.settings.emplace_back(std::move(setting.name), std::move(setting.value));
    }
    page.pictures = plan.format == output_format::png;
    page.side = plan.side;
    if (plan.legend) {
        page.legend_cols = plan.legend->cols;
        page.legend_rows = plan.legend->rows;
    }
    const std::string why_silent = why_browsers_cannot_play(source);
    page.audio_path = why_silent.empty() ? path_from_folder(source.path, out_dir) : "";
    page.audio_note = page.audio_path.empty() && why_silent.empty()
                          ? "the recording's path cannot be resolved from the page's folder"
                          : why_silent;
    if (plan.windows.max_image_num == 0) {
        return register_page(overview); // no window: frequencies and sizes were not checked
    }
    const frequency_axis& axis = plan.analysis.axis;
    page.frequency_caption = frequency_caption(axis.axis_scale);
    page.frequency_ticks = frequency_marks(axis, least_tick_gap);
    page.colour_stops = colour_bar_text(plan.style.colours);
    page.level_ticks = level_marks(plan.style.scale);
    page.level_caption = level_caption(plan.style.scale, plan.full_scale);
    return register_page(overview);
}

void overview_pages::refused(const std::string& name, const std::string& failure,
                             const std::optional<std::string>& out_dir, const std::string& folder,
                             const std::vector<read_input>& inputs) {
    if (!settings.index) {
        return;
    }
    keep_top_page_off(inputs);
    auto overview = std::make_shared<recording_overview>();
    std::error_code error;
    if (out_dir && std::filesystem::is_directory(out_dir->empty() ? "." : *out_dir, error)) {
        overview->page_path = page_path_in(*out_dir);
    }
    overview->folder = folder;
    overview->inputs = inputs;
    overview->page = page_start(name);
    overview->page.failure = failure;
    const std::lock_guard<std::mutex> lock(mutex);
    write_page(*overview); // it will have no window
    open.push_back(std::move(overview));
}

std::shared_ptr<recording_overview>
overview_pages::register_page(std::shared_ptr<recording_overview> overview) {
    const std::lock_guard<std::mutex> lock(mutex);
    open.push_back(overview);
    return overview;
}

void overview_pages::nothing_pictured(const std::shared_ptr<recording_overview>& page,
                                      const std::string& why) {
    if (page) {
        const std::lock_guard<std::mutex> lock(mutex);
        page->page.nothing_pictured = why;
    }
}

void overview_pages::kept(const std::shared_ptr<recording_overview>& page, page_window window) {
    if (!page) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    while (!open.empty() && open.front() != page) {
        pop_front();
    }
    page->page.windows.push_back(std::move(window));
    if (all_kept_or_lost(*page)) {
        write_page(*page);
    }
}

void overview_pages::lost(const std::shared_ptr<recording_overview>& page) {
    if (!page) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    ++page->page.unwritten_num;
    if (all_kept_or_lost(*page)) {
        write_page(*page);
    }
}

void overview_pages::failed(const std::shared_ptr<recording_overview>& page,
                            const std::string& failure) {
    if (!page) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (page->page.failure.empty()) {
        page->page.failure = failure;
    }
}

void overview_pages::all_taken(const std::shared_ptr<recording_overview>& page,
                               std::int64_t window_num) {
    if (!page) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    page->taken_num = window_num;
    if (all_kept_or_lost(*page)) {
        write_page(*page); // at once when it has no window
    }
}

void overview_pages::list_opened(const std::vector<read_input>& inputs) {
    list_inputs = inputs;
}

void overview_pages::nothing_listed(const std::string& why) {
    const std::lock_guard<std::mutex> lock(mutex);
    list_note = why;
}

void overview_pages::write_html(const std::string& path, const std::string& html,
                                const std::vector<read_input>& inputs) {
    try {
        replace_file(path, reinterpret_cast<const std::uint8_t*>(html.data()), html.size(), "page",
                     inputs);
    } catch (const file_write_error& e) {
        ++outcome.failed_write_num;
        say(diagnostic_line(e.what()));
    }
}

// Writes the page of `overview`, once, and keeps only the batch's row of
// it; the caller holds the mutex.
void overview_pages::write_page(recording_overview& overview) {
    if (overview.row) {
        return;
    }
    if (!overview.page_path.empty()) {
        write_html(overview.page_path, recording_page_html(overview.page), overview.inputs);
    }
    const recording_page& page = overview.page;
    batch_row row;
    row.name = page.name;
    row.folder = overview.folder;
    row.picture_num = static_cast<std::int64_t>(page.windows.size());
    row.failed = !page.failure.empty();
    row.note = row.failed ? page.failure
               : page.windows.empty() && !page.nothing_pictured.empty()
                   ? "nothing pictured: " + page.nothing_pictured
                   : "";
    overview.row = std::move(row);
    overview.page = recording_page{};
}

// The front page of the run, written, leaves the queue; its row joins the
// batch's in list order. The caller holds the mutex.
void overview_pages::pop_front() {
    recording_overview& front = *open.front();
    write_page(front);
    if (settings.batch) {
        rows.push_back(std::move(*front.row));
    }
    open.pop_front();
}

void overview_pages::finish(const std::string& failure) {
    if (!settings.index) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    while (!open.empty()) {
        recording_overview& front = *open.front();
        // A failure between recordings (a batch's list) stopped none of them.
        if (!failure.empty() && front.page.failure.empty() && !front.row &&
            !all_kept_or_lost(front)) {
            front.page.failure = failure;
        }
        pop_front();
    }
    if (!settings.batch) {
        return;
    }
    std::string list_name = settings.wav_filename == "-" ? "recordings listed on standard input"
                                                         : settings.wav_filename;
    if (settings.shard_count > 1) {
        list_name += " (--shard " + std::to_string(settings.shard_index) + "/" +
                     std::to_string(settings.shard_count) + ")";
    }
    write_html(top_page_path(), batch_page_html(list_name, rows, failure, list_note), list_inputs);
}

std::string overview_pages::top_page_path() const {
    if (settings.shard_count <= 1) {
        return page_path_in(settings.out_dir);
    }
    // Shards of one list share out_dir and end in any order: each lists its
    // own share on a page of its own rather than over another's.
    const std::string share =
        std::to_string(settings.shard_index) + "-of-" + std::to_string(settings.shard_count);
    return (settings.out_dir.empty() ? "" : settings.out_dir + "/") + "index-" + share + ".html";
}

void overview_pages::keep_top_page_off(const std::vector<read_input>& inputs) {
    if (!settings.batch) {
        return;
    }
    const auto standing = identity_of_path(top_page_path());
    for (const read_input& input : inputs) {
        if (standing && input.identity == *standing) {
            const std::lock_guard<std::mutex> lock(mutex);
            list_inputs.push_back(input);
        }
    }
}
