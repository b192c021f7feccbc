#include "number_text.hpp"

#include <cstdio>

std::string number_text(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string seconds_text(double seconds) {
    return number_text(seconds, "%.2f");
}

std::string hex_byte(unsigned char byte, bool upper) {
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 0xf]};
}
