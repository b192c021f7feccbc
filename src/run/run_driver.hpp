#pragma once

#include "machine_limits.hpp"
#include "run_outcome.hpp"
#include "run_settings.hpp"

#include <iosfwd>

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
