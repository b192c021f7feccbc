#include "recording_jobs.hpp"

#include "diagnostic.hpp"
#include "image_file.hpp"
#include "metadata_file.hpp"

#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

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
                                        const run_settings& own, const machine_limits& machine) {
    create_output_directory(own.out_dir);
    remove_stale_temporary_files(own.out_dir);
    auto job = std::make_shared<recording_job>();
    job->name = name;
    job->source = open_recording(path);
    job->is_stream = job->source.properties.is_stream;
    // Where a damaged FLAC file is read, and whether a read fails, depends
    // on where its decoder was before the seek; workers read windows in
    // whatever order they come, so each read starts from a decoder of its
    // own, and a window gets the same samples, or the same failure, at any
    // number of jobs.
    job->decoded_from_fresh = decoder_state_matters(job->source);
    job->plan = plan_run(own, job->source.properties, machine);
    return job;
}

// Once per recording: bands too narrow for the bins they span.
std::string empty_bands_text(const frequency_axis& axis) {
    const int empty = axis.empty_band_num;
    return std::to_string(empty) + " of " + std::to_string(axis.row_num) + " " +
           frequency_scale_names[static_cast<int>(axis.axis_scale)] + " bands " +
           (empty == 1 ? "holds" : "hold") +
           " no frequency bin and stay empty: a longer --segment fixes it";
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

void recording_jobs::open_list(std::istream& in) {
    create_output_directory(settings.out_dir);
    if (settings.index) {
        remove_stale_temporary_files(settings.out_dir); // a killed run's top page
    }
    open_recording_list(list, settings.wav_filename, settings.zero_terminated ? '\0' : '\n', in);
    if (settings.shard_count > 0) {
        list.shard_index = settings.shard_index;
        list.shard_count = settings.shard_count;
    }
}

std::shared_ptr<recording_job> recording_jobs::next() {
    if (!settings.batch) {
        if (single_given) {
            return nullptr;
        }
        single_given = true;
        std::shared_ptr<recording_job> job;
        try {
            job = open_job(settings.wav_filename, settings.wav_filename, settings, machine);
        } catch (const std::exception&) {
            if (pages != nullptr) {
                pages->opened(overview_of_failure(settings.wav_filename,
                                                  message_of(std::current_exception()),
                                                  settings.out_dir, ""));
            }
            throw;
        }
        if (pages != nullptr) {
            job->overview = overview_of_job(settings, "", *job);
            pages->opened(job->overview);
        }
        warn_cut_short(*job, job->source.properties.frame_num);
        warn_empty_bands(*job);
        write_metadata(settings, job->name, job->plan, job->source.properties.sample_rate);
        return job;
    }
    while (const auto entry = next_entry(list)) {
        ++entry_num;
        std::optional<std::string> dir; // once claimed
        run_settings own = settings;
        try {
            dir = claim_images_dir(list, *entry);
            own.out_dir = settings.out_dir.empty() ? *dir : settings.out_dir + "/" + *dir;
            // A listed "-" is a file of that name, not standard input.
            auto job = open_job(*entry == "-" ? "./-" : *entry, *entry, own, machine);
            if (pages != nullptr) {
                job->overview = overview_of_job(own, *dir, *job);
                pages->opened(job->overview);
            }
            warn_cut_short(*job, job->source.properties.frame_num);
            warn_empty_bands(*job);
            write_metadata(own, job->name, job->plan, job->source.properties.sample_rate);
            return job;
        } catch (const std::exception&) {
            if (pages != nullptr) {
                pages->opened(overview_of_failure(*entry, message_of(std::current_exception()),
                                                  dir ? std::optional<std::string>(own.out_dir)
                                                      : std::nullopt,
                                                  dir.value_or("")));
            }
            report_failure(*entry, std::current_exception());
        }
    }
    if (entry_num == 0) {
        say(diagnostic_line("the list '" + list.name + "' names no recording", "warning"));
    }
    return nullptr;
}

void recording_jobs::warn_nothing_pictured(const recording_job& job, const std::string& why) {
    if (job.overview) {
        job.overview->page.nothing_pictured = why;
    }
    warn_about(job, why);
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
    if (job.plan.analysis.axis.empty_band_num > 0) {
        warn_about(job, empty_bands_text(job.plan.analysis.axis));
    }
}

void recording_jobs::report_failure(const std::string& name, const std::exception_ptr& failure) {
    if (!settings.batch) {
        std::rethrow_exception(failure);
    }
    const std::lock_guard<std::mutex> lock(reporting);
    err << diagnostic_line(about(name, message_of(failure))) << std::flush;
    ++outcome.failed_recording_num;
}

void recording_jobs::report_failure(recording_job& job, const std::exception_ptr& failure) {
    if (job.overview && job.overview->page.failure.empty()) {
        job.overview->page.failure = message_of(failure);
    }
    report_failure(job.name, failure);
}

void recording_jobs::say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(reporting);
    err << line << std::flush;
}
