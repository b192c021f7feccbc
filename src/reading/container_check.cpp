#include "container_check.hpp"

#include <cstdint>
#include <cstring>
#include <unistd.h>

const char* const lossy_hint =
    "decode it to WAV and picture that from standard input, for example: ffmpeg -i FILE -f wav - "
    "| sonoslice - 3 out";

namespace {

std::uint32_t u32_at(const unsigned char* b, bool big_endian) {
    return big_endian
               ? static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                     static_cast<std::uint32_t>(b[2]) << 8 | b[3]
               : b[0] | static_cast<std::uint32_t>(b[1]) << 8 |
                     static_cast<std::uint32_t>(b[2]) << 16 |
                     static_cast<std::uint32_t>(b[3]) << 24;
}

unsigned u16_at(const unsigned char* b, bool big_endian) {
    return big_endian ? static_cast<unsigned>(b[0]) << 8 | b[1]
                      : b[0] | static_cast<unsigned>(b[1]) << 8;
}

bool starts(const unsigned char* bytes, const char* text) {
    return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// What the chunks of a RIFF, RIFX or RF64 WAVE file would make the reader
// fail on without saying why.
std::string refusal_of_wave_chunks(int fd, bool big_endian, bool rf64) {
    off_t offset = 12;
    bool data_seen = false;
    // A chunk's id, size and the first 16 bytes of its body.
    unsigned char chunk[24];
    ssize_t got = 0;
    for (int n = 0; n < 1024 && (got = ::pread(fd, chunk, sizeof chunk, offset)) >= 8; ++n) {
        const std::uint32_t size = u32_at(chunk + 4, big_endian);
        if (starts(chunk, "fmt ") && got >= 10) {
            const unsigned format_tag = u16_at(chunk + 8, big_endian);
            if (format_tag == 0x50 || format_tag == 0x55) {
                return std::string("unsupported sample encoding: ") +
                       (format_tag == 0x55 ? "MPEG Layer III" : "MPEG") +
                       ", which is lossy: " + lossy_hint;
            }
            const std::uint32_t sample_rate = u32_at(chunk + 12, big_endian);
            if (got >= 16 && size >= 8 && (sample_rate == 0 || sample_rate > INT32_MAX)) {
                return "invalid sample rate " + std::to_string(sample_rate);
            }
            const unsigned bits = u16_at(chunk + 22, big_endian);
            if (format_tag == 3 && got == sizeof chunk && size >= 16 && bits != 32 && bits != 64) {
                return "floating-point samples of " + std::to_string(bits) +
                       " bits: only 32 and 64 are read";
            }
        }
        if (starts(chunk, "data")) {
            if (data_seen) {
                return "more than one data chunk";
            }
            data_seen = true;
            // A size left open by a streaming writer, or kept in RF64's ds64
            // chunk, says nothing of where the next chunk begins.
            if (rf64 || size == 0 || size == 0xffffffffu) {
                return "";
            }
        }
        offset += 8 + static_cast<off_t>(size) + (size % 2);
    }
    return "";
}

} // namespace

std::string refusal_of_leading_bytes(int fd) {
    unsigned char head[16] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const auto has = [&](std::size_t at, const char* text) {
        return got >= static_cast<ssize_t>(at + std::strlen(text)) &&
               std::memcmp(head + at, text, std::strlen(text)) == 0;
    };
    if ((has(0, "RIFF") || has(0, "RIFX") || has(0, "RF64")) && has(8, "WAVE")) {
        return refusal_of_wave_chunks(fd, has(0, "RIFX"), has(0, "RF64"));
    }
    static const unsigned char wave64[16] = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                             0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
    if ((has(0, "FORM") && (has(8, "AIFF") || has(8, "AIFC"))) || has(0, "fLaC") ||
        has(0, "caff") || (got == 16 && std::memcmp(head, wave64, 16) == 0)) {
        return "";
    }
    if (has(0, "OggS")) {
        return "Ogg audio (Vorbis or Opus) is lossy: " + std::string(lossy_hint);
    }
    if (has(0, "ID3") || (got >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0)) {
        return "MPEG audio (MP3) is lossy: " + std::string(lossy_hint);
    }
    return "not a recording it reads: no WAV, RF64, RIFX, AIFF, FLAC, Wave64 or CAF header";
}
