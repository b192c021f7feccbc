// One window of a file without a worker pool: what a dataset's random access
// needs, at the cost of that window (of a stream, of decoding up to it).
#include "file_window.hpp"

#include "window_producer.hpp"

#include <exception>
#include <utility>

std::optional<made_window> first_window(std::shared_ptr<recording_job> job,
                                        const run_settings& settings, window_form form,
                                        worker_buffers& buffers,
                                        const window_source::check& stop_check) {
    run_receivers none; // the module warns as it opens the recording
    window_source source(settings, once(std::move(job)), none, stop_check);
    const std::optional<window_work> work = source.take();
    if (!work) {
        return std::nullopt;
    }
    made_window made = window_source::make(*work, form, buffers);
    if (made.failure) {
        std::rethrow_exception(made.failure);
    }
    return made;
}

std::int64_t window_num(std::shared_ptr<recording_job> job, const run_settings& settings,
                        const window_source::check& stop_check) {
    run_receivers none;
    window_source source(settings, once(std::move(job)), none, stop_check);
    std::int64_t count = 0;
    while (source.take()) {
        ++count;
    }
    return count;
}
