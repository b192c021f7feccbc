/*
 * Builds JSON fragments as returned strings, with no shared state. Keys and texts go through
 * json_string and numbers through json_number, so escaping and non-finite values are each handled
 * in one place; json_name_members and json_list join their results.
 */
#include "json_text.hpp"

#include "utf8_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string json_number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    // Fifteen digits keep 0.1 as 0.1, while 0.1 + 0.2 reads back only at seventeen, as
    // 0.30000000000000004. Seventeen are enough for every finite double, so the last try needs no
    // fallback.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : with_replacement_characters(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_name_members(const std::string& key, const std::string& name) {
    std::string members = json_string(key) + ": " + json_string(name);
    if (!is_utf8(name)) {
        members += ", " + json_string(key + "_bytes") + ": " + json_string(hex_bytes(name));
    }
    return members;
}

std::string json_list(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? "" : ", ") + json_number(values[i]);
    }
    return out + "]";
}
