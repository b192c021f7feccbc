#include "window_producer.hpp"

#include "ordered_pipeline.hpp"
#include "window_plan.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

window_source::opener once(std::shared_ptr<recording_job> job) {
    return [job]() mutable -> std::optional<opened_recording> {
        if (!job) {
            return std::nullopt;
        }
        opened_recording opened{std::move(job), {}};
        job = nullptr;
        return opened;
    };
}

namespace {

// Damage ends the windows, once those before it are given: the program
// pictures those after it too and fails, an iteration that went on would
// look as if nothing were lost. Thrown as the damage is told, it fails the
// recording.
void raise_on_damage(const run_event& event) {
    if (const auto* damaged = std::get_if<recording_damaged>(&event)) {
        throw std::runtime_error("cannot read recording '" + damaged->job.name +
                                 "': " + damaged->line);
    }
}

} // namespace

window_producer::window_producer(std::shared_ptr<recording_job> job, const run_settings& given,
                                 window_form made_form)
    : plan(job->plan), settings(given), form(made_form),
      source(settings, once(std::move(job)), receivers, [this] { check_open(); }),
      buffers(plan.worker_num), ahead_limit(static_cast<std::int64_t>(
                                    std::max<std::size_t>(2, max_in_flight(plan.worker_num)))) {
    receivers.receivers.emplace_back(raise_on_damage);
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
    // The workers' scratch goes with the last window.
    buffers.clear();
    buffers.shrink_to_fit();
}

void window_producer::check_open() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (closed) {
        throw windows_stopped();
    }
}

// The caller holds `lock`.
void window_producer::start(std::unique_lock<std::mutex>&) {
    if (!started && !closed) {
        started = true;
        producer = std::thread([this] { produce(); });
    }
}

bool window_producer::wait_ready(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex);
    start(lock);
    return changed.wait_for(lock, patience, [&] { return closed || finished || !ready.empty(); });
}

std::optional<made_window> window_producer::next() {
    std::unique_lock<std::mutex> lock(mutex);
    start(lock);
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

bool window_producer::may_take(std::int64_t index) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return closed || index - handed_num < ahead_limit; });
    return !closed;
}

void window_producer::hand_on(made_window made) {
    if (made.failure) {
        std::rethrow_exception(made.failure);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (closed) {
            return;
        }
        ready.push_back(std::move(made));
    }
    changed.notify_all();
}

void window_producer::produce() {
    std::exception_ptr failed;
    try {
        run_in_order(
            plan.windows.max_image_num, buffers.size(),
            [this](std::int64_t index) { return may_take(index) ? source.take() : std::nullopt; },
            [this](const window_work& work, std::size_t worker) {
                return window_source::make(work, form, buffers[worker]);
            },
            [this](std::int64_t, made_window made) { hand_on(std::move(made)); });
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
