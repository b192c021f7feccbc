#include "recording_jobs.hpp"

#include "diagnostic.hpp"
#include "metadata_file.hpp"
#include "output_file.hpp"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// Why a directory cannot be made where something already stands: the
// system's "File exists" does not say what that is.
std::string what_stands_in_the_way(const std::string& out_dir, std::error_code error) {
    std::error_code ignored;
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
    return error.message();
}

// A batch's diagnostics name the recording they are about, once.
std::string about(const std::string& name, const std::string& message) {
    if (message.find("'" + name + "'") != std::string::npos) {
        return message;
    }
    return "cannot picture '" + name + "': " + message;
}

// A recording's directory is prepared before the recording is opened, in
// single runs and batches alike; stale temporary files of earlier runs that
// were killed go with it.
std::shared_ptr<recording_job> open_job(const std::string& path, const std::string& name,
                                        const run_settings& own, const std::string& folder,
                                        const std::vector<read_input>& inputs,
                                        const machine_limits& machine,
                                        const std::shared_ptr<const font_face>& legend_font) {
    create_output_directory(own.out_dir);
    remove_stale_temporary_files(own.out_dir);
    auto job = std::make_shared<recording_job>();
    job->name = name;
    job->out_dir = own.out_dir;
    job->folder = folder;
    job->inputs = inputs;
    job->source = open_recording(path);
    job->is_stream = job->source.properties.is_stream;
    // Where a damaged FLAC file is read, and whether a read fails, depends
    // on where its decoder was before the seek; workers read windows in
    // whatever order they come, so each read starts from a decoder of its
    // own, and a window gets the same samples, or the same failure, at any
    // number of jobs.
    job->decoded_from_fresh = decoder_state_matters(job->source);
    job->plan = plan_run(own, job->source.properties, machine);
    write_metadata(own, name, job->plan, job->source.properties.sample_rate, job->inputs);
    const window_plan& windows = job->plan.windows;
    if (legend_font && windows.max_image_num > 0) {
        job->plan.legend = std::make_shared<const legend_layout>(plan_legend(
            legend_font, name, job->plan.side, job->plan.analysis.axis, job->plan.style,
            own.full_scale, windows.start + windows.max_image_num * windows.step_seconds));
    }
    return job;
}

// Bands too narrow for the bins they span, and what widens them: longer
// segments, unless they already span the whole window.
std::string empty_bands_text(const recording_job& job, double min_frequency) {
    const frequency_axis& axis = job.plan.analysis.axis;
    const int empty = axis.empty_band_num;
    const bool one = axis.row_num == 1;
    std::string text = std::to_string(empty) + " of " + std::to_string(axis.row_num) + " " +
                       frequency_scale_names[static_cast<int>(axis.axis_scale)] +
                       (one ? " band" : " bands") +
                       (empty == 1 ? " holds no frequency bin and stays empty: "
                                   : " hold no frequency bin and stay empty: ");
    const std::int64_t window_frame_num =
        job.plan.windows.step_seconds * job.plan.windows.sample_rate;
    if (axis.axis_scale == frequency_scale::log && min_frequency == 0.0) {
        // From its first bin a log axis's lowest bands narrow faster than
        // any segment's bins.
        return text + "a --min-frequency above 0 Hz or fewer --bands fixes it";
    }
    if (job.plan.analysis.layout.length < window_frame_num) {
        return text + "a longer --segment fixes it";
    }
    return text + "the segments already span the whole " +
           std::to_string(job.plan.windows.step_seconds) +
           "-second window: a longer step or fewer --bands fixes it";
}

// The files a recording's outputs must not replace: the list it came from
// and the recording itself, where they are files.
std::vector<read_input> inputs_of(const std::vector<read_input>& list_inputs,
                                  const std::string& path) {
    std::vector<read_input> inputs = list_inputs;
    const bool standard_input = path == "-";
    const auto identity =
        standard_input ? identity_of_descriptor(STDIN_FILENO) : identity_of_path(path);
    if (identity) {
        inputs.push_back({*identity, standard_input ? "the recording on standard input"
                                                    : "the recording '" + path + "'"});
    }
    return inputs;
}

} // namespace

std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}

void create_output_directory(const std::string& out_dir) {
    if (out_dir.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(out_dir + "/", error);
    if (!error && !std::filesystem::is_directory(out_dir, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw std::runtime_error("cannot create output directory '" + out_dir +
                                 "': " + what_stands_in_the_way(out_dir, error));
    }
}

void read_file_samples(recording_job& job, std::int64_t start_index, std::int64_t frame_num,
                       double* out, frame_block& frames) {
    const std::lock_guard<std::mutex> lock(job.reading);
    if (job.decoded_from_fresh) {
        job.source = open_recording(job.source.path);
    }
    read_channel(job.source, job.plan.channel, start_index, frame_num, out, frames);
}

recording_jobs::recording_jobs(const run_settings& given, const machine_limits& limits,
                               std::ostream& error_stream, run_outcome& counts)
    : settings(given), machine(limits), err(error_stream), outcome(counts) {
    // Once for the run, before anything is made; arrays have no legend.
    if (settings.legend && settings.format == output_format::png) {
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
        opened_recording opened{nullptr, settings.wav_filename,
                                nullptr, settings.out_dir,
                                "",      inputs_of({}, settings.wav_filename)};
        try {
            opened.job = open_job(settings.wav_filename, settings.wav_filename, settings, "",
                                  opened.inputs, machine, legend_font);
        } catch (const std::exception&) {
            opened.refusal = std::current_exception();
        }
        return opened;
    }
    if (const auto entry = next_entry(list)) {
        ++entry_num;
        // A listed "-" is a file of that name, not standard input.
        const std::string path = *entry == "-" ? "./-" : *entry;
        opened_recording opened{nullptr,      *entry, nullptr,
                                std::nullopt, "",     inputs_of(list_inputs, path)};
        try {
            opened.folder = claim_images_dir(list, *entry);
            run_settings own = settings;
            own.out_dir =
                settings.out_dir.empty() ? opened.folder : settings.out_dir + "/" + opened.folder;
            opened.out_dir = own.out_dir;
            opened.job =
                open_job(path, *entry, own, opened.folder, opened.inputs, machine, legend_font);
        } catch (const std::exception&) {
            opened.refusal = std::current_exception();
        }
        return opened;
    }
    return std::nullopt;
}

void recording_jobs::warn_on_opening(const recording_job& job) {
    warn_cut_short(job, job.source.properties.frame_num);
    warn_empty_bands(job);
    note_unpictured_windows(job);
}

void recording_jobs::warn_cut_short(const recording_job& job, std::int64_t came) {
    const std::string why = cut_short(job.source.properties, came);
    if (!why.empty()) {
        warn_about(job, why);
    }
}

void recording_jobs::warn_about(const recording_job& job, const std::string& why) {
    say(diagnostic_line(settings.batch ? "'" + job.name + "': " + why : why, "warning"));
}

void recording_jobs::warn_empty_bands(const recording_job& job) {
    if (job.plan.analysis.axis.empty_band_num == 0) {
        return;
    }
    if (!settings.batch) {
        warn_about(job, empty_bands_text(job, settings.min_frequency));
        return;
    }
    // A batch's recordings mostly share their rate, and with it the same
    // empty bands: one line at the end says it for all of them.
    if (empty_band_recording_num++ == 0) {
        first_empty_bands = {job.name, empty_bands_text(job, settings.min_frequency)};
    }
}

void recording_jobs::warn_empty_bands_of_batch() {
    if (empty_band_recording_num == 0) {
        return;
    }
    const std::int64_t others = empty_band_recording_num - 1;
    const std::string more = others == 0
                                 ? ""
                                 : " and " + std::to_string(others) +
                                       (others == 1 ? " more recording" : " more recordings");
    say(diagnostic_line(
        "'" + first_empty_bands.first + "'" + more + ": " + first_empty_bands.second, "warning"));
}

void recording_jobs::note_unpictured_windows(const recording_job& job) {
    const window_plan& windows = job.plan.windows;
    // Nothing pictured says so itself; a stream, read no further than its
    // last window, may end long before the length it declares. What a
    // given -n or -e leaves out was asked for: only the default -n is
    // remarked on.
    if (job.is_stream || windows.max_image_num == 0 || settings.number_given ||
        windows.max_image_num >= windows.span_window_num) {
        return;
    }
    ++unpictured.recording_num;
    unpictured.pictured_num = windows.max_image_num;
    unpictured.window_num = std::max(unpictured.window_num, windows.span_window_num);
}

void recording_jobs::note_stream_goes_on(const recording_job& job) {
    ++unpictured.recording_num;
    unpictured.pictured_num = job.plan.windows.max_image_num;
    unpictured.count_unknown = true;
}

void recording_jobs::warn_unpictured_windows() {
    if (unpictured.recording_num == 0) {
        return;
    }
    const std::string options = "-n " + std::to_string(settings.number) + " by default";
    // A stream is read no further than it has to be: only that it goes on
    // is known.
    const std::string cure =
        unpictured.count_unknown
            ? "a larger -n pictures the rest"
            : "-n " + std::to_string(unpictured.window_num) + " pictures them all";
    const std::string pictured = "pictured " + std::to_string(unpictured.pictured_num);
    const std::string what =
        settings.batch
            ? std::to_string(unpictured.recording_num) +
                  (unpictured.recording_num == 1 ? " recording has" : " recordings have") +
                  " whole windows left unpictured"
        : unpictured.count_unknown
            ? pictured + " windows, and the recording goes on"
            : pictured + " of " + std::to_string(unpictured.window_num) + " windows";
    say(diagnostic_line(what + " (" + options + "): " + cure, "note"));
}

std::string recording_jobs::why_nothing_is_listed() const {
    if (!settings.batch || entry_num > 0) {
        return "";
    }
    if (list.position > 0) {
        return "share " + std::to_string(list.shard_index) + " of " +
               std::to_string(list.shard_count) + " holds none of the list's " +
               std::to_string(list.position) + (list.position == 1 ? " entry" : " entries");
    }
    return "the list '" + list.name + "' names no recording";
}

void recording_jobs::report_failure(const std::string& name, const std::exception_ptr& failure) {
    if (!settings.batch) {
        std::rethrow_exception(failure);
    }
    const std::lock_guard<std::mutex> lock(reporting);
    err << diagnostic_line(about(name, message_of(failure))) << std::flush;
    ++outcome.failed_recording_num;
}

void recording_jobs::say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(reporting);
    err << line << std::flush;
}
