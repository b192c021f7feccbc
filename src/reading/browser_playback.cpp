#include "browser_playback.hpp"

#include "recording_formats.hpp"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string encoding_name(stored_sample encoding) {
    switch (encoding) {
    case stored_sample::pcm_u8:
    case stored_sample::pcm_s8:
        return "8-bit PCM";
    case stored_sample::pcm_16:
        return "16-bit PCM";
    case stored_sample::pcm_24:
        return "24-bit PCM";
    case stored_sample::pcm_32:
        return "32-bit PCM";
    case stored_sample::float_32:
        return "32-bit float";
    case stored_sample::float_64:
        return "64-bit float";
    case stored_sample::decoded:
        break;
    }
    return "its encoding";
}

// The container as its leading bytes name it, or nothing when the file
// cannot be read again.
const recording_container* container_of_file(const std::string& path, unsigned char* head,
                                             std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const ssize_t got = ::pread(fd, head, size, 0);
    ::close(fd);
    return got > 0 ? container_of_leading_bytes(head, static_cast<std::size_t>(got)) : nullptr;
}

} // namespace

std::string why_browsers_cannot_play(const recording& source) {
    if (source.path == "-") {
        return "the recording came on standard input, which the page cannot play back";
    }
    const auto* reader = std::get_if<sndfile_reader>(&source.reader);
    if (std::holds_alternative<mpeg_reader>(source.reader) ||
        (reader != nullptr && reader->encoding == stored_sample::decoded)) {
        return ""; // MP3, Ogg Vorbis and Opus
    }
    if (reader == nullptr) {
        return "the recording's header does not give its length, so browsers cannot seek in it";
    }
    unsigned char head[16] = {};
    const recording_container* container = container_of_file(source.path, head, sizeof head);
    if (container == nullptr) {
        return "the recording can no longer be read";
    }
    // Chromium also plays RF64 and big-endian RIFX, other browsers need not.
    const bool flac = std::memcmp(head, "fLaC", 4) == 0;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    if (flac || (riff && reader->encoding != stored_sample::float_64)) {
        return "";
    }
    return std::string("not every current browser plays ") + container->name + " recordings of " +
           encoding_name(reader->encoding);
}
