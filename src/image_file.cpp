/*
 * Writes bytes under a hidden temporary name beside the target, then renames that over the target,
 * so a reader of the final path finds the old content or the new, not a partial one. The temporary
 * name carries host and pid, which a separate sweep parses to delete files whose maker is gone.
 * The code that builds the name and the code that parses it must therefore change together.
 */
#include "image_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <unistd.h>

namespace {

std::string host_name() {
    // Zeroed, with the last byte withheld from the call, so a truncated name still ends in NUL.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string host = name;
    // A slash would turn the host into a directory part of the temporary path.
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

// The pid in a name of the form temporary_name gives, if the name is one for a
// image and was made on `host`: ".from_N_to_M.png.HOST.PID[-K].tmp".
std::optional<pid_t> temporary_file_owner(const std::string& name, const std::string& host) {
    const std::string suffix = ".tmp";
    const std::size_t png = name.find(".png.");
    if (name.rfind(".from_", 0) != 0 || png == std::string::npos || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    // Between ".png." and ".tmp": HOST "." PID, optionally "-" ATTEMPT.
    const std::string owner = name.substr(png + 5, name.size() - suffix.size() - png - 5);
    // The last dot, since a host may hold dots itself: "a.lan.41-2" splits into "a.lan" and
    // "41-2", which gives pid 41.
    const std::size_t dot = owner.rfind('.');
    if (dot == std::string::npos || owner.substr(0, dot) != host) {
        return std::nullopt;
    }
    std::string pid = owner.substr(dot + 1);
    const std::size_t dash = pid.find('-');
    if (dash != std::string::npos) {
        if (!is_digits(pid.substr(dash + 1))) {
            return std::nullopt;
        }
        pid.resize(dash);
    }
    // Nine digits at most stay below 2^31, so neither the conversion nor the cast can overflow.
    if (!is_digits(pid) || pid.size() > 9) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(pid));
}

} // namespace

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw image_write_error("cannot write picture '" + path + "': " + what + ": " +
                            std::strerror(error));
}

// A write may take fewer bytes than asked, so each round resumes at `done`. On false, errno still
// holds the failed write's error.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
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

} // namespace

// Attempt 2 for "out/from_0_to_3.png" on host box, pid 41, gives
// "out/.from_0_to_3.png.box.41-2.tmp". Keeping the target's directory keeps the later rename
// within one directory.
std::string temporary_name(const std::string& path, int attempt) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = dir + "." + base + "." + host_name() + "." + std::to_string(::getpid());
    if (attempt > 0) {
        name += "-" + std::to_string(attempt);
    }
    return name + ".tmp";
}

void remove_stale_temporary_files(const std::string& dir) {
    const std::string host = host_name();
    std::error_code error;
    // With an error code nothing is thrown here: an unreadable directory just ends the sweep.
    std::filesystem::directory_iterator entries(dir.empty() ? "." : dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::optional<pid_t> pid = temporary_file_owner(entries->path().filename(), host);
        // Signal 0 only probes for the process. EPERM means it exists under another user, so only
        // ESRCH permits deletion.
        if (pid && ::kill(*pid, 0) != 0 && errno == ESRCH) {
            ::unlink(entries->path().c_str());
        }
    }
}

void replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // O_EXCL never follows or reuses a name someone else placed there; a name
    // left by a killed run of the same pid is stepped around.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporary_name(path, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name leads to another attempt; other errors would recur.
        if (fd < 0 && errno != EEXIST) {
            fail(path, "cannot create temporary file", errno);
        }
    }
    if (fd < 0) {
        fail(path, "cannot create temporary file", EEXIST);
    }
    const bool written = write_all(fd, bytes);
    // Saved at once, because close and unlink may overwrite errno.
    const int write_error = errno;
    // Close can report a delayed write error, so its failure also keeps the target untouched.
    const bool closed = ::close(fd) == 0;
    const int close_error = errno;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        fail(path, "cannot write temporary file", !written ? write_error : close_error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        fail(path, "cannot rename temporary file", rename_error);
    }
}
