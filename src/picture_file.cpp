/*
 * Encodes pictures as PNG bytes and stores bytes under a final name by way of a temporary file.
 * replace_file creates the temporary, writes and closes it, and only then renames it, so the final
 * name changes in one step. Failures while storing go through fail, which throws
 * picture_write_error with the system's reason.
 */
#include "picture_file.hpp"

#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::vector<unsigned char> encode_png(const cv::Mat& picture) {
    std::vector<unsigned char> bytes;
    // A refusal by the codec is a plain std::runtime_error, not the picture_write_error that
    // storing throws.
    if (!cv::imencode(".png", picture, bytes)) {
        throw std::runtime_error("PNG encoding failed");
    }
    return bytes;
}

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw picture_write_error("cannot write picture '" + path + "': " + what + ": " +
                              std::strerror(error));
}

// Stays in the directory of `path`, since rename cannot cross file systems. For "out/a.png", pid
// 42 and attempt 1 the name is "out/.a.png.42-1.tmp"; attempt 0 has no "-1".
std::string temporary_name(const std::string& path, int attempt) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = dir + "." + base + "." + std::to_string(::getpid());
    if (attempt > 0) {
        name += "-" + std::to_string(attempt);
    }
    return name + temporary_suffix;
}

// write may take only part of the bytes, so it is called again from where it stopped, and also
// after a signal. On false, errno still holds the cause for the caller.
bool write_all(int fd, const std::vector<unsigned char>& bytes) {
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

void replace_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    // O_EXCL never follows or reuses a name someone else placed there; a name
    // left by a killed run of the same pid is stepped around.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporary_name(path, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another attempt; any other error would come back
        // under the next name.
        if (fd < 0 && errno != EEXIST) {
            fail(path, "cannot create temporary file", errno);
        }
    }
    if (fd < 0) {
        fail(path, "cannot create temporary file", EEXIST);
    }
    const bool written = write_all(fd, bytes);
    // Saved at once, because close and unlink may change errno. It means something only when
    // `written` is false.
    const int write_error = errno;
    // close can report a write error that came late, so its result counts as much as that of
    // write.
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
