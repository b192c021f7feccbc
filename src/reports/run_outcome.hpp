#pragma once

#include <cstdint>

// What a run did, for the program's status; every failure counted here has
// already been reported on the error stream.
struct run_outcome {
    std::int64_t written_num = 0;
    std::int64_t failed_write_num = 0;
    std::int64_t failed_recording_num = 0; // of a batch
    std::int64_t damaged_recording_num = 0; // audio lost, the rest pictured
};
