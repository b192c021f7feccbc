#include "run_driver.hpp"

#include "diagnostic.hpp"
#include "picture_file.hpp"
#include "recording_reader.hpp"
#include "spectrogram_image.hpp"
#include "window_plan.hpp"
#include "worker_pool.hpp"

#include <deque>
#include <filesystem>
#include <future>
#include <memory>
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

std::size_t worker_num_for(std::int64_t jobs) {
    if (jobs > 0) {
        return static_cast<std::size_t>(jobs);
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

struct pending_picture {
    std::string out_file_name;
    std::future<std::vector<unsigned char>> bytes;
};

} // namespace

run_outcome run_windows(const run_settings& settings, std::ostream& out, std::ostream& err) {
    create_output_directory(settings.out_dir);
    recording source = open_recording(settings.wav_filename);
    const window_plan plan = plan_windows(settings, source.frame_num, source.sample_rate);

    run_outcome outcome;
    const std::size_t worker_num = worker_num_for(settings.jobs);
    // Two windows per worker keep every worker busy while the oldest picture
    // waits its turn to be written, and bound the memory in flight.
    const std::size_t max_in_flight = worker_num > 1 ? 2 * worker_num : 1;
    std::deque<pending_picture> in_flight;

    const auto commit_oldest = [&] {
        pending_picture oldest = std::move(in_flight.front());
        in_flight.pop_front();
        const std::vector<unsigned char> bytes = oldest.bytes.get(); // rethrows its failure
        try {
            replace_file(oldest.out_file_name, bytes);
        } catch (const picture_write_error& e) {
            err << diagnostic_line(e.what()) << std::flush;
            ++outcome.failed_write_num;
            return;
        }
        ++outcome.written_num;
        out << oldest.out_file_name << '\n' << std::flush;
        if (!out) {
            throw std::runtime_error("cannot write to standard output");
        }
    };
    const auto commit_ready = [&] {
        while (!in_flight.empty() && in_flight.front().bytes.wait_for(std::chrono::seconds(0)) ==
                                         std::future_status::ready) {
            commit_oldest();
        }
    };

    // Declared after the queue of futures so that it is destroyed first: its
    // workers finish before the futures they fulfil go away.
    worker_pool workers(worker_num);
    for (std::int64_t image_index = 0; image_index < plan.max_image_num; ++image_index) {
        window current = window_at(plan, image_index);
        std::vector<double> samples;
        try {
            samples = read_channel_0(source, current.start_index, current.end_index);
        } catch (...) {
            // Windows before the unreadable one are still written and listed.
            while (!in_flight.empty()) {
                commit_oldest();
            }
            throw;
        }
        auto task = std::make_shared<std::packaged_task<std::vector<unsigned char>()>>(
            [samples = std::move(samples), sample_rate = source.sample_rate, size = settings.size,
             name = current.out_file_name] {
                return picture_bytes(samples, sample_rate, size, name);
            });
        in_flight.push_back({current.out_file_name, task->get_future()});
        workers.submit([task] { (*task)(); });
        commit_ready();
        while (in_flight.size() >= max_in_flight) {
            commit_oldest();
        }
    }
    while (!in_flight.empty()) {
        commit_oldest();
    }
    return outcome;
}
