/*
 * Tries the COLUMNS text, then the terminal's own size, then a constant, so a width comes back
 * even when output is not a terminal.
 */
#include "terminal_width.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <sys/ioctl.h>

namespace {

constexpr std::size_t fallback_width = 80;
// Wider than any screen; a wider width would only leave the help unwrapped.
constexpr std::size_t widest = std::size_t{1} << 20;

} // namespace

std::size_t terminal_width(const char* columns_variable, int descriptor) {
    if (columns_variable != nullptr) {
        const char* last = columns_variable + std::strlen(columns_variable);
        std::uint64_t columns = 0;
        const auto [stop, error] = std::from_chars(columns_variable, last, columns);
        // A number too big for 64 bits is capped, not ignored.
        if (error == std::errc::result_out_of_range) {
            return widest;
        }
        // "80x" stops before its end and "0" is not positive: both fall through to the terminal.
        if (error == std::errc() && stop == last && columns > 0) {
            return columns < widest ? static_cast<std::size_t>(columns) : widest;
        }
    }
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return fallback_width;
}
