#pragma once

#include "handover_board.hpp"
#include "matrix.hpp"
#include "output_file.hpp"
#include "recording_reader.hpp"
#include "run_events.hpp"
#include "run_plan.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the run's events are about. The window source alone writes these;
// receivers read them while they are told of them.

// A recording being pictured, shared by its windows in flight.
struct recording_job {
    std::int64_t number = 0;         // its place among the run's opened recordings, from 0
    std::string name;                // as given or listed, for messages
    std::string out_dir;             // its files' directory, as settings.out_dir names one
    std::string folder;              // that directory below a batch's out_dir; "" for a single run
    recording source;                // a file's: read by any worker, under `reading`
    bool is_stream = false;          // read in order, as its samples arrive, by the taking thread
    bool decoded_from_fresh = false; // each read opens the file afresh
    // A file's frames, read by workers without the lock that guards `source`.
    std::int64_t frame_num = 0;
    run_plan plan;
    std::vector<read_input> inputs;  // it and a batch's list: no output replaces them
    std::mutex reading;              // its workers share the recording's one position
    std::int64_t next_window = 0;    // the taking thread's alone
    bool looked_beyond = false;      // a stream cut by -n: whether it goes on was looked at
    std::atomic<bool> failed{false}; // a window failed: none after it is kept
    // Each window's last frames' magnitudes, handed over to the windows
    // after it for their lead-in (with --pcen), by window number on the
    // recording's grid of windows.
    handover_board<matrix<double>> lead_frames;
};

// A recording of the run as opening it went: opened and planned, or refused
// (`failure` names why; `out_dir`, `folder` and `inputs` as far as they got).
struct opened_recording {
    std::shared_ptr<recording_job> job;
    recording_refused refusal;
};
