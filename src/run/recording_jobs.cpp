/*
 * Turns a run's settings into recordings opened one at a time, each planned or refused. A batch
 * calls open_list before the first open_next, which then takes entries from the list; a single run
 * yields its one recording and then nothing. Either way opened_as works out the output directory,
 * and open_job prepares it, opens the recording and plans it. A standard exception on that path is
 * stored in the result instead of thrown, so one bad entry does not stop those after it.
 */
#include "recording_jobs.hpp"

#include "output_file.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// Why a directory cannot be made where something already stands: the
// system's "File exists" does not say what that is.
std::string what_stands_in_the_way(const std::string& out_dir, std::error_code error) {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone is still found;
    // exists and is_directory below follow it to the target.
    const auto found = std::filesystem::symlink_status(out_dir, ignored);
    if (std::filesystem::is_symlink(found)) {
        const auto target = std::filesystem::read_symlink(out_dir, ignored);
        if (!std::filesystem::exists(out_dir, ignored)) {
            return "it is a symbolic link to '" + target.string() + "', which does not exist";
        }
        if (!std::filesystem::is_directory(out_dir, ignored)) {
            return "it is a symbolic link to '" + target.string() + "', which is not a directory";
        }
    } else if (std::filesystem::exists(found) && !std::filesystem::is_directory(found)) {
        return std::filesystem::is_regular_file(found) ? "it is a regular file"
                                                       : "it is not a directory";
    }
    // Nothing at out_dir itself explains the failure, as when a parent is a regular file or
    // permission is denied, so the system's message stands.
    return error.message();
}

// A recording's directory is prepared before the recording is opened, in
// single runs and batches alike; stale temporary files of earlier runs that
// were killed go with it.
std::shared_ptr<recording_job> open_job(const std::string& path, const std::string& name,
                                        const run_settings& own, const machine_limits& machine,
                                        const std::shared_ptr<const font_face>& legend_font) {
    create_output_directory(own.out_dir);
    remove_stale_temporary_files(own.out_dir);
    recording source = open_recording(path);
    // The plan is made from source.properties before source is moved into the job on the next
    // line; the order cannot be swapped.
    const run_plan plan = plan_run(own, source.properties, machine);
    auto job = job_of(name, std::move(source), plan);
    job->out_dir = own.out_dir;
    const window_plan& windows = job->plan.windows;
    if (legend_font && windows.max_image_num > 0) {
        // The last argument is the second at which the last possible window's step ends: a start
        // of 30 with 10 images at steps of 60 gives 630.
        job->plan.legend = std::make_shared<const legend_layout>(plan_legend(
            legend_font, name, job->plan.side, job->plan.analysis.axis, job->plan.style,
            own.full_scale, windows.start + windows.max_image_num * windows.step_seconds));
    }
    return job;
}

// The files a recording's outputs must not replace: the list it came from
// and the recording itself, where they are files.
std::vector<read_input> inputs_of(const std::vector<read_input>& list_inputs,
                                  const std::string& path) {
    std::vector<read_input> inputs = list_inputs;
    const bool standard_input = path == "-";
    const auto identity =
        standard_input ? identity_of_descriptor(STDIN_FILENO) : identity_of_path(path);
    // Without an identity there is nothing to compare outputs with, so the recording is left out
    // of the inputs and no error is raised here.
    if (identity) {
        inputs.push_back({*identity, standard_input ? "the recording on standard input"
                                                    : "the recording '" + path + "'"});
    }
    return inputs;
}

} // namespace

void create_output_directory(const std::string& out_dir) {
    if (out_dir.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(out_dir + "/", error);
    // Success is confirmed by looking at the path: if it is still no directory, the error becomes
    // not_a_directory, whatever is_directory itself reported.
    if (!error && !std::filesystem::is_directory(out_dir, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw std::runtime_error("cannot create output directory '" + out_dir +
                                 "': " + what_stands_in_the_way(out_dir, error));
    }
}

// The settings are held by reference, so `given` must outlive this object, while the limits are
// copied.
recording_jobs::recording_jobs(const run_settings& given, const machine_limits& limits)
    : settings(given), machine(limits) {
    // Once for the run, before anything is made; arrays have no legend.
    if (settings.legend && settings.format == output_format::png) {
        // Clamped before the narrowing to int, so an extreme size cannot wrap: 0 becomes 1 and
        // 5000000 becomes 1048576.
        const int side = static_cast<int>(std::clamp<std::int64_t>(settings.size, 1, 1 << 20));
        legend_font = std::make_shared<const font_face>(
            load_font(legend_font_path, legend_font_height(side)));
    }
}

void recording_jobs::open_list(std::istream& in) {
    create_output_directory(settings.out_dir);
    if (settings.index) {
        remove_stale_temporary_files(settings.out_dir); // a killed run's top page
    }
    open_recording_list(list, settings.wav_filename, settings.zero_terminated ? '\0' : '\n', in);
    const bool standard_input = settings.wav_filename == "-";
    const auto identity = standard_input ? identity_of_descriptor(STDIN_FILENO)
                                         : identity_of_path(settings.wav_filename);
    if (identity) {
        list_inputs.push_back({*identity, standard_input
                                              ? "the list on standard input"
                                              : "the list '" + settings.wav_filename + "'"});
    }
    // A shard_count of 0 means no sharding and leaves the list's own 0 of 1, which takes each
    // entry; copying the 0 would make next_entry divide by zero.
    if (settings.shard_count > 0) {
        list.shard_index = settings.shard_index;
        list.shard_count = settings.shard_count;
    }
}

std::optional<opened_recording> recording_jobs::open_next() {
    if (!settings.batch) {
        if (single_given) {
            return std::nullopt;
        }
        single_given = true;
        return opened_as(settings.wav_filename, settings.wav_filename, {});
    }
    // A failure to read the list is thrown out of open_next, unlike a failure of one recording,
    // which comes back as a refusal.
    const auto entry = next_entry(list);
    if (!entry) {
        return std::nullopt;
    }
    // Counts refused entries too, so why_nothing_is_listed speaks only when this share had no
    // entry at all.
    ++entry_num;
    // A listed "-" is a file of that name, not standard input.
    return opened_as(*entry == "-" ? "./-" : *entry, *entry, list_inputs);
}

// The recording at `path`, called `name`, with a batch's folder of its own.
opened_recording recording_jobs::opened_as(const std::string& path, const std::string& name,
                                           const std::vector<read_input>& list_read) {
    opened_recording opened;
    recording_refused& refusal = opened.refusal;
    refusal.name = name;
    // The refusal is filled in step by step, so that a failure at any point below still carries
    // what was known by then.
    refusal.inputs = inputs_of(list_read, path);
    try {
        run_settings own = settings;
        if (settings.batch) {
            refusal.folder = claim_images_dir(list, name);
            // With an output directory "out", the entry "a/b.wav" goes to "out/a/b"; with none, to
            // "a/b" under the working directory.
            own.out_dir =
                settings.out_dir.empty() ? refusal.folder : settings.out_dir + "/" + refusal.folder;
        }
        refusal.out_dir = own.out_dir;
        opened.job = open_job(path, name, own, machine, legend_font);
        opened.job->folder = refusal.folder;
        opened.job->inputs = refusal.inputs;
    } catch (const std::exception&) {
        refusal.failure = std::current_exception();
    }
    return opened;
}

std::string recording_jobs::why_nothing_is_listed() const {
    if (!settings.batch || entry_num > 0) {
        return "";
    }
    // The position counts the entries of all shares: with 2 entries at positions 0 and 1, share 3
    // of 4 gets none, and the message gives the 2.
    if (list.position > 0) {
        return "share " + std::to_string(list.shard_index) + " of " +
               std::to_string(list.shard_count) + " holds none of the list's " +
               std::to_string(list.position) + (list.position == 1 ? " entry" : " entries");
    }
    return "the list '" + list.name + "' names no recording";
}
