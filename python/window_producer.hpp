#pragma once

#include "made_window.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "window_plan.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The windows of one recording file, made by the program's worker pool on a
// thread of their own ahead of whoever takes them, in window order: at most
// two windows per worker (two with one worker) are taken from the file and
// not yet handed on, so memory stays bounded however slowly they are taken.
// Nothing here touches Python: its threads never need the interpreter.
struct window_producer {
    // `source` is the opened recording that `plan` was made for; making
    // starts with the first call to next(). A stream (compressed audio,
    // decoded in one pass) is read in order on the producer's thread, its
    // windows ending where the recording does.
    window_producer(recording source, const run_plan& plan, window_kind kind);
    // Stops the making: windows being made are finished and dropped.
    ~window_producer();
    window_producer(const window_producer&) = delete;
    window_producer& operator=(const window_producer&) = delete;

    // The next window, waiting for it; nothing after the last. A window that
    // could not be read throws its failure (std::runtime_error naming the
    // file), after every window before it, and so does each call after.
    std::optional<made_window> next();

    // Stops making windows and frees what is held; next() then gives
    // nothing. Safe beside next() and close() on other threads.
    void close();

    const run_plan plan;

  private:
    // A window taken, with its samples when they come from a stream.
    struct taken_window {
        window span;
        std::vector<double> samples;
    };

    void produce();

    const window_kind kind;
    const bool is_stream;
    const bool decoded_from_fresh; // each read opens the file afresh, as the program's do
    const std::string path;
    std::vector<std::optional<recording>> sources; // one per worker, opened when first needed
    std::vector<window_buffers> buffers;           // one per worker
    const std::int64_t ahead_limit;                // windows taken and not yet handed on
    frame_block stream_frames;                     // the producer's, for a stream's reads
    std::exception_ptr stream_failure; // the producer's: a stream failed, its windows before given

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
