#pragma once

#include <string>

// `value` as std::printf writes it with `format`, which holds one
// conversion of a double and gives at most 63 characters ("%.4g", "%.2f").
std::string number_text(double value, const char* format);

// Seconds to the hundredth, without a unit: "12.00".
std::string seconds_text(double seconds);

// The two hexadecimal digits of `byte`, lower case ("0a"), or upper case
// ("0A") with `upper`.
std::string hex_byte(unsigned char byte, bool upper = false);
