#include "utf8_text.hpp"

#include "number_text.hpp"

#include <cstddef>

namespace {

// The length of the well-formed sequence at `at`, or, when there is none,
// minus the length of the ill-formed part found there (at least 1).
long sequence_at(const std::string& text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    // The length and the range of the second byte, which is where overlong
    // forms, surrogates and code points past U+10FFFF are told.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool fits = at + k < text.size() && byte(at + k) >= (k == 1 ? low : 0x80) &&
                          byte(at + k) <= (k == 1 ? high : 0xBF);
        if (!fits) {
            return -static_cast<long>(k);
        }
    }
    return static_cast<long>(length);
}

} // namespace

bool is_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const long length = sequence_at(text, i);
        if (length < 0) {
            return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string with_replacement_characters(const std::string& text) {
    if (is_utf8(text)) {
        return text;
    }
    std::string made;
    for (std::size_t i = 0; i < text.size();) {
        const long length = sequence_at(text, i);
        if (length < 0) {
            made += "\xEF\xBF\xBD";
            i += static_cast<std::size_t>(-length);
        } else {
            made.append(text, i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        }
    }
    return made;
}

std::string hex_bytes(const std::string& text) {
    std::string hex;
    hex.reserve(2 * text.size());
    for (const char c : text) {
        hex += hex_byte(static_cast<unsigned char>(c));
    }
    return hex;
}
