#pragma once

#include "run_events.hpp"
#include "run_settings.hpp"
#include "window_source.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// An opener of a window source that gives `job` once.
window_source::opener once(std::shared_ptr<recording_job> job);

// The windows of one recording, taken from the program's window source and
// made by its worker pool on a thread of their own ahead of whoever takes
// them, in window order: at most two windows per worker (two with one
// worker) are taken and not yet handed on, so memory stays bounded however
// slowly they are taken. Nothing here touches Python: its threads never
// need the interpreter.
struct window_producer {
    // `job` is the opened recording with its plan, made with `settings`;
    // making starts with the first call to next().
    window_producer(std::shared_ptr<recording_job> job, const run_settings& settings,
                    window_form form);
    // Stops the making: windows being made are finished and dropped.
    ~window_producer();
    window_producer(const window_producer&) = delete;
    window_producer& operator=(const window_producer&) = delete;

    // Waits at most `patience` for the next window, starting the making if
    // it has not begun; true once next() would not wait (a window is made,
    // or the windows have ended or are closed).
    bool wait_ready(std::chrono::milliseconds patience);

    // The next window, waiting for it; nothing after the last. A window that
    // could not be read throws its failure (std::runtime_error naming the
    // file), after every window before it, and so does each call after.
    std::optional<made_window> next();

    // Stops making windows and frees what is held; next() then gives
    // nothing. Safe beside next() and close() on other threads.
    void close();

    const run_plan plan;

  private:
    void produce();
    void start(std::unique_lock<std::mutex>& lock);
    // Throws windows_stopped once closed: a stream decoded on the way to a
    // window stops then.
    void check_open();
    // Waits until window `index` may be taken; false once closed.
    bool may_take(std::int64_t index);
    void hand_on(made_window made);

    const run_settings settings;
    const window_form form;
    run_receivers receivers; // damage raises; the module's warnings are given as it opens
    window_source source;
    std::vector<worker_buffers> buffers; // one per worker
    const std::int64_t ahead_limit;      // windows taken and not yet handed on

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<made_window> ready;
    std::int64_t handed_num = 0;
    bool started = false;
    bool closed = false;
    bool finished = false;
    std::exception_ptr failure;
    std::mutex stopping; // held while the thread is joined
    std::thread producer;
};
