#include "overview_pages.hpp"

#include "browser_playback.hpp"
#include "diagnostic.hpp"
#include "file_identity.hpp"
#include "number_text.hpp"
#include "output_file.hpp"
#include "recording_formats.hpp"
#include "scale_text.hpp"
#include "settings_description.hpp"
#include "recording_job.hpp"

#include <algorithm>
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
    std::int64_t job_number = -1; // its recording's recording_job::number; -1 when refused
};

namespace {

// Labels nearer than this, as a fraction of a scale's height, would overlap
// on a thumbnail.
constexpr double least_tick_gap = 0.08;

std::string page_path_in(const std::string& out_dir) {
    return out_dir.empty() ? "index.html" : out_dir + "/index.html";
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

void describe_analysis(recording_page& page, const run_plan& plan);

// What a recording's page says of it and its settings, and where its
// audio is from the page's folder.
recording_page page_of_recording(const std::string& name, const std::string& out_dir,
                                 const recording& source, const run_plan& plan) {
    recording_page page = page_start(name);
    for (described_setting& setting : describe_settings(plan).page) {
        page.settings.emplace_back(std::move(setting.name), std::move(setting.value));
    }
    page.pictures = plan.format == output_format::png;
    page.frame.side = plan.side;
    if (plan.legend) {
        page.frame.legend_cols = plan.legend->cols;
        page.frame.legend_rows = plan.legend->rows;
        page.frame.plot_left = plan.legend->plot_left;
        page.frame.plot_top = plan.legend->plot_top;
    }
    const std::string why_silent = why_browsers_cannot_play(source);
    page.audio_path = why_silent.empty() ? path_from_folder(source.path, out_dir) : "";
    page.audio_note = page.audio_path.empty() && why_silent.empty()
                          ? "the recording's path cannot be resolved from the page's folder"
                          : why_silent;
    if (plan.windows.max_image_num == 0) {
        return page; // no window: frequencies and sizes were not checked
    }
    describe_analysis(page, plan);
    return page;
}

// The page's frequency axis, spectra and scales: of a plan with windows.
void describe_analysis(recording_page& page, const run_plan& plan) {
    const frequency_axis& axis = plan.analysis.axis;
    page.frequency_caption = frequency_caption(axis.axis_scale);
    page.frequency_ticks = frequency_marks(axis, least_tick_gap);
    page.colour_stops = colour_bar_text(plan.style.colours);
    page.level_ticks = level_marks(plan.style.scale);
    page.level_caption = level_caption(plan.style.scale, plan.full_scale);
}

} // namespace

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

void overview_pages::operator()(const run_event& event) {
    if (settings.index) {
        std::visit([this](const auto& told) { on(told); }, event);
    }
}

void overview_pages::on(const recording_opened& event) {
    const recording_job& job = event.job;
    keep_top_page_off(job.inputs);
    auto overview = std::make_shared<recording_overview>();
    overview->page_path = page_path_in(job.out_dir);
    overview->folder = job.folder;
    overview->inputs = job.inputs;
    overview->job_number = job.number;
    overview->page = page_of_recording(job.name, job.out_dir, job.source, job.plan);
    register_page(std::move(overview));
}

void overview_pages::on(const recording_refused& event) {
    const std::optional<std::string>& out_dir = event.out_dir;
    keep_top_page_off(event.inputs);
    auto overview = std::make_shared<recording_overview>();
    std::error_code error;
    if (out_dir && std::filesystem::is_directory(out_dir->empty() ? "." : *out_dir, error)) {
        overview->page_path = page_path_in(*out_dir);
    }
    overview->folder = event.folder;
    overview->inputs = event.inputs;
    overview->page = page_start(event.name);
    overview->page.failure = message_of(event.failure);
    const std::lock_guard<std::mutex> lock(mutex);
    write_page(*overview); // it will have no window
    open.push_back(std::move(overview));
}

void overview_pages::register_page(std::shared_ptr<recording_overview> overview) {
    const std::lock_guard<std::mutex> lock(mutex);
    open.push_back(std::move(overview));
}

// The page of `job`'s recording, while it is not written; the caller holds
// the mutex.
recording_overview* overview_pages::page_of(const recording_job& job) {
    for (const auto& overview : open) {
        if (overview->job_number == job.number) {
            return overview.get();
        }
    }
    return nullptr;
}

// Writes the page once every window taken of it is kept or lost; the caller
// holds the mutex.
void overview_pages::write_if_done(recording_overview& overview) {
    if (all_kept_or_lost(overview)) {
        write_page(overview);
    }
}

void overview_pages::on(const nothing_pictured& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (recording_overview* overview = page_of(event.job)) {
        overview->page.nothing_pictured = event.why;
    }
}

// Every recording opened before the window's is finished.
void overview_pages::on(const window_kept& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    while (!open.empty() && open.front()->job_number != event.job.number) {
        pop_front();
    }
    if (open.empty()) {
        return;
    }
    recording_overview& overview = *open.front();
    const window& span = event.span;
    overview.page.windows.push_back(
        {span.cur_start_second, span.cur_end_second,
         span.out_file_name.substr(event.job.plan.windows.out_prefix.size()), event.exists});
    write_if_done(overview);
}

void overview_pages::on(const window_lost& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (recording_overview* overview = page_of(event.job)) {
        ++overview->page.unwritten_num;
        write_if_done(*overview);
    }
}

// No window after the last one kept is shown; the page says the first
// failure it was told.
void overview_pages::on(const recording_failed& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    recording_overview* overview = page_of(event.job);
    if (overview && overview->page.failure.empty()) {
        overview->page.failure = message_of(event.failure);
    }
}

void overview_pages::on(const windows_taken& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (recording_overview* overview = page_of(event.job)) {
        overview->taken_num = event.taken_num;
        write_if_done(*overview); // at once when it has no window
    }
}

void overview_pages::on(const list_opened& event) {
    list_inputs = event.inputs;
}

void overview_pages::on(const nothing_listed& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    list_note = event.why;
}

void overview_pages::write_html(const std::string& path, const std::string& html,
                                const std::vector<read_input>& inputs) {
    try {
        replace_file(path, reinterpret_cast<const std::uint8_t*>(html.data()), html.size(), "page",
                     inputs, recording_container_name);
    } catch (const file_write_error& e) {
        ++failed_num;
        diagnostics.say(diagnostic_line(e.what()));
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
    if (page.pictures) {
        const auto shown =
            static_cast<std::ptrdiff_t>(std::min(page.windows.size(), batch_thumbnail_num));
        row.thumbnails.assign(page.windows.begin(), page.windows.begin() + shown);
        row.frame = page.frame;
    }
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

void overview_pages::on(const run_finished& event) {
    const std::string failure = event.failure ? message_of(event.failure) : "";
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
    // The rows go to the page: the run is over.
    const batch_page page{std::move(list_name), std::move(rows), failure, list_note,
                          settings.format != output_format::png};
    write_html(top_page_path(), batch_page_html(page), list_inputs);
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
