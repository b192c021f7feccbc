#include "web_text.hpp"

#include "number_text.hpp"
#include "utf8_text.hpp"

#include <cstddef>

namespace {

// Whether the character `text` holds at `at` (well-formed UTF-8, `length`
// bytes) is one an HTML page may not hold, even as a character reference:
// a control other than white space (C0, DEL, C1) or a noncharacter.
bool is_barred_from_html(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&text, at](std::size_t k) {
        return static_cast<unsigned char>(text[at + k]);
    };
    if (length == 1) {
        const unsigned char c = byte(0);
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7f;
    }
    if (length == 2) {
        return byte(0) == 0xC2 && byte(1) < 0xA0; // U+0080 to U+009F
    }
    // U+FDD0 to U+FDEF, and the last two code points of every plane.
    const bool fdd0 =
        length == 3 && byte(0) == 0xEF && byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF;
    const bool plane_end =
        byte(length - 2) == 0xBF && byte(length - 1) >= 0xBE &&
        (length == 3 ? byte(0) == 0xEF && byte(1) == 0xBF : (byte(1) & 0x0F) == 0x0F);
    return fdd0 || plane_end;
}

// The length of the well-formed UTF-8 character that begins with `lead`.
std::size_t character_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

std::string html_escaped(const std::string& text, bool* replaced) {
    const std::string valid = with_replacement_characters(text);
    bool changed = valid != text;
    std::string escaped;
    escaped.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t length = character_length(static_cast<unsigned char>(valid[i]));
        if (is_barred_from_html(valid, i, length)) {
            escaped += "\xEF\xBF\xBD";
            changed = true;
            i += length;
            continue;
        }
        switch (valid[i]) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped.append(valid, i, length);
        }
        i += length;
    }
    if (replaced != nullptr) {
        *replaced = changed;
    }
    return escaped;
}

std::string html_name(const std::string& name) {
    bool replaced = false;
    const std::string shown = html_escaped(name, &replaced);
    return replaced ? "<span data-bytes=\"" + hex_bytes(name) + "\">" + shown + "</span>" : shown;
}

std::string url_path(const std::string& path) {
    std::string url;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || c == '/';
        if (unreserved) {
            url += c;
        } else {
            url += '%' + hex_byte(byte, true);
        }
    }
    return url;
}

std::string hex_colour(const std::array<std::uint8_t, 3>& rgb) {
    return '#' + hex_byte(rgb[0]) + hex_byte(rgb[1]) + hex_byte(rgb[2]);
}
