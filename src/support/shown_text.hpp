#pragma once

#include "number_text.hpp"

#include <string>

// `text` with every control character shown as an escape (\n, \r, \t,
// \xHH), so that a name shown in a message or drawn in a picture cannot
// break a line, move a cursor or colour a terminal.
inline std::string shown_text(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x" + hex_byte(byte);
        } else {
            shown += c;
        }
    }
    return shown;
}
