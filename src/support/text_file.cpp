#include "text_file.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

std::string text_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::system_error(errno, std::generic_category());
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad() || !text) {
        // A directory opens, and fails at its first read.
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    }
    return text.str();
}
