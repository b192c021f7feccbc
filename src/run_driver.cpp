/*
 * Turns one recording, or each recording of a list, into image files and prints the files' names
 * in window order. recording_source opens and plans recordings one at a time; run_windows feeds
 * their windows through three lambdas handed to run_in_order: take picks the next window and reads
 * a stream's samples, make computes and encodes the picture with one worker's buffers, and keep
 * writes the file and prints its name. A shared recording_job travels with each window, so a
 * recording stays open while any of its windows is in flight. Failures inside make travel as
 * exception pointers and are dealt with in keep, where a single run ends and a batch goes on.
 */
#include "run_driver.hpp"

#include "diagnostic.hpp"
#include "image_file.hpp"
#include "ordered_pipeline.hpp"
#include "png_encoder.hpp"
#include "recording_list.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "spectrogram_image.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

// Why a directory cannot be made where something already stands: the
// system's "File exists" does not say what that is.
std::string what_stands_in_the_way(const std::string& out_dir, std::error_code error) {
    // The queries below only refine a message, so their own errors are dropped; a path they cannot
    // explain falls through to the system's text for `error`.
    std::error_code ignored;
    // symlink_status looks at the link itself, while exists and is_directory on the path follow
    // it. The two together tell a dangling link from a link to something that is not a directory.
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
    // Reached when nothing stands at the path itself, for instance when a parent directory refuses
    // the creation.
    return error.message();
}

// An empty name means the current directory, which needs no making. Throws std::runtime_error with
// the reason when the path is not a directory afterwards.
void create_output_directory(const std::string& out_dir) {
    if (out_dir.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(out_dir + "/", error);
    // Success from create_directories is not taken as proof: the path is looked at again, and
    // anything but a directory becomes not_a_directory, so that the single throw below covers both
    // cases.
    if (!error && !std::filesystem::is_directory(out_dir, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw std::runtime_error("cannot create output directory '" + out_dir +
                                 "': " + what_stands_in_the_way(out_dir, error));
    }
}

// What each worker keeps from window to window.
struct worker_buffers {
    frame_block frames;
    image_scratch image;
    png_scratch png;
};

// A recording being pictured, shared by its windows in flight.
struct recording_job {
    std::string name; // as given or listed, for messages
    recording source;
    run_plan plan;
    std::mutex reading;           // its workers share the recording's one position
    std::int64_t next_window = 0; // the rest: the calling thread's alone
    // Counts windows handed on, whereas next_window advances before a stream is read. Zero after a
    // short read therefore means that the stream ended inside its first window.
    std::int64_t taken_num = 0;
    bool failed = false;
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
    std::string out_file_name;
    std::vector<std::uint8_t> bytes;
    bool exists = false;
    std::exception_ptr failure; // the image could not be made
};

// Rethrows to find the type, so `failure` must not be null. std::bad_alloc derives from
// std::exception and has to be caught first to get its plainer wording.
std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A batch's diagnostics name the recording they are about, once.
std::string about(const std::string& name, const std::string& message) {
    if (message.find("'" + name + "'") != std::string::npos) {
        return message;
    }
    return "cannot picture '" + name + "': " + message;
}

// The recordings of a run, one at a time: the one named, or those of a list.
struct recording_source {
    recording_source(const run_settings& given, std::ostream& error_stream, run_outcome& counts)
        : settings(given), err(error_stream), outcome(counts) {}

    const run_settings& settings;
    std::ostream& err;
    run_outcome& outcome;
    machine_limits machine = this_machine();
    recording_list list;
    std::int64_t entry_num = 0;
    bool single_given = false;

    // An opened recording with its plan, or nullptr when none is left. A
    // single recording's failures throw; a batch's are reported here and
    // its next recording follows.
    std::shared_ptr<recording_job> next() {
        // A single run gives its recording on the first call and nullptr on the second. The first
        // call returns a job or throws, which run_windows relies on when it reads the plan at
        // once.
        if (!settings.batch) {
            if (single_given) {
                return nullptr;
            }
            single_given = true;
            create_output_directory(settings.out_dir);
            remove_stale_temporary_files(settings.out_dir);
            return open_job(settings.wav_filename, settings);
        }
        while (const auto entry = next_entry(list)) {
            ++entry_num;
            try {
                // Each entry gets its own copy of the settings, since the output directory
                // differs: with "out" given and "x" from images_dir_of the images go to "out/x",
                // with none given to "x".
                run_settings own = settings;
                const std::string dir = images_dir_of(*entry);
                own.out_dir = settings.out_dir.empty() ? dir : settings.out_dir + "/" + dir;
                // A listed "-" is a file of that name, not standard input.
                auto job = open_job(*entry == "-" ? "./-" : *entry, own);
                // Messages use the entry as listed, so a listed "-" is not reported as "./-".
                job->name = *entry;
                // Made only after the recording has been opened and planned, so a refused entry
                // leaves no empty directory behind.
                create_output_directory(own.out_dir);
                remove_stale_temporary_files(own.out_dir);
                return job;
            } catch (const std::exception&) {
                report_failure(*entry, std::current_exception());
            }
        }
        // Refused entries are counted too, so this warns of an empty list, not of one whose
        // recordings all failed.
        if (entry_num == 0) {
            warn("the list '" + list.name + "' names no recording");
        }
        return nullptr;
    }

    std::shared_ptr<recording_job> open_job(const std::string& path, const run_settings& own) {
        auto job = std::make_shared<recording_job>();
        job->name = path;
        job->source = open_recording(path);
        // Opening comes first because the plan is worked out from the properties found in the
        // file.
        job->plan = plan_run(own, job->source.properties, machine);
        return job;
    }

    void warn(const std::string& message) {
        err << diagnostic_line(message, "warning") << std::flush;
    }

    void warn_nothing_pictured(const recording_job& job, const std::string& why) {
        warn(settings.batch ? "'" + job.name + "': " + why : why);
    }

    // A failure of a batch's recording; any other ends the run.
    void report_failure(const std::string& name, const std::exception_ptr& failure) {
        if (!settings.batch) {
            // Rethrowing keeps the original exception type for the caller of run_windows.
            std::rethrow_exception(failure);
        }
        err << diagnostic_line(about(name, message_of(failure))) << std::flush;
        ++outcome.failed_recording_num;
    }
};

} // namespace

run_outcome run_windows(const run_settings& settings, std::ostream& out, std::ostream& err,
                        std::istream& in) {
    run_outcome outcome;
    recording_source recordings{settings, err, outcome};
    std::shared_ptr<recording_job> current;
    std::size_t worker_num = 1;
    if (settings.batch) {
        create_output_directory(settings.out_dir);
        open_recording_list(recordings.list, settings.wav_filename,
                            settings.zero_terminated ? '\0' : '\n', in);
        worker_num = settings.jobs > 0 ? static_cast<std::size_t>(settings.jobs)
                                       : recordings.machine.core_num;
    } else {
        // A single recording is opened before the workers are set up because its plan decides how
        // many there are; take then finds it already in `current`.
        current = recordings.next();
        worker_num = current->plan.worker_num;
    }

    // One set per worker, picked by worker index in make, so no two workers share a buffer and
    // none needs a lock.
    std::vector<worker_buffers> buffers(worker_num);
    frame_block stream_frames; // the calling thread's, for streams read in order
    const auto take = [&](std::int64_t) -> std::optional<window_work> {
        // Every `continue` below drops the recording at hand through the loop's step, and the next
        // pass opens another.
        for (;; current = nullptr) {
            if (!current && !(current = recordings.next())) {
                return std::nullopt;
            }
            recording_job& job = *current;
            if (job.next_window == 0 && job.plan.windows.max_image_num == 0) {
                recordings.warn_nothing_pictured(job, job.plan.nothing_pictured);
                continue;
            }
            // `failed` is set by keep for an earlier window, so a batch stops taking windows from
            // a recording that is already given up.
            if (job.failed || job.next_window >= job.plan.windows.max_image_num) {
                continue;
            }
            window_work work{current, window_at(job.plan.windows, job.next_window++), {}, false};
            // With skip_existing the window is still taken, so that its name is printed in its
            // place among the others.
            work.exists = settings.skip_existing && final_file_exists(work.span.out_file_name);
            // A stream is read even for a window whose file exists.
            if (job.source.is_stream) {
                // Read here, in order, as the samples arrive; a window that
                // the input ends inside is not pictured, and ends the
                // recording.
                const std::int64_t frame_num = work.span.end_index - work.span.start_index;
                work.samples.resize(static_cast<std::size_t>(frame_num));
                bool whole = false;
                try {
                    whole = read_stream_channel(job.source, job.plan.channel, work.span.start_index,
                                                frame_num, work.samples.data(), stream_frames);
                } catch (const std::exception&) {
                    recordings.report_failure(job.name, std::current_exception());
                    continue;
                }
                if (!whole) {
                    if (job.taken_num == 0) {
                        // Only now is it known how long the stream lasted.
                        recording_properties heard = job.source.properties;
                        // The stream has ended, so the position reached is its true length, and
                        // the reason is worked out again from that.
                        heard.frame_num = job.source.stream_position;
                        recordings.warn_nothing_pictured(job,
                                                         why_nothing_is_pictured(settings, heard));
                    }
                    continue;
                }
                if (work.exists) {
                    work.samples = {};
                }
            }
            ++job.taken_num;
            return work;
        }
    };
    const auto make = [&](const window_work& work, std::size_t worker) {
        encoded_image made{work.job, work.span.out_file_name, {}, work.exists, nullptr};
        if (work.exists) {
            return made;
        }
        worker_buffers& own = buffers[worker];
        recording_job& job = *work.job;
        const window& current_window = work.span;
        // Offsets count from the window's start. A stream's samples already begin there; for a
        // file the start is added, so offset 100 in a window starting at frame 48000 reads from
        // frame 48100.
        const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
            if (job.source.is_stream) {
                std::copy_n(work.samples.begin() + offset, count, into);
                return;
            }
            // Held for the read alone, so workers on the same recording still compute their
            // spectra and compress side by side.
            const std::lock_guard<std::mutex> lock(job.reading);
            read_channel(job.source, job.plan.channel, current_window.start_index + offset, count,
                         into, own.frames);
        };
        try {
            const bgr_image& image =
                spectrogram_image(read, current_window.end_index - current_window.start_index,
                                  job.source.properties.sample_rate, job.plan.side, own.image);
            // Encoded into `made`, which owns its bytes, because the worker's buffers are used
            // again for its next window.
            made.bytes = encode_png(image, own.png);
        } catch (...) {
            // Kept rather than thrown, so that keep meets failures in window order, after the
            // images before them are written.
            made.failure = std::current_exception();
        }
        return made;
    };
    const auto keep = [&](std::int64_t, encoded_image image) {
        recording_job& job = *image.job;
        if (job.failed) {
            return; // a batch's recording whose earlier window failed
        }
        if (image.failure) {
            recordings.report_failure(job.name, image.failure);
            // Reached in a batch only, as report_failure has thrown in a single run. Later windows
            // of the recording are then dropped silently, and its failure is not counted again by
            // keep.
            job.failed = true;
            return;
        }
        if (!image.exists) {
            try {
                replace_file(image.out_file_name, image.bytes);
            } catch (const image_write_error& e) {
                // A file that cannot be written costs only that image: its name is not printed,
                // and the recording's other windows go on.
                err << diagnostic_line(e.what()) << std::flush;
                ++outcome.failed_write_num;
                return;
            }
            ++outcome.written_num;
        }
        // Printed after the file is in place and flushed at once, so a program reading the names
        // can open each as it arrives. Kept files are printed too but not counted as written.
        out << image.out_file_name << (settings.zero_terminated ? '\0' : '\n') << std::flush;
        // Checked after the flush, when a failed write shows in the stream's state. This ends a
        // batch as well.
        if (!out) {
            throw std::runtime_error("cannot write to standard output");
        }
    };
    // The number of windows is not known beforehand, so the count is left unbounded and take ends
    // the run by returning nothing. The last argument looks up images_at_once per window, since a
    // batch's recordings each have their own plan.
    run_in_order(std::numeric_limits<std::int64_t>::max(), worker_num, take, make, keep,
                 [](const window_work& work) { return work.job->plan.images_at_once; });
    return outcome;
}
