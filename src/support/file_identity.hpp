#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// Which file a name or descriptor stands for, however it is reached: two
// names of one file (a hard link, a copy's name reused) share it.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The regular file that `path` names, links followed; nothing when there is
// none or it cannot be looked at.
std::optional<file_identity> identity_of_path(const std::string& path);

// The regular file open as `fd`; nothing for a pipe, a terminal or a
// descriptor that cannot be looked at.
std::optional<file_identity> identity_of_descriptor(int fd);
