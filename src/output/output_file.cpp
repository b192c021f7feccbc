#include "output_file.hpp"

#include "file_descriptor.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string host = name;
    for (auto& c : host) {
        if (c == '/') {
            c = '_';
        }
    }
    return host;
}

bool is_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Where HOST begins in `name` when it is the temporary name of an overview
// page: ".index.html." or a batch share's ".index-I-of-N.html.", else npos.
std::size_t page_owner_from(const std::string& name) {
    const std::string opening = ".index";
    const std::string kind = ".html.";
    const std::size_t html = name.find(kind);
    if (name.rfind(opening, 0) != 0 || html == std::string::npos) {
        return std::string::npos;
    }
    const std::string share = name.substr(opening.size(), html - opening.size());
    const std::size_t of = share.find("-of-");
    const bool own =
        share.empty() || (share[0] == '-' && of != std::string::npos &&
                          is_digits(share.substr(1, of - 1)) && is_digits(share.substr(of + 4)));
    return own ? html + kind.size() : std::string::npos;
}

// Whether `name` has the form temporary_name gives, for a picture, an
// array, an overview page or a metadata file, with `host`:
// ".from_N_to_M.png.HOST.PID[-K].tmp" (or ".npy."),
// ".index.html.HOST.PID[-K].tmp" (or ".index-I-of-N.html."), or
// ".metadata.json.HOST.PID[-K].tmp".
bool is_temporary_name_of(const std::string& name, const std::string& host) {
    const std::string suffix = ".tmp";
    const std::string metadata = ".metadata.json.";
    std::size_t owner_from = page_owner_from(name);
    if (name.rfind(metadata, 0) == 0) {
        owner_from = metadata.size();
    } else if (owner_from == std::string::npos) {
        std::size_t kind = name.find(".png.");
        if (kind == std::string::npos) {
            kind = name.find(".npy.");
        }
        if (name.rfind(".from_", 0) != 0 || kind == std::string::npos) {
            return false;
        }
        owner_from = kind + 5;
    }
    if (name.size() < owner_from + suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    // Between the final name and ".tmp": HOST "." PID, optionally "-" ATTEMPT.
    const std::string owner = name.substr(owner_from, name.size() - suffix.size() - owner_from);
    const std::size_t dot = owner.rfind('.');
    if (dot == std::string::npos || owner.substr(0, dot) != host) {
        return false;
    }
    std::string pid = owner.substr(dot + 1);
    const std::size_t dash = pid.find('-');
    if (dash != std::string::npos) {
        if (!is_digits(pid.substr(dash + 1))) {
            return false;
        }
        pid.resize(dash);
    }
    return is_digits(pid) && pid.size() <= 9;
}

// A directory opened for the *at calls, so that only a file's own name, not
// its whole path, has to fit the system's limits.
file_descriptor open_directory(const std::string& dir) {
    return file_descriptor(dir.empty() ? AT_FDCWD
                                       : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

[[noreturn]] void fail(const char* kind, const std::string& path, const std::string& what,
                       int error) {
    throw file_write_error(std::string("cannot write ") + kind + " '" + path + "': " + what + ": " +
                               std::strerror(error),
                           error);
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, bytes + done, size - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Gives the unnamed file `fd` the name `temporary` in `dir_fd`: through
// /proc, or where there is none (a chroot, a container without it) by the
// descriptor itself, which needs a capability an unprivileged process may
// lack. Returns false with errno set.
bool link_unnamed(int fd, int dir_fd, const std::string& temporary) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir_fd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    return ::linkat(fd, "", dir_fd, temporary.c_str(), AT_EMPTY_PATH) == 0;
}

// An unnamed file in `dir_fd`, locked, then given the name `temporary`: the
// name never exists without its writer's lock. Where the file system has no
// unnamed files, or one cannot be named, the name is created and locked at
// once. Returns -1 with errno set, EEXIST when the name is taken.
int create_locked(int dir_fd, const std::string& temporary) {
    int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX) == 0 && link_unnamed(fd, dir_fd, temporary)) {
            return fd;
        }
        const int error = errno;
        ::close(fd);
        errno = error;
        if (error != ENOENT && error != EPERM) {
            return -1;
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return -1;
    }
    fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dir_fd, temporary.c_str(), 0);
        errno = error;
        return -1;
    }
    return fd;
}

// What the regular file standing under `name` in `dir_fd` is, when the
// rename would put an output in its place and it must stay: one of
// `inputs` (under a name the user chose for the input), or a recording by
// its leading bytes; "" when it may be replaced. A file that cannot be read
// is no recording the run reads, and is looked at by its identity alone.
std::string why_kept(int dir_fd, const std::string& name, const std::vector<read_input>& inputs,
                     recording_recogniser recognise) {
    if (inputs.empty() && recognise == nullptr) {
        return "";
    }
    struct stat status {};
    if (::fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return "";
    }
    const file_identity identity{status.st_dev, status.st_ino};
    for (const read_input& input : inputs) {
        if (input.identity == identity) {
            return input.name;
        }
    }
    // Opened only once found to be a regular file, since opening a device
    // can act on it.
    const file_descriptor standing(
        recognise == nullptr
            ? -1
            : ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (standing.fd < 0 || !identity_of_descriptor(standing.fd)) {
        return "";
    }
    unsigned char head[16] = {};
    std::size_t got = 0;
    try {
        got = read_fully(standing.fd, head, sizeof head, 0);
    } catch (const std::runtime_error&) {
        return "";
    }
    const char* recording = recognise(head, got);
    return recording == nullptr ? "" : std::string("the ") + recording + " recording of that name";
}

} // namespace

std::string temporary_name(const std::string& name, int attempt) {
    std::string temporary = "." + name + "." + host_name() + "." + std::to_string(::getpid());
    if (attempt > 0) {
        temporary += "-" + std::to_string(attempt);
    }
    return temporary + ".tmp";
}

void remove_stale_temporary_files(const std::string& dir) {
    const std::string host = host_name();
    const file_descriptor directory = open_directory(dir);
    std::error_code error;
    std::filesystem::directory_iterator entries(dir.empty() ? "." : dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename();
        if (!is_temporary_name_of(name, host)) {
            continue;
        }
        // A writer holds the lock on its file from before the name exists
        // until the name is gone, whichever PID namespace it runs in.
        const int fd =
            ::openat(directory.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(directory.fd, name.c_str(), 0);
        }
        ::close(fd);
    }
}

void replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes, const char* kind,
                  const std::vector<read_input>& inputs, recording_recogniser recognise) {
    replace_file(path, bytes.data(), bytes.size(), kind, inputs, recognise);
}

void replace_file(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  const char* kind, const std::vector<read_input>& inputs,
                  recording_recogniser recognise) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const file_descriptor directory = open_directory(dir);
    if (directory.fd < 0 && directory.fd != AT_FDCWD) {
        fail(kind, path, "cannot open its directory", errno);
    }
    const std::string kept = why_kept(directory.fd, name, inputs, recognise);
    if (!kept.empty()) {
        throw file_write_error(std::string("cannot write ") + kind + " '" + path +
                                   "': it would replace " + kept,
                               EEXIST);
    }
    // A name left by a killed run of the same pid is stepped around.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporary_name(name, attempt);
        fd = create_locked(directory.fd, temporary);
        if (fd < 0 && errno != EEXIST) {
            fail(kind, path, "cannot create temporary file", errno);
        }
    }
    if (fd < 0) {
        fail(kind, path, "cannot create temporary file", EEXIST);
    }
    // Renamed while still locked, so that no cleaner can take the lock on a
    // name that is still to be renamed; closed after.
    if (!write_all(fd, bytes, size)) {
        const int write_error = errno;
        ::unlinkat(directory.fd, temporary.c_str(), 0);
        ::close(fd);
        fail(kind, path, "cannot write temporary file", write_error);
    }
    if (::renameat(directory.fd, temporary.c_str(), directory.fd, name.c_str()) != 0) {
        const int rename_error = errno;
        ::unlinkat(directory.fd, temporary.c_str(), 0);
        ::close(fd);
        fail(kind, path, "cannot rename temporary file", rename_error);
    }
    if (::close(fd) != 0) {
        // The last bytes may not have reached the file: no half image stays.
        const int close_error = errno;
        ::unlinkat(directory.fd, name.c_str(), 0);
        fail(kind, path, "cannot write temporary file", close_error);
    }
}

bool fails_every_write(const file_write_error& error) {
    return error.error_number == ENOSPC || error.error_number == EDQUOT ||
           error.error_number == EROFS;
}

bool final_file_exists(const std::string& path) {
    struct stat found {};
    return ::fstatat(AT_FDCWD, path.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(found.st_mode);
}
