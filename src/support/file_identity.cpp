/*
 * Reduces the status of a path or an open descriptor to a device and inode pair, through one
 * shared check that admits regular files only.
 */
#include "file_identity.hpp"

#include <sys/stat.h>

namespace {

std::optional<file_identity> identity_of_status(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Inode numbers are unique only within one device, so both parts are needed.
    return file_identity{status.st_dev, status.st_ino};
}

} // namespace

std::optional<file_identity> identity_of_path(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identity_of_status(status);
}

std::optional<file_identity> identity_of_descriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return identity_of_status(status);
}
