#pragma once

#include <cstdint>
#include <string>

// Everything a run needs from its command line. Whole numbers are 64-bit so
// that frame positions derived from them cannot overflow for any file the
// reader accepts.
struct run_settings {
    std::string wav_filename;
    std::int64_t step_seconds = 3;
    std::string out_dir;
    std::int64_t start = 0;
    std::int64_t end = -1;
    std::int64_t number = 200;
    std::int64_t size = 500;
    std::int64_t jobs = 0; // 0: one per core the system reports
};
