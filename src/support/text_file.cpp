#include "text_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

std::string text_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::system_error(errno, std::generic_category());
    }
    // A directory opens, and fails at its first read as an empty file would
    // end there.
    std::error_code kind_error;
    if (std::filesystem::is_directory(path, kind_error)) {
        throw std::system_error(EISDIR, std::generic_category());
    }
    std::ostringstream text;
    // Copying no characters marks the copy failed: an empty file is text.
    if (file.peek() != std::ifstream::traits_type::eof()) {
        text << file.rdbuf();
    }
    if (file.bad() || !text) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    }
    return text.str();
}
