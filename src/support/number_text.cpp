/*
 * Formats doubles and bytes as short text, using fixed local buffers for the numbers.
 */
#include "number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string number_text(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string exact_number_text(double value) {
    // At least the digits of the whole part, so that 200 reads "200", not "2e+02".
    const double magnitude = std::abs(value);
    // For 200, log10 is about 2.3, so the search starts at 3 digits; zero, fractions and NaN start
    // at 1.
    int digits = magnitude >= 1.0 && magnitude < 1e17
                     ? static_cast<int>(std::floor(std::log10(magnitude))) + 1
                     : 1;
    char text[64];
    for (; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            return text;
        }
    }
    // Seventeen significant digits identify any finite double; NaN also ends here, as it never
    // equals what was read back.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string seconds_text(double seconds) {
    return number_text(seconds, "%.2f");
}

std::string hex_byte(unsigned char byte, bool upper) {
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // High half first: 0x2f gives '2', then 'f'.
    return {digits[byte >> 4], digits[byte & 0xf]};
}
