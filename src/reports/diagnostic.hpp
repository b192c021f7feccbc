#pragma once

#include "shown_text.hpp"

#include <mutex>
#include <ostream>
#include <string>

// Every diagnostic is one line with the same opening, so that scripts and
// people scanning a batch log can pick it out: "sonoslice: error: " for
// failures, "sonoslice: warning: " for a run that succeeds but surprises,
// "sonoslice: note: " for what a run left undone by a default.
// Line ends and blanks at its end are dropped; every control character left
// (in a recording's name, say) is shown as an escape (\n, \r, \t, \xHH), so
// that no name can break the line, move the cursor or colour the terminal.
inline std::string diagnostic_line(const std::string& message, const std::string& kind = "error") {
    std::string text = message;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return "sonoslice: " + kind + ": " + shown_text(text) + "\n";
}

// The run's error stream, which reports from any thread share: a line at a
// time, each whole.
struct diagnostic_stream {
    std::ostream& err;
    std::mutex mutex;

    void say(const std::string& line) {
        const std::lock_guard<std::mutex> lock(mutex);
        err << line << std::flush;
    }
};
