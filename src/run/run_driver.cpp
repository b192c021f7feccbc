#include "run_driver.hpp"

#include "diagnostic.hpp"
#include "image_file.hpp"
#include "npy_encoder.hpp"
#include "ordered_pipeline.hpp"
#include "picture_bytes.hpp"
#include "recording_jobs.hpp"
#include "window_decibels.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

// Workers of a batch per core: beyond a few, they only wait for the cores.
constexpr std::size_t batch_workers_per_core = 4;

// What each worker keeps from window to window.
struct worker_buffers {
    frame_block frames;
    image_scratch image;
    png_scratch png;
    decibel_scratch decibels;
};

// A window to picture, with its samples when they come from a stream.
struct window_work {
    std::shared_ptr<recording_job> job;
    window span;
    std::vector<double> samples;
    bool exists = false; // its final file exists and is kept
};

struct encoded_image {
    std::shared_ptr<recording_job> job;
    std::int64_t cur_start_second = 0;
    std::int64_t cur_end_second = 0;
    std::string out_file_name;
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    std::exception_ptr failure; // the image could not be made
};

} // namespace

run_outcome run_windows(const run_settings& settings, const machine_limits& machine,
                        std::ostream& out, std::ostream& err, std::istream& in) {
    run_outcome outcome;
    recording_jobs recordings{settings, machine, err, outcome};
    overview_pages pages{settings, outcome,
                         [&recordings](const std::string& line) { recordings.say(line); }};
    if (settings.index) {
        recordings.pages = &pages;
    }
    if (settings.batch) {
        recordings.open_list(in);
    }
    // The pages show what was made before a failure, and the failure.
    const auto finish_pages_after_failure = [&] {
        if (settings.index) {
            pages.finish(message_of(std::current_exception()));
        }
    };
    std::shared_ptr<recording_job> current;
    try {
        current = recordings.next();
    } catch (...) {
        finish_pages_after_failure();
        throw;
    }
    // A batch's workers are fitted to memory as its first recording's
    // windows need it, not to that recording's window count (each later
    // recording's own fit bounds how many of its images are in flight), and
    // are no more than keep every core busy while some wait for their reads.
    std::size_t worker_num = 1;
    if (current) {
        worker_num = settings.batch ? std::min(current->plan.memory_worker_num,
                                               batch_workers_per_core * machine.core_num)
                                    : current->plan.worker_num;
    }

    std::vector<worker_buffers> buffers(worker_num);
    frame_block stream_frames; // the calling thread's, for streams read in order
    // The next window of `job`, or nothing when it has no more to picture.
    const auto next_window_of =
        [&](const std::shared_ptr<recording_job>& shared) -> std::optional<window_work> {
        recording_job& job = *shared;
        if (job.next_window == 0 && job.plan.windows.max_image_num == 0) {
            recordings.warn_nothing_pictured(job, job.plan.nothing_pictured);
            return std::nullopt;
        }
        if (job.failed || job.next_window >= job.plan.windows.max_image_num) {
            return std::nullopt;
        }
        window_work work{shared, window_at(job.plan.windows, job.next_window++), {}, false};
        work.exists = settings.skip_existing && final_file_exists(work.span.out_file_name);
        if (!job.is_stream) {
            return work;
        }
        // Read here, in order, as the samples arrive; a window that the input
        // ends inside is not pictured, and ends the recording.
        const std::int64_t frame_num = work.span.end_index - work.span.start_index;
        work.samples.resize(static_cast<std::size_t>(frame_num));
        bool whole = false;
        try {
            whole = read_stream_channel(job.source, job.plan.channel, work.span.start_index,
                                        frame_num, work.samples.data(), stream_frames);
        } catch (const std::exception&) {
            recordings.report_failure(job, std::current_exception());
            return std::nullopt;
        }
        if (!whole) {
            recordings.warn_cut_short(job, stream_frames_read(job.source));
            if (job.next_window == 1) { // the first window was not whole
                // Only now is it known how long the stream lasted.
                recording_properties heard = job.source.properties;
                heard.frame_num = stream_frames_read(job.source);
                recordings.warn_nothing_pictured(job, why_nothing_is_pictured(settings, heard));
            }
            return std::nullopt;
        }
        if (work.exists) {
            work.samples = {};
        }
        return work;
    };
    // The next window of the recording at hand, or else of the next one.
    const auto take = [&](std::int64_t) -> std::optional<window_work> {
        for (; current; current = recordings.next()) {
            if (auto work = next_window_of(current)) {
                ++current->taken_num;
                return work;
            }
            if (current->overview) {
                pages.taken(current->overview, current->taken_num);
            }
        }
        return std::nullopt;
    };
    const auto make = [&](const window_work& work, std::size_t worker) {
        encoded_image made{work.job,
                           work.span.cur_start_second,
                           work.span.cur_end_second,
                           work.span.out_file_name,
                           {},
                           work.exists,
                           nullptr};
        if (work.exists) {
            return made;
        }
        worker_buffers& own = buffers[worker];
        recording_job& job = *work.job;
        const window& current_window = work.span;
        const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
            if (work.samples.empty()) {
                read_file_samples(job, current_window.start_index + offset, count, into,
                                  own.frames);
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
            } else {
                made.bytes = picture_bytes(read, job.plan.analysis, sample_rate, job.plan.side,
                                           job.plan.style, own.image, own.png);
            }
        } catch (...) {
            made.failure = std::current_exception();
        }
        return made;
    };
    std::map<int, std::int64_t> unwritable; // pictures that failed alike, by errno
    const auto keep = [&](std::int64_t, encoded_image image) {
        recording_job& job = *image.job;
        if (job.failed) {
            return; // a batch's recording whose earlier window failed
        }
        if (image.failure) {
            recordings.report_failure(job, image.failure);
            job.failed = true;
            return;
        }
        if (!image.exists) {
            try {
                replace_file(image.out_file_name, image.bytes);
            } catch (const image_write_error& e) {
                ++outcome.failed_write_num;
                if (job.overview) {
                    ++job.overview->page.unwritten_num;
                }
                // A full or read-only file system fails every picture after
                // the first alike: one line for it, and a count at the end.
                if (fails_every_write(e) && unwritable[e.error_number]++ > 0) {
                    return;
                }
                recordings.say(diagnostic_line(e.what()));
                return;
            }
            ++outcome.written_num;
        }
        out << image.out_file_name << (settings.zero_terminated ? '\0' : '\n') << std::flush;
        if (!out) {
            throw std::runtime_error("cannot write to standard output");
        }
        if (job.overview) {
            pages.kept(job.overview,
                       {image.cur_start_second, image.cur_end_second,
                        image.out_file_name.substr(job.plan.windows.out_prefix.size()),
                        image.exists});
        }
    };
    const auto say_how_many_more_failed = [&] {
        for (const auto& [error_number, failed_num] : unwritable) {
            if (failed_num > 1) {
                recordings.say(diagnostic_line(
                    std::to_string(failed_num - 1) +
                    " more pictures could not be written: " + std::strerror(error_number)));
            }
        }
    };
    try {
        run_in_order(std::numeric_limits<std::int64_t>::max(), worker_num, take, make, keep,
                     [](const window_work& work) { return work.job->plan.images_at_once; });
    } catch (...) {
        finish_pages_after_failure();
        say_how_many_more_failed();
        throw;
    }
    if (settings.index) {
        pages.finish("");
    }
    say_how_many_more_failed();
    return outcome;
}
