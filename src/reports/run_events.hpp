#pragma once

#include "output_file.hpp"
#include "window_plan.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What happens in a run, told once to each of its receivers (the overview
// pages, the metadata files, the messages) in the order they were assembled
// in. A receiver is told every event, handles those it cares about, and
// owns whatever it keeps; nothing else writes it. Of a recording, in this
// order: opened or refused; then, as they happen, cut short, damaged,
// nothing pictured, its windows kept or lost, failed; and taken once no more of
// its windows are taken. Kept, lost and failed come from the keeping
// thread, in window order; the rest from the taking thread, in list order;
// the two may run at once.

struct recording_job;

// A batch's list opened: `inputs`, the list itself where it is a file.
struct list_opened {
    std::vector<read_input> inputs;
};

// A batch's list, or its share of it, named no recording, for `why`.
struct nothing_listed {
    std::string why;
};

// The recording was opened and planned. A receiver that throws here
// refuses it: those after it are not told it opened, all are then told it
// was refused. So one that may refuse comes first.
struct recording_opened {
    const recording_job& job;
};

// A recording was refused before it had a plan: its files would go into
// `out_dir` (none: it got no directory), `folder` below a batch's out_dir.
struct recording_refused {
    std::string name;
    std::exception_ptr failure;
    std::optional<std::string> out_dir;
    std::string folder;
    std::vector<read_input> inputs;
};

// A stream ended after `came` frames, before a whole window.
struct recording_cut_short {
    const recording_job& job;
    std::int64_t came = 0;
};

// Audio of a stream was lost at one place, which `line` says ("damaged at
// 00:00:02.32: 0.90 s of audio lost"): the windows that lost audio are not
// taken, the others are, at their true times. A receiver that throws here
// fails the recording with what it threw.
struct recording_damaged {
    const recording_job& job;
    std::string line;
};

// The recording gives no window, for the reason `why`.
struct nothing_pictured {
    const recording_job& job;
    std::string why;
};

// No more of its windows are taken: `taken_num` were. `goes_on`: a stream
// that -n stopped holds another whole window.
struct windows_taken {
    const recording_job& job;
    std::int64_t taken_num = 0;
    bool goes_on = false;
};

// A window's file was written, or was there already (`exists`, -k). A
// picture on a scale below its top, written, has the largest power
// `top_power` (before the scale's power_factor; 0: none).
struct window_kept {
    const recording_job& job;
    const window& span;
    bool exists = false;
    double top_power = 0.0;
};

// A window's file could not be written (already reported).
struct window_lost {
    const recording_job& job;
    const window& span;
};

// The recording failed for `failure`: no window of it is kept after this.
struct recording_failed {
    const recording_job& job;
    std::exception_ptr failure;
};

// Every window is kept, or `failure` (null: none) ended the run.
struct windows_ended {
    std::exception_ptr failure;
};

// The run is over: what is still to be written is.
struct run_finished {
    std::exception_ptr failure;
};

using run_event =
    std::variant<list_opened, nothing_listed, recording_opened, recording_refused,
                 recording_cut_short, recording_damaged, nothing_pictured, windows_taken,
                 window_kept, window_lost, recording_failed, windows_ended, run_finished>;

// The receivers of a run, told each event in the order they were added. A
// receiver is any type with `void operator()(const run_event&)`; it is made
// here and lives as long as the run.
struct run_receivers {
    std::vector<std::function<void(const run_event&)>> receivers;

    // Makes a receiver of `given`, told from now on; the caller may keep a
    // reference to read what it counted.
    template <typename receiver, typename... arguments> receiver& emplace(arguments&&... given) {
        auto made = std::make_shared<receiver>(std::forward<arguments>(given)...);
        receivers.push_back([made](const run_event& event) { (*made)(event); });
        return *made;
    }

    void tell(const run_event& event) const {
        for (const auto& receiver : receivers) {
            receiver(event);
        }
    }
};

// The message of a failure, as diagnostics and pages show it.
std::string message_of(const std::exception_ptr& failure);
