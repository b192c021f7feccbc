#include "run_driver.hpp"

#include "diagnostic.hpp"
#include "ordered_pipeline.hpp"
#include "picture_file.hpp"
#include "recording_reader.hpp"
#include "spectrogram_image.hpp"
#include "window_plan.hpp"

#include <filesystem>
#include <sched.h>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace {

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
                                 "': " + error.message());
    }
}

// The cores this process may run on (as nproc counts them, so a run confined
// with taskset or a container's CPU set does not oversubscribe them).
std::size_t worker_num_for(std::int64_t jobs) {
    if (jobs > 0) {
        return static_cast<std::size_t>(jobs);
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// The PNG bytes of one window, made on a worker.
std::vector<unsigned char> picture_bytes(const std::vector<double>& samples, int sample_rate,
                                         std::int64_t size, const std::string& out_file_name) {
    try {
        return encode_png(make_spectrogram_image(samples, sample_rate, size));
    } catch (const cv::Exception& e) {
        throw std::runtime_error("cannot make picture '" + out_file_name + "': " + e.err);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("cannot make picture '" + out_file_name + "': not enough memory");
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("cannot make picture '" + out_file_name + "': " + e.what());
    }
}

struct window_samples {
    std::string out_file_name;
    std::vector<double> samples;
};

struct encoded_picture {
    std::string out_file_name;
    std::vector<unsigned char> bytes;
};

} // namespace

run_outcome run_windows(const run_settings& settings, std::ostream& out, std::ostream& err) {
    create_output_directory(settings.out_dir);
    remove_stale_temporary_files(settings.out_dir);
    recording source = open_recording(settings.wav_filename);
    const window_plan plan = plan_windows(settings, source.frame_num, source.sample_rate);

    const int sample_rate = source.sample_rate;
    run_outcome outcome;
    run_in_order(
        plan.max_image_num, worker_num_for(settings.jobs),
        [&](std::int64_t image_index) {
            const window current = window_at(plan, image_index);
            return window_samples{current.out_file_name,
                                  read_channel_0(source, current.start_index, current.end_index)};
        },
        [&](window_samples window) {
            return encoded_picture{
                window.out_file_name,
                picture_bytes(window.samples, sample_rate, settings.size, window.out_file_name)};
        },
        [&](std::int64_t, encoded_picture picture) {
            try {
                replace_file(picture.out_file_name, picture.bytes);
            } catch (const picture_write_error& e) {
                err << diagnostic_line(e.what()) << std::flush;
                ++outcome.failed_write_num;
                return;
            }
            ++outcome.written_num;
            out << picture.out_file_name << '\n' << std::flush;
            if (!out) {
                throw std::runtime_error("cannot write to standard output");
            }
        });
    return outcome;
}
