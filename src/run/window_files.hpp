#pragma once

#include "diagnostic.hpp"
#include "run_settings.hpp"
#include "window_source.hpp"

#include <cstdint>
#include <iosfwd>
#include <map>

// The program's windows as files: each made window written in place of any
// file of its name, then its path listed on standard output, in window
// order. A file that cannot be written is reported and the run goes on; a
// full or read-only file system fails every file after the first alike: one
// line for it, and a count at the end.
struct window_files {
    window_files(const run_settings& given, std::ostream& out_stream, diagnostic_stream& stream)
        : settings(given), out(out_stream), diagnostics(stream) {}

    // Writes `made`'s bytes; false, reported, when they could not be.
    bool write(const made_window& made);

    // Lists `made`'s path. Throws std::runtime_error when standard output
    // cannot be written.
    void list(const made_window& made);

    // After the last window: how many more files failed alike, by cause.
    void say_alike_failures();

    std::int64_t written_num = 0;
    std::int64_t failed_write_num = 0;

  private:
    const run_settings& settings;
    std::ostream& out;
    diagnostic_stream& diagnostics;
    std::map<int, std::int64_t> unwritable; // writes that failed alike, by errno
};
