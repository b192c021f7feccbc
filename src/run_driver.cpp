#include "run_driver.hpp"

#include "diagnostic.hpp"
#include "image_file.hpp"
#include "ordered_pipeline.hpp"
#include "png_encoder.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "spectrogram_image.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>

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

// What each worker keeps from window to window.
struct worker_buffers {
    frame_block frames;
    image_scratch image;
    png_scratch png;
};

// A window to picture, with its samples when they come from a stream.
struct window_work {
    window span;
    std::vector<double> samples;
};

struct encoded_image {
    std::string out_file_name;
    std::vector<std::uint8_t> bytes;
};

} // namespace

run_outcome run_windows(const run_settings& settings, std::ostream& out, std::ostream& err) {
    create_output_directory(settings.out_dir);
    remove_stale_temporary_files(settings.out_dir);
    recording source = open_recording(settings.wav_filename);
    const run_plan plan = plan_run(settings, source.properties, this_machine());

    std::vector<worker_buffers> buffers(plan.worker_num);
    // Transforms are planned here, one at a time, not by the workers at once.
    for (auto& own : buffers) {
        if (plan.windows.max_image_num > 0) {
            prepare_level_scratch(own.image.levels,
                                  plan.windows.step_seconds * plan.windows.sample_rate);
        }
    }
    std::mutex reading; // the workers share the recording's one position
    run_outcome outcome;
    if (!plan.nothing_pictured.empty()) {
        err << diagnostic_line(plan.nothing_pictured, "warning") << std::flush;
        return outcome;
    }
    frame_block stream_frames; // the main thread's, for a stream read in order
    run_in_order(
        plan.windows.max_image_num, plan.worker_num,
        [&](std::int64_t image_index) -> std::optional<window_work> {
            window_work work{window_at(plan.windows, image_index), {}};
            if (source.is_stream) {
                // Read here, in order, as the samples arrive; a window that
                // the input ends inside is not pictured, and ends the run.
                work.samples.resize(
                    static_cast<std::size_t>(work.span.end_index - work.span.start_index));
                if (!read_stream_channel(source, plan.channel, work.span.start_index,
                                         work.span.end_index - work.span.start_index,
                                         work.samples.data(), stream_frames)) {
                    return std::nullopt;
                }
            }
            return work;
        },
        [&](const window_work& work, std::size_t worker) {
            worker_buffers& own = buffers[worker];
            const window& current = work.span;
            const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
                if (source.is_stream) {
                    std::copy_n(work.samples.begin() + offset, count, into);
                    return;
                }
                const std::lock_guard<std::mutex> lock(reading);
                read_channel(source, plan.channel, current.start_index + offset, count, into,
                             own.frames);
            };
            const cv::Mat& image =
                spectrogram_image(read, current.end_index - current.start_index,
                                  source.properties.sample_rate, plan.side, own.image);
            return encoded_image{current.out_file_name, encode_png(image, own.png)};
        },
        [&](std::int64_t, encoded_image image) {
            try {
                replace_file(image.out_file_name, image.bytes);
            } catch (const image_write_error& e) {
                err << diagnostic_line(e.what()) << std::flush;
                ++outcome.failed_write_num;
                return;
            }
            ++outcome.written_num;
            out << image.out_file_name << (settings.zero_terminated ? '\0' : '\n') << std::flush;
            if (!out) {
                throw std::runtime_error("cannot write to standard output");
            }
        });
    if (source.is_stream && outcome.written_num + outcome.failed_write_num == 0) {
        // Only now is it known how long the stream lasted.
        recording_properties heard = source.properties;
        heard.frame_num = source.stream_position;
        err << diagnostic_line(why_nothing_is_pictured(settings, heard), "warning") << std::flush;
    }
    return outcome;
}
