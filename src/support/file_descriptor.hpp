#pragma once

#include <cstddef>
#include <cstdint>

// A descriptor closed with its owner. Negative values (none, or AT_FDCWD)
// are never closed.
struct file_descriptor {
    explicit file_descriptor(int descriptor = -1) noexcept : fd(descriptor) {}
    file_descriptor(file_descriptor&& other) noexcept : fd(other.release()) {}
    file_descriptor& operator=(file_descriptor&& other) noexcept;
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor();
    // The descriptor, no longer closed by this owner.
    int release() noexcept;
    int fd;
};

// Reads `count` bytes into `into`: from byte `offset` on without moving the
// descriptor's position, or, with offset -1, in order from its position (a
// pipe). Reads again after short reads and signals; returns fewer than
// `count` only at the end of the input. Throws std::runtime_error
// ("cannot read: <reason>") when a read fails.
std::size_t read_fully(int fd, unsigned char* into, std::size_t count, std::int64_t offset = -1);
