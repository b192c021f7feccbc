/*
 * Builds the JSON text that says how a recording's pictures or arrays were made, and writes one
 * such file per recording as the run's events arrive. Opening a recording queues an entry with its
 * first half already made; kept windows add files to it, lost ones are counted, and the number
 * taken says when the entry is complete. The handlers lock the mutex before touching the queue,
 * and the private helpers rely on that. A written entry stays queued until a later recording's
 * kept window, or the end of the run, removes it.
 */
#include "metadata_file.hpp"

#include "axis_values.hpp"
#include "json_text.hpp"
#include "output_file.hpp"
#include "recording_formats.hpp"
#include "recording_job.hpp"
#include "settings_description.hpp"

#include <cmath>

const char* const metadata_file_name = "metadata.json";

namespace {

// The fields before the list of files, each line ending ",\n".
std::string metadata_opening(const std::string& recording_name, const run_plan& plan) {
    const bool npy = plan.format == output_format::npy;
    const int sample_rate = plan.recording.sample_rate;
    std::string text = "{\n";
    // The value goes in as it stands, so it must already be JSON: plain text passes through
    // json_string first, while setting.value is used unquoted.
    const auto field = [&text](const std::string& name, const std::string& value) {
        text += "  " + json_string(name) + ": " + value + ",\n";
    };
    field("program", json_string("sonoslice"));
    field("version", json_string(SONOSLICE_VERSION));
    text += "  " + json_name_members("recording", recording_name) + ",\n";
    for (const described_setting& setting : describe_settings(plan).metadata) {
        field(setting.name, setting.value);
    }
    field("rows",
          json_string(npy ? "row 0 of an array (as np.load gives it) is the lowest frequency"
                          : "a picture's bottom row is the lowest frequency; its rows are "
                            "these stretched to its height"));
    field("row_hertz", json_list(row_frequencies(plan.analysis, sample_rate)));
    field("columns",
          json_string(npy ? "one per segment, in time order"
                          : "one per segment, in time order, stretched to the picture's width"));
    field("column_seconds", json_list(column_seconds(plan.analysis.layout, sample_rate)));
    return text;
}

// The list of files and the end of the text; a picture on a scale below
// its top with the dB of its levels 0 and 255.
std::string metadata_closing(const std::vector<listed_file>& files, const level_scale& scale,
                             bool pictures) {
    // Arrays get no "low" and "high", nor do pictures on any other scale.
    const bool below_top = pictures && scale.decibels && scale.below_top;
    std::string text = "  \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const listed_file& file = files[i];
        // The comma comes before each entry but the first, so none trails the last, which JSON
        // forbids.
        text += std::string(i == 0 ? "\n" : ",\n") + "    {\"file\": " + json_string(file.name) +
                ", \"start_second\": " + json_number(static_cast<double>(file.start_second)) +
                ", \"end_second\": " + json_number(static_cast<double>(file.end_second)) +
                ", \"kept\": " + (file.kept ? "true" : "false");
        if (below_top) {
            const bool known = file.top_decibels.has_value();
            // With a range of 80 and a top of -10 dB, low is -90 and high -10; an unknown top
            // makes both null.
            text +=
                ", \"low\": " + (known ? json_number(*file.top_decibels - scale.range) : "null") +
                ", \"high\": " + (known ? json_number(*file.top_decibels) : "null");
        }
        text += "}";
    }
    return text + (files.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace

std::string metadata_text(const std::string& recording_name, const run_plan& plan,
                          const std::vector<listed_file>& files) {
    return metadata_opening(recording_name, plan) +
           metadata_closing(files, plan.style.scale, plan.format == output_format::png);
}

// Holds copies of what writing needs, so that the entry does not depend on the job after opening.
struct pending_metadata {
    std::int64_t job_number = 0;
    std::string path;
    std::vector<read_input> inputs;
    std::string opening; // metadata_opening's
    level_scale scale;
    bool pictures = true;
    std::vector<listed_file> files;
    std::int64_t lost_num = 0;
    std::int64_t taken_num = -1; // not known yet
    bool written = false;
};

void metadata_files::operator()(const run_event& event) {
    if (settings.metadata) {
        std::visit([this](const auto& told) { on(told); }, event);
    }
}

void metadata_files::on(const recording_opened& event) {
    const recording_job& job = event.job;
    // With nothing queued for it, later events about this recording find no entry and change
    // nothing.
    if (job.plan.windows.max_image_num == 0) {
        return;
    }
    auto pending = std::make_shared<pending_metadata>();
    pending->job_number = job.number;
    pending->path = job.plan.windows.out_prefix + metadata_file_name;
    pending->inputs = job.inputs;
    pending->opening = metadata_opening(job.name, job.plan);
    pending->scale = job.plan.style.scale;
    pending->pictures = job.plan.format == output_format::png;
    const std::lock_guard<std::mutex> lock(mutex);
    open.push_back(std::move(pending));
}

// The recording's file while it is not written; the caller holds the mutex.
pending_metadata* metadata_files::pending_of(const recording_job& job) {
    for (const auto& pending : open) {
        if (pending->job_number == job.number) {
            return pending.get();
        }
    }
    return nullptr;
}

// Every recording opened before the window's is finished.
void metadata_files::on(const window_kept& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    // With 3, 4 and 5 queued, a window of 5 writes 3 and 4 with the files they have, unless
    // already written, and drops them.
    while (!open.empty() && open.front()->job_number != event.job.number) {
        pop_front();
    }
    if (open.empty()) {
        return;
    }
    pending_metadata& pending = *open.front();
    const window& span = event.span;
    // The metadata path is the same prefix plus its own name, so cutting the prefix leaves a name
    // relative to that file. The window's name must start with the prefix.
    listed_file file{span.out_file_name.substr(event.job.plan.windows.out_prefix.size()),
                     span.cur_start_second, span.cur_end_second, event.exists, std::nullopt};
    // A logarithm of zero power would be minus infinity, which JSON cannot hold. With a factor of
    // 1, a power of 0.001 gives -30 dB.
    if (!event.exists && event.top_power > 0.0) {
        file.top_decibels = 10.0 * std::log10(event.top_power * pending.scale.power_factor);
    }
    pending.files.push_back(std::move(file));
    write_if_done(pending);
}

void metadata_files::on(const window_lost& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (pending_metadata* pending = pending_of(event.job)) {
        ++pending->lost_num;
        write_if_done(*pending);
    }
}

void metadata_files::on(const windows_taken& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (pending_metadata* pending = pending_of(event.job)) {
        // This may come before or after the last window's event; whichever completes the count
        // writes the file.
        pending->taken_num = event.taken_num;
        write_if_done(*pending);
    }
}

void metadata_files::on(const run_finished&) {
    const std::lock_guard<std::mutex> lock(mutex);
    // Entries still short of their count, or never told it, are written with the files they have.
    while (!open.empty()) {
        pop_front();
    }
}

// The caller holds the mutex.
void metadata_files::write_if_done(pending_metadata& pending) {
    // With 5 taken, 4 files and 1 lost complete the entry; while the number is -1, nothing does.
    if (pending.taken_num >= 0 &&
        static_cast<std::int64_t>(pending.files.size()) + pending.lost_num >= pending.taken_num) {
        write(pending);
    }
}

void metadata_files::pop_front() {
    write(*open.front());
    open.pop_front();
}

// Once; the caller holds the mutex.
void metadata_files::write(pending_metadata& pending) {
    if (pending.written) {
        return;
    }
    // Set before the attempt, so a failed write is neither retried nor counted twice.
    pending.written = true;
    bool made_any = false;
    for (const listed_file& file : pending.files) {
        made_any = made_any || !file.kept;
    }
    // A standing file is left alone only if every listed file was there before and no window was
    // lost; otherwise it is replaced.
    if (settings.skip_existing && !made_any && pending.lost_num == 0 &&
        final_file_exists(pending.path)) {
        return;
    }
    const std::string text =
        pending.opening + metadata_closing(pending.files, pending.scale, pending.pictures);
    try {
        replace_file(pending.path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                     "metadata", pending.inputs, recording_container_name);
    } catch (const file_write_error& e) {
        ++failed_num;
        diagnostics.say(diagnostic_line(e.what()));
    }
    // The entry may stay queued for a while, but the flag bars a second write, so its content can
    // go.
    pending.files.clear();
    pending.opening.clear();
}
