#pragma once

#include <string>

// `value` as std::printf writes it with `format`, which holds one
// conversion of a double and gives at most 63 characters ("%.4g", "%.2f").
std::string number_text(double value, const char* format);

// `value` in the fewest significant digits that read back as the same
// double ("999.999", "0.1", "-200", "1e-05"), as a setting given is shown.
std::string exact_number_text(double value);

// Seconds to the hundredth, without a unit: "12.00".
std::string seconds_text(double seconds);

// The two hexadecimal digits of `byte`, lower case ("0a"), or upper case
// ("0A") with `upper`.
std::string hex_byte(unsigned char byte, bool upper = false);
