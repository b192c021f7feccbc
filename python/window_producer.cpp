#include "window_producer.hpp"

#include "ordered_pipeline.hpp"
#include "window_plan.hpp"

#include <algorithm>
#include <utility>

window_producer::window_producer(recording source, const run_plan& planned, window_kind made_kind)
    : plan(planned), kind(made_kind), is_stream(source.properties.is_stream),
      decoded_from_fresh(decoder_state_matters(source)), path(source.path),
      sources(planned.worker_num), buffers(planned.worker_num),
      ahead_limit(
          static_cast<std::int64_t>(std::max<std::size_t>(2, max_in_flight(planned.worker_num)))) {
    sources[0] = std::move(source);
}

window_producer::~window_producer() {
    close();
}

void window_producer::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        ready.clear();
        ready.shrink_to_fit();
    }
    changed.notify_all();
    // Once closed, no thread is started; of callers at the same time, one
    // joins it while the others wait.
    const std::lock_guard<std::mutex> lock(stopping);
    if (producer.joinable()) {
        producer.join();
    }
    // The workers' scratch and open files go with the last window.
    buffers.clear();
    buffers.shrink_to_fit();
    sources.clear();
    sources.shrink_to_fit();
}

std::optional<made_window> window_producer::next() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!started && !closed) {
        started = true;
        producer = std::thread([this] { produce(); });
    }
    changed.wait(lock, [&] { return closed || finished || !ready.empty(); });
    if (!ready.empty()) {
        made_window made = std::move(ready.front());
        ready.pop_front();
        ++handed_num;
        lock.unlock();
        changed.notify_all();
        return made;
    }
    const std::exception_ptr ended_by = closed ? nullptr : failure;
    lock.unlock();
    // The last window handed on: the producer's thread is gone before the
    // caller hears of the end, failed or not.
    {
        const std::lock_guard<std::mutex> joining(stopping);
        if (producer.joinable()) {
            producer.join();
        }
    }
    if (ended_by) {
        std::rethrow_exception(ended_by);
    }
    return std::nullopt;
}

void window_producer::produce() {
    const auto take = [&](std::int64_t index) -> std::optional<taken_window> {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return closed || index - handed_num < ahead_limit; });
            if (closed) {
                return std::nullopt;
            }
        }
        taken_window taken{window_at(plan.windows, index), {}};
        if (is_stream) {
            // Read here, in order, as the program reads a stream; a window
            // the recording ends inside is not made, and ends the windows.
            const window& span = taken.span;
            taken.samples.resize(static_cast<std::size_t>(span.end_index - span.start_index));
            // A failure here ends the windows once those taken before it
            // are made and given, as the program keeps them.
            try {
                const stream_window read = read_stream_channel(
                    *sources[0], plan.channel, span.start_index, span.end_index - span.start_index,
                    taken.samples.data(), stream_frames);
                const std::vector<std::string> damage = take_damage(*sources[0]);
                if (!damage.empty()) {
                    // Windows after the damage would go on as if nothing
                    // were lost.
                    throw std::runtime_error("cannot read recording '" + path +
                                             "': " + damage.front());
                }
                if (read == stream_window::ended) {
                    return std::nullopt;
                }
            } catch (const std::exception&) {
                stream_failure = std::current_exception();
                return std::nullopt;
            }
        }
        return taken;
    };
    const auto make = [&](const taken_window& taken, std::size_t worker) {
        const window& span = taken.span;
        std::optional<recording>& source = sources[worker];
        window_buffers& own = buffers[worker];
        const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
            if (!taken.samples.empty()) {
                std::copy_n(taken.samples.begin() + offset, count, into);
                return;
            }
            // A damaged FLAC file reads alike at any number of jobs only
            // when every read starts from a decoder of its own.
            if (!source || decoded_from_fresh) {
                source = open_recording(path);
            }
            read_channel(*source, plan.channel, span.start_index + offset, count, into, own.frames);
        };
        made_window made = make_window(read, plan, plan.analysis,
                                       static_cast<int>(plan.windows.sample_rate), kind, own);
        made.start_second = span.cur_start_second;
        made.end_second = span.cur_end_second;
        return made;
    };
    const auto keep = [&](std::int64_t, made_window made) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (closed) {
                return;
            }
            ready.push_back(std::move(made));
        }
        changed.notify_all();
    };
    std::exception_ptr failed;
    try {
        run_in_order(plan.windows.max_image_num, plan.worker_num, take, make, keep);
        failed = stream_failure;
    } catch (...) {
        failed = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        failure = failed;
        finished = true;
    }
    changed.notify_all();
}
