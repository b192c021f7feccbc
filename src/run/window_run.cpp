#include "window_run.hpp"

#include "diagnostic.hpp"
#include "npy_encoder.hpp"
#include "output_file.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace {

// Workers of a batch per core: beyond a few, they only wait for the cores.
constexpr std::size_t batch_workers_per_core = 4;

} // namespace

window_run::window_run(const run_settings& given, const machine_limits& limits,
                       std::ostream& out_stream, std::ostream& err_stream)
    : settings(given), out(out_stream), recordings{given, limits, err_stream, outcome},
      pages{given, outcome, [this](const std::string& line) { recordings.say(line); }}, buffers(1) {
}

void window_run::open_list(std::istream& in) {
    if (settings.batch) {
        recordings.open_list(in);
        pages.list_opened(recordings.list_inputs);
    }
}

void window_run::start() {
    current = open_next_recording();
    // A batch's workers are fitted to memory as its first recording's
    // windows need it, not to that recording's window count (each later
    // recording's own fit bounds how many of its images are in flight), and
    // are no more than keep every core busy while some wait for their reads.
    if (current) {
        buffers.resize(settings.batch
                           ? std::min(current->plan.memory_worker_num,
                                      batch_workers_per_core * recordings.machine.core_num)
                           : current->plan.worker_num);
    }
}

std::optional<window_work> window_run::take() {
    for (; current; current = open_next_recording()) {
        if (auto work = next_window_of(current)) {
            ++current->taken_num;
            return work;
        }
        pages.all_taken(current->page, current->taken_num);
    }
    return std::nullopt;
}

made_window window_run::make(const window_work& work, std::size_t worker) {
    made_window made{work.job, work.span, {}, work.exists, nullptr};
    if (work.exists) {
        return made;
    }
    worker_buffers& own = buffers[worker];
    recording_job& job = *work.job;
    const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
        if (work.samples.empty()) {
            read_file_samples(job, work.span.start_index + offset, count, into, own.frames);
        } else {
            std::copy_n(work.samples.begin() + offset, count, into);
        }
    };
    const int sample_rate = static_cast<int>(job.plan.windows.sample_rate);
    try {
        if (job.plan.format == output_format::npy) {
            made.bytes =
                encode_npy(window_decibels(read, job.plan.analysis, sample_rate,
                                           job.plan.style.scale.power_factor, own.decibels));
        } else if (job.plan.legend) {
            made.bytes =
                legend_picture_bytes(read, job.plan.analysis, sample_rate, job.plan.style,
                                     *job.plan.legend, work.span.cur_start_second,
                                     work.span.cur_end_second, own.image, own.legend, own.png);
        } else {
            made.bytes = picture_bytes(read, job.plan.analysis, sample_rate, job.plan.side,
                                       job.plan.style, own.image, own.png);
        }
    } catch (...) {
        made.failure = std::current_exception();
    }
    return made;
}

void window_run::keep(made_window made) {
    recording_job& job = *made.job;
    if (job.failed) {
        return; // a batch's recording whose earlier window failed
    }
    if (made.failure) {
        fail_recording(job, made.failure);
        job.failed = true;
        return;
    }
    if (made.exists || write(job, made)) {
        list(job, made);
    }
}

void window_run::finish(const std::exception_ptr& failure) {
    recordings.warn_empty_bands_of_batch();
    if (!failure) {
        recordings.warn_unpictured_windows();
    }
    pages.finish(failure ? message_of(failure) : "");
    const bool arrays = settings.format == output_format::npy;
    for (const auto& [error_number, failed_num] : unwritable) {
        if (failed_num > 1) {
            const std::int64_t more = failed_num - 1;
            const char* what =
                arrays ? (more == 1 ? "array" : "arrays") : (more == 1 ? "picture" : "pictures");
            recordings.say(
                diagnostic_line(std::to_string(more) + " more " + what +
                                " could not be written: " + std::strerror(error_number)));
        }
    }
}

std::shared_ptr<recording_job> window_run::open_next_recording() {
    while (const auto opened = recordings.open_next()) {
        if (opened->job) {
            recording_job& job = *opened->job;
            job.page =
                pages.opened(job.name, job.out_dir, job.folder, job.source, job.plan, job.inputs);
            recordings.warn_on_opening(job);
            return opened->job;
        }
        pages.refused(opened->name, message_of(opened->refusal), opened->out_dir, opened->folder,
                      opened->inputs);
        recordings.report_failure(opened->name, opened->refusal);
    }
    const std::string why = recordings.why_nothing_is_listed();
    if (!why.empty()) {
        recordings.say(diagnostic_line(why, "warning"));
        pages.nothing_listed(why);
    }
    return nullptr;
}

std::optional<window_work>
window_run::next_window_of(const std::shared_ptr<recording_job>& shared) {
    recording_job& job = *shared;
    if (job.next_window == 0 && job.plan.windows.max_image_num == 0) {
        nothing_pictured(job, job.plan.nothing_pictured);
        return std::nullopt;
    }
    if (job.failed || job.next_window >= job.plan.windows.max_image_num) {
        look_beyond_the_last_window(job);
        return std::nullopt;
    }
    window_work work{shared, window_at(job.plan.windows, job.next_window++), {}, false};
    work.exists = settings.skip_existing && final_file_exists(work.span.out_file_name);
    if (job.is_stream && !read_stream_window(job, work)) {
        return std::nullopt;
    }
    return work;
}

// A stream is read here, in order, as its samples arrive; a window that the
// input ends inside is not pictured, and ends the recording.
bool window_run::read_stream_window(recording_job& job, window_work& work) {
    const std::int64_t frame_num = work.span.end_index - work.span.start_index;
    work.samples.resize(static_cast<std::size_t>(frame_num));
    bool whole = false;
    try {
        whole = read_stream_channel(job.source, job.plan.channel, work.span.start_index, frame_num,
                                    work.samples.data(), stream_frames);
    } catch (const std::exception&) {
        fail_recording(job, std::current_exception());
        return false;
    }
    if (!whole) {
        recordings.warn_cut_short(job, stream_frames_read(job.source));
        if (job.next_window == 1) { // the first window was not whole
            // Only now is it known how long the stream lasted.
            recording_properties heard = job.source.properties;
            heard.frame_num = stream_frames_read(job.source);
            nothing_pictured(job, why_nothing_is_pictured(settings, heard));
        }
        return false;
    }
    if (work.exists) {
        work.samples = {};
    }
    return true;
}

// A stream that the default -n stops (and no -e) is read one window further, once, to
// tell whether the recording goes on; how far is not read, nor a failure
// there reported.
void window_run::look_beyond_the_last_window(recording_job& job) {
    const window_plan& windows = job.plan.windows;
    if (!job.is_stream || job.failed || job.looked_beyond || windows.max_image_num == 0 ||
        windows.max_image_num != settings.number || settings.number_given || settings.end > 0) {
        return;
    }
    job.looked_beyond = true;
    // No window ends past the last second whose frame position is countable.
    const std::int64_t room =
        (last_countable_second(windows.sample_rate) - windows.start) / windows.step_seconds;
    if (windows.max_image_num >= room) {
        return;
    }
    const window next = window_at(windows, windows.max_image_num);
    constexpr std::int64_t chunk = 1 << 16;
    try {
        for (std::int64_t at = next.start_index; at < next.end_index; at += chunk) {
            const std::int64_t count = std::min(chunk, next.end_index - at);
            beyond.resize(static_cast<std::size_t>(count));
            if (!read_stream_channel(job.source, job.plan.channel, at, count, beyond.data(),
                                     stream_frames)) {
                return;
            }
        }
    } catch (const std::exception&) {
        return;
    }
    recordings.note_stream_goes_on(job);
}

void window_run::nothing_pictured(recording_job& job, const std::string& why) {
    pages.nothing_pictured(job.page, why);
    recordings.warn_about(job, why);
}

void window_run::fail_recording(recording_job& job, const std::exception_ptr& failure) {
    pages.failed(job.page, message_of(failure));
    recordings.report_failure(job.name, failure);
}

bool window_run::write(recording_job& job, const made_window& made) {
    try {
        replace_file(made.span.out_file_name, made.bytes,
                     job.plan.format == output_format::npy ? "array" : "picture", job.inputs);
    } catch (const file_write_error& e) {
        ++outcome.failed_write_num;
        // A full or read-only file system fails every picture after the
        // first alike: one line for it, and a count at the end.
        if (!fails_every_write(e) || unwritable[e.error_number]++ == 0) {
            recordings.say(diagnostic_line(e.what()));
        }
        pages.lost(job.page);
        return false;
    }
    ++outcome.written_num;
    return true;
}

void window_run::list(recording_job& job, const made_window& made) {
    out << made.span.out_file_name << (settings.zero_terminated ? '\0' : '\n') << std::flush;
    if (!out) {
        throw std::runtime_error("cannot write to standard output");
    }
    pages.kept(job.page,
               {made.span.cur_start_second, made.span.cur_end_second,
                made.span.out_file_name.substr(job.plan.windows.out_prefix.size()), made.exists});
}
