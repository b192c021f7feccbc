/*
 * Runs a window_source over small recordings on disk and checks what it hands out and what it
 * tells its receivers. An opener supplies the recordings one by one, take yields their windows
 * until none is left, and window_source::make turns a taken window into bytes using a worker's
 * buffers. Events are written down as lines of text, so a test can compare both their content and
 * their order.
 */
#include "machine_limits.hpp"
#include "run_plan.hpp"
#include "wav_fixture.hpp"
#include "window_source.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each event told, as a line naming it and its recording.
struct event_lines {
    std::string operator()(const recording_opened& e) const { return "opened " + e.job.name; }
    std::string operator()(const recording_refused& e) const { return "refused " + e.name; }
    std::string operator()(const nothing_pictured& e) const {
        return "nothing pictured " + e.job.name;
    }
    std::string operator()(const windows_taken& e) const {
        return "taken " + e.job.name + " " + std::to_string(e.taken_num);
    }
    std::string operator()(const recording_failed& e) const { return "failed " + e.job.name; }
    // std::visit needs an answer for each alternative of the event. Overload resolution prefers
    // the exact non-template overloads above, so only the remaining events land here.
    template <typename other> std::string operator()(const other&) const { return "other"; }
};

// A receiver that writes down every event it is told.
struct event_log {
    // Shared, so that the copy placed among the receivers and the log held by the test write to
    // and read from the same lines.
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    void operator()(const run_event& event) const {
        lines->push_back(std::visit(event_lines{}, event));
    }
};

// A receiver that refuses the recording called `name` as it opens.
struct refusing {
    std::string name;
    void operator()(const run_event& event) const {
        // get_if gives null for other kinds of event, so those pass through untouched.
        const auto* opened = std::get_if<recording_opened>(&event);
        if (opened && opened->job.name == name) {
            throw std::runtime_error("refused by a receiver");
        }
    }
};

// Opens each of `paths` in turn, as a run's recordings open.
window_source::opener opening(std::vector<std::string> paths, const run_settings& settings) {
    // The position lives behind a shared pointer, so copies of the returned function advance
    // together, and the lambda can move it on without being mutable.
    auto next = std::make_shared<std::size_t>(0);
    return [paths, settings, next]() -> std::optional<opened_recording> {
        if (*next == paths.size()) {
            return std::nullopt;
        }
        const std::string& path = paths[(*next)++];
        opened_recording opened;
        // Set before the attempt, so that a failure below still carries the name of its recording.
        opened.refusal.name = path;
        try {
            recording source = open_recording(path);
            const run_plan plan = plan_run(settings, source.properties, this_machine());
            opened.job = job_of(path, std::move(source), plan);
        } catch (const std::exception&) {
            // The exception is kept rather than thrown, which leaves it to the source to end the
            // run or go on.
            opened.refusal.failure = std::current_exception();
        }
        return opened;
    };
}

// With steps of 3 s, ten.wav has three whole windows and a second left over, while short.wav at
// 1.5 s has none. The files go when dir is destroyed after the test.
struct source_test : testing::Test {
    source_test() {
        settings.step_seconds = 3;
        settings.size = 32;
        write_bytes(dir / "ten.wav", tone_wav(8000, 10.0, 440.0, false));
        write_bytes(dir / "short.wav", tone_wav(8000, 1.5, 440.0, false));
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The spans of every window taken, "from-to", until none is left.
    std::vector<std::string> take_all(window_source& source) {
        std::vector<std::string> spans;
        while (const auto work = source.take()) {
            // The job is named by its full path, so the directory and the separator after it are
            // cut off, leaving for example "ten.wav 0-3".
            spans.push_back(work->job->name.substr(dir.path.string().size() + 1) + " " +
                            std::to_string(work->span.cur_start_second) + "-" +
                            std::to_string(work->span.cur_end_second));
        }
        return spans;
    }

    scratch_dir dir;
    run_settings settings;
    run_receivers receivers;
    event_log log;
};

TEST_F(source_test, takes_each_window_in_order_and_tells_each_recording_once) {
    settings.batch = true;
    receivers.emplace<event_log>(log);
    window_source source(settings, opening({path("ten.wav"), path("short.wav")}, settings),
                         receivers);
    EXPECT_EQ(take_all(source),
              (std::vector<std::string>{"ten.wav 0-3", "ten.wav 3-6", "ten.wav 6-9"}));
    // The count for ten.wav is told before short.wav opens, and a recording without windows still
    // gets its count, 0.
    EXPECT_EQ(*log.lines, (std::vector<std::string>{"opened " + path("ten.wav"),
                                                    "taken " + path("ten.wav") + " 3",
                                                    "opened " + path("short.wav"),
                                                    "nothing pictured " + path("short.wav"),
                                                    "taken " + path("short.wav") + " 0"}));
    // Asking again after the end is allowed and still gives nothing.
    EXPECT_FALSE(source.take());
}

TEST_F(source_test, a_batch_goes_on_after_a_refusal_and_a_single_run_ends_with_it) {
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "single");
        settings.batch = batch;
        // Receivers and log are made anew for both modes, so lines from the batch pass can't show
        // up in the single one.
        run_receivers told;
        event_log seen;
        told.emplace<event_log>(seen);
        window_source source(settings, opening({path("missing.wav"), path("ten.wav")}, settings),
                             told);
        if (batch) {
            EXPECT_EQ(take_all(source).size(), 3u);
            EXPECT_EQ(seen.lines->at(0), "refused " + path("missing.wav"));
            EXPECT_EQ(seen.lines->at(1), "opened " + path("ten.wav"));
        } else {
            // The refusal reaches the receivers before the exception leaves take, and ten.wav is
            // never opened.
            EXPECT_THROW(source.take(), std::runtime_error);
            EXPECT_EQ(*seen.lines, (std::vector<std::string>{"refused " + path("missing.wav")}));
        }
    }
}

TEST_F(source_test, a_receiver_that_throws_as_a_recording_opens_refuses_it) {
    settings.batch = true;
    // The order matters: the refusing receiver comes before the log, so its exception stops the
    // opening event from getting that far.
    receivers.emplace<refusing>(refusing{path("ten.wav")});
    receivers.emplace<event_log>(log);
    // Nine seconds are exactly three steps, so the batch has windows to take after the refusal.
    write_bytes(dir / "nine.wav", tone_wav(8000, 9.0, 440.0, false));
    window_source source(settings, opening({path("ten.wav"), path("nine.wav")}, settings),
                         receivers);
    // None of the refused recording's windows is taken, and those after the
    // refusing receiver never hear that it opened.
    EXPECT_EQ(take_all(source),
              (std::vector<std::string>{"nine.wav 0-3", "nine.wav 3-6", "nine.wav 6-9"}));
    EXPECT_EQ(log.lines->at(0), "refused " + path("ten.wav"));
    EXPECT_EQ(log.lines->at(1), "opened " + path("nine.wav"));
}

TEST_F(source_test, a_window_is_made_alike_by_any_worker_whatever_it_made_before) {
    window_source source(settings, opening({path("ten.wav")}, settings), receivers);
    std::vector<window_work> works;
    // All the windows are taken first and kept, so that they can be made later in any order and
    // more than once.
    while (auto work = source.take()) {
        works.push_back(std::move(*work));
    }
    ASSERT_EQ(works.size(), 3u);
    worker_buffers first;
    worker_buffers second;
    const made_window fresh = window_source::make(works[2], window_form::file, first);
    // The result is dropped: this call is here to leave the second buffers filled with another
    // window before they make the third.
    window_source::make(works[0], window_form::file, second);
    const made_window after = window_source::make(works[2], window_form::file, second);
    // Checked before comparing, since two failed windows could otherwise match by both having no
    // bytes.
    ASSERT_FALSE(fresh.failure);
    EXPECT_FALSE(fresh.bytes.empty());
    EXPECT_EQ(fresh.bytes, after.bytes);
    const made_window pixels = window_source::make(works[2], window_form::pixels, first);
    // Pixels are packed without padding between rows, so the size is the plain product. The first
    // buffers have already made a file, so this also goes from one form to the other.
    EXPECT_EQ(pixels.rows * pixels.cols * pixels.channels, static_cast<int>(pixels.bytes.size()));
    // The third window starts at 2 * 3 = 6 s, and the made window carries that span with it.
    EXPECT_EQ(pixels.span.cur_start_second, 6);
}

} // namespace
