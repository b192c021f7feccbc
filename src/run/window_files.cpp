/*
 * Puts a window's bytes in its output file and prints the path, tallying failures by error number
 * so that repeated ones share one closing message.
 */
#include "window_files.hpp"

#include "output_file.hpp"
#include "recording_formats.hpp"

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

bool window_files::write(const made_window& made) {
    const recording_job& job = *made.job;
    try {
        replace_file(made.span.out_file_name, made.bytes,
                     job.plan.format == output_format::npy ? "array" : "picture", job.inputs,
                     recording_container_name);
    } catch (const file_write_error& e) {
        ++failed_write_num;
        // The short circuit keeps failures particular to one file out of the map, so each of those
        // is reported; of the rest, only the first per error number is.
        if (!fails_every_write(e) || unwritable[e.error_number]++ == 0) {
            diagnostics.say(diagnostic_line(e.what()));
        }
        return false;
    }
    ++written_num;
    return true;
}

void window_files::list(const made_window& made) {
    // Flushed for each path, so that a failed write shows at the check below instead of waiting in
    // the buffer.
    out << made.span.out_file_name << (settings.zero_terminated ? '\0' : '\n') << std::flush;
    if (!out) {
        throw std::runtime_error("cannot write to standard output");
    }
}

void window_files::say_alike_failures() {
    const bool arrays = settings.format == output_format::npy;
    for (const auto& [error_number, failed_num] : unwritable) {
        if (failed_num > 1) {
            // The first was already reported by write: 5 failures with one error number give "4
            // more".
            const std::int64_t more = failed_num - 1;
            const char* what =
                arrays ? (more == 1 ? "array" : "arrays") : (more == 1 ? "picture" : "pictures");
            diagnostics.say(
                diagnostic_line(std::to_string(more) + " more " + what +
                                " could not be written: " + std::strerror(error_number)));
        }
    }
}
