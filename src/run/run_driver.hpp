#pragma once

#include "run_settings.hpp"

#include <cstdint>
#include <iosfwd>

struct run_outcome {
    std::int64_t written_num = 0;
    std::int64_t failed_write_num = 0;     // each already reported on the error stream
    std::int64_t failed_recording_num = 0; // of a batch, each already reported
};

// Creates the output directory, opens the recording and images its windows:
// each image is written, then its path is printed on `out`, in window order
// whatever the number of jobs. An image that cannot be written is reported
// on `err` and the run goes on; any other failure throws, after every window
// before it has been written and printed. With settings.batch, the
// recordings are those listed in settings.wav_filename ("-": `in`), each
// imaged into its own directory in list order, and a recording that fails is
// reported and the next one follows. With settings.skip_existing, an image
// whose final file exists is listed, neither made nor written.
run_outcome run_windows(const run_settings& settings, std::ostream& out, std::ostream& err,
                        std::istream& in);
