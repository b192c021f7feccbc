#pragma once

#include "machine_limits.hpp"
#include "run_outcome.hpp"
#include "run_settings.hpp"
#include "window_source.hpp"

#include <iosfwd>
#include <vector>

// Creates the output directory, opens the recording and images its windows
// with what `machine` allows: each image is written, then its path is
// printed on `out`, in window order whatever the number of jobs. An image
// that cannot be written is reported on `err` and the run goes on; any other
// failure throws, after every window before it has been written and printed.
// With settings.batch, the recordings are those listed in
// settings.wav_filename ("-": `in`), each imaged into its own directory in
// list order, and a recording that fails is reported and the next one
// follows. With settings.skip_existing, an image whose final file exists is
// listed, neither made nor written.
run_outcome run_windows(const run_settings& settings, const machine_limits& machine,
                        std::ostream& out, std::ostream& err, std::istream& in);

// What a caller that runs many times in one process gives each run.
struct caller_parts {
    // The workers' buffers, kept from run to run: a run then makes its
    // windows in memory already touched, not in fresh pages the system
    // clears first. Fitted to each run's workers.
    std::vector<worker_buffers>& buffers;
    // Run before each window is taken (see window_source::check); what it
    // throws ends the run after the windows in flight are kept.
    window_source::check stop_check;
};

// run_windows with `parts` (which a long-term run does without).
run_outcome run_windows(const run_settings& settings, const machine_limits& machine,
                        std::ostream& out, std::ostream& err, std::istream& in,
                        const caller_parts& parts);
