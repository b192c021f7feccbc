/*
 * Opens a WAV recording by path and returns windows of its first channel as doubles.
 * open_recording takes the path through a regular-file check, a look at the raw header bytes and
 * libsndfile's own parse, then hands back a recording that owns the handle. read_channel_0 seeks
 * to a window and reads it block by block through a template instantiated for a sample type that
 * suits the encoding. The seek moves a position kept in the handle, so two calls on one recording
 * must not run at the same time. The checks report failure through fail, which puts the path in
 * the exception's message.
 */
#include "recording_reader.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marked noreturn because callers go straight on after it as if the failed case were gone, with no
// return of their own.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("cannot read recording '" + path + "': " + what);
}

std::string encoding_name(int encoding) {
    SF_FORMAT_INFO info{};
    info.format = encoding;
    // Zero means libsndfile knew the code. The name is tested as well, because building a string
    // from a null pointer is undefined.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
        return info.name;
    }
    return "unknown encoding " + std::to_string(encoding);
}

// Opening without O_NONBLOCK would wait forever for a writer on a FIFO, so the
// file is opened non-blocking and refused unless it is a regular file.
int open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(path, std::strerror(errno));
    }
    struct stat status {};
    // status starts zeroed, so when fstat itself fails the directory test reads 0 and the message
    // falls back to "not a regular file". The descriptor is closed by hand before fail throws,
    // since nothing owns it yet.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool directory = S_ISDIR(status.st_mode);
        ::close(fd);
        fail(path, directory ? "it is a directory" : "not a regular file");
    }
    // The flag mattered only for the open. The current flags are read first and written back so
    // that O_NONBLOCK alone is cleared.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Lowest byte first: the bytes 10 01 00 00 in hex give 0x110, or 272. The higher bytes are widened
// to unsigned before the shift, because 0x80 or more moved up 24 places would not fit a signed
// int.
std::uint32_t le32_at(const unsigned char* bytes) {
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The reader understands many formats, and some of its decoders print on
// standard error while they probe hostile bytes. Only a RIFF or RF64 WAVE
// file reaches it, and MPEG-encoded WAVE (whose decoder is the one that
// prints) is refused from its "fmt " chunk before it is decoded.
void check_wav_header(int fd, const std::string& path) {
    unsigned char header[12];
    // pread takes its own offset and leaves the descriptor's position alone, so libsndfile still
    // starts at byte 0 afterwards. A file shorter than 12 bytes is refused by the count, before
    // the comparisons look at unfilled bytes.
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        fail(path, "not a WAV file: no RIFF WAVE header");
    }
    off_t offset = 12;
    // Ten bytes cover a chunk's name, its 32-bit size and the first two bytes of its body, which
    // in a "fmt " chunk are the format tag.
    unsigned char chunk[10];
    while (offset < (1 << 20) &&
           ::pread(fd, chunk, sizeof chunk, offset) == static_cast<ssize_t>(sizeof chunk)) {
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            const unsigned format_tag = chunk[8] | static_cast<unsigned>(chunk[9]) << 8;
            if (format_tag == 0x50 || format_tag == 0x55) {
                fail(path, std::string("unsupported sample encoding: ") +
                               (format_tag == 0x55 ? "MPEG Layer III" : "MPEG"));
            }
            return;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            return;
        }
        const std::uint32_t size = le32_at(chunk + 4);
        // The size counts neither the 8 header bytes nor the pad byte that keeps chunks on even
        // offsets: a size of 5 at offset 12 puts the next chunk at 12 + 8 + 5 + 1 = 26.
        offset += 8 + static_cast<off_t>(size) + (size % 2);
    }
}

// These overloads let read_channel_0_as pick the libsndfile call by the type of its block. Counts
// are in frames, so the block must hold frames times channels samples.
sf_count_t read_frames(SNDFILE* file, short* block, sf_count_t frames) {
    return sf_readf_short(file, block, frames);
}
sf_count_t read_frames(SNDFILE* file, int* block, sf_count_t frames) {
    return sf_readf_int(file, block, frames);
}
sf_count_t read_frames(SNDFILE* file, float* block, sf_count_t frames) {
    return sf_readf_float(file, block, frames);
}
sf_count_t read_frames(SNDFILE* file, double* block, sf_count_t frames) {
    return sf_readf_double(file, block, frames);
}

// Reads in the file's own sample type where it is exact, so that only the
// samples of channel 0 are converted; blocks keep memory flat even for
// recordings with many channels.
template <typename sample_type>
std::vector<double> read_channel_0_as(recording& source, std::int64_t frame_num, double offset) {
    const std::int64_t channel_num = source.channel_num;
    // About 65536 samples a block: 2 channels give 32768 frames. Above 65536 channels the quotient
    // is 0, and the floor of 1 keeps the read loop advancing.
    const std::int64_t block_frames = std::max<std::int64_t>(1, 65536 / channel_num);
    std::vector<sample_type> block(static_cast<std::size_t>(block_frames * channel_num));
    std::vector<double> samples;
    try {
        samples.reserve(static_cast<std::size_t>(frame_num));
    } catch (const std::bad_alloc&) {
        fail(source.path, "not enough memory for a window of " + std::to_string(frame_num) +
                              " frames");
    }
    auto* file = reinterpret_cast<SNDFILE*>(source.file.get());
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t wanted = std::min(block_frames, frame_num - done);
        const sf_count_t got = read_frames(file, block.data(), wanted);
        // A short count stands for the end of the data as well as for an error, so a shortfall is
        // a failure and the caller gets either the whole window or an exception.
        if (got != wanted) {
            fail(source.path, "the file ends or fails early: " + std::to_string(done + got) +
                                  " of " + std::to_string(frame_num) + " frames read");
        }
        for (std::int64_t i = 0; i < got; ++i) {
            // Samples are interleaved by frame, so channel 0 of frame i sits at i * channel_num.
            samples.push_back(
                static_cast<double>(block[static_cast<std::size_t>(i * channel_num)]) + offset);
        }
        done += got;
    }
    return samples;
}

} // namespace

recording open_recording(const std::string& path) {
    const int fd = open_regular_file(path);
    try {
        check_wav_header(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
    // SF_TRUE hands over the descriptor, so closing the handle closes fd too.
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        fail(path, std::string("not a WAV file it can read: ") + sf_strerror(nullptr));
    }
    recording result;
    result.path = path;
    // The handle gets its owner before the remaining checks, so that a fail below closes the file
    // while the exception unwinds.
    result.file = {reinterpret_cast<sf_private_tag*>(file), [](sf_private_tag* handle) {
                       return sf_close(reinterpret_cast<SNDFILE*>(handle));
                   }};

    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64) {
        fail(path, "not a WAV file");
    }
    // The format word packs container, encoding and byte order together; the mask keeps the
    // encoding, which read_channel_0 later switches on.
    result.encoding = info.format & SF_FORMAT_SUBMASK;
    switch (result.encoding) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        break;
    default:
        fail(path, "unsupported sample encoding: " + encoding_name(result.encoding));
    }
    if (info.samplerate <= 0) {
        fail(path, "invalid sample rate " + std::to_string(info.samplerate));
    }
    if (info.channels <= 0) {
        fail(path, "invalid channel count " + std::to_string(info.channels));
    }
    if (info.frames < 0) {
        fail(path, "unknown length");
    }
    // Stored scale, never -1..1: the level scale of the pictures is fixed in
    // these units.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    result.sample_rate = info.samplerate;
    result.channel_num = info.channels;
    result.frame_num = info.frames;
    return result;
}

std::vector<double> read_channel_0(recording& source, std::int64_t start_index,
                                   std::int64_t end_index) {
    auto* file = reinterpret_cast<SNDFILE*>(source.file.get());
    // An empty window, with start equal to end, passes and yields an empty vector.
    if (start_index < 0 || end_index < start_index || end_index > source.frame_num) {
        fail(source.path, "frames " + std::to_string(start_index) + " to " +
                              std::to_string(end_index) + " lie outside the recording");
    }
    if (sf_seek(file, start_index, SEEK_SET) != start_index) {
        fail(source.path, "cannot seek to frame " + std::to_string(start_index));
    }
    const std::int64_t frame_num = end_index - start_index;
    // The default accepts whatever is not named, so an encoding newly admitted by open_recording
    // needs a look here as well.
    switch (source.encoding) {
    case SF_FORMAT_PCM_16:
        return read_channel_0_as<short>(source, frame_num, 0.0);
    case SF_FORMAT_PCM_32:
        return read_channel_0_as<int>(source, frame_num, 0.0);
    case SF_FORMAT_FLOAT:
        return read_channel_0_as<float>(source, frame_num, 0.0);
    // A stored byte of 200 is read as 72, and the offset of 128 brings it back to 200.
    case SF_FORMAT_PCM_U8:
        // libsndfile centres 8-bit samples on 0; the stored scale is 0..255.
        return read_channel_0_as<double>(source, frame_num, 128.0);
    default: // 24-bit PCM (unnormalised: signed 24-bit values) and 64-bit float
        return read_channel_0_as<double>(source, frame_num, 0.0);
    }
}
