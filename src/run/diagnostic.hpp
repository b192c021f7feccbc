#pragma once

#include <string>

// Every diagnostic is one line with the same opening, so that scripts and
// people scanning a batch log can pick it out: "sonoslice: error: " for
// failures, "sonoslice: warning: " for a run that succeeds but surprises.
inline std::string diagnostic_line(const std::string& message, const std::string& kind = "error") {
    std::string line = "sonoslice: " + kind + ": " + message;
    for (auto& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line + "\n";
}
