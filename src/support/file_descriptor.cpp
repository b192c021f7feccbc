/*
 * Closes descriptors together with their owners and gathers a requested number of bytes from
 * partial reads. Moves go through release, which leaves -1 behind, so a descriptor handed over is
 * closed by its new owner alone.
 */
#include "file_descriptor.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

file_descriptor& file_descriptor::operator=(file_descriptor&& other) noexcept {
    // Without this test, self-assignment would close the very descriptor it is about to keep.
    if (this != &other) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = other.release();
    }
    return *this;
}

file_descriptor::~file_descriptor() {
    if (fd >= 0) {
        ::close(fd);
    }
}

int file_descriptor::release() noexcept {
    const int released = fd;
    fd = -1;
    return released;
}

std::size_t read_fully(int fd, unsigned char* into, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        // Target and offset both advance by `done`: with count 10 at offset 100 and 4 bytes read,
        // the next call asks for 6 bytes at 104.
        const ssize_t got =
            offset < 0 ? ::read(fd, into + done, count - done)
                       : ::pread(fd, into + done, count - done,
                                 static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}
