#include "recording_reader.hpp"

#include "container_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("cannot read recording '" + path + "': " + what);
}

std::string encoding_name(int encoding) {
    SF_FORMAT_INFO info{};
    info.format = encoding;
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
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool directory = S_ISDIR(status.st_mode);
        ::close(fd);
        fail(path, directory ? "it is a directory" : "not a regular file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

large_vector<short>& block_of(frame_block& block, short*) {
    return block.pcm_16;
}
large_vector<int>& block_of(frame_block& block, int*) {
    return block.pcm_32;
}
large_vector<float>& block_of(frame_block& block, float*) {
    return block.float_32;
}
large_vector<double>& block_of(frame_block& block, double*) {
    return block.float_64;
}

// Reads in the file's own sample type where it is exact, so that only the
// samples of one channel are converted; blocks keep memory flat even for
// recordings with many channels, and a short read needs only a short block.
template <typename sample_type>
void read_channel_as(recording& source, int channel, std::int64_t frame_num, double offset,
                     double* out, frame_block& frames) {
    const std::int64_t channel_num = source.properties.channel_num;
    const std::int64_t block_frames =
        std::max<std::int64_t>(1, std::min<std::int64_t>(65536 / channel_num, frame_num));
    large_vector<sample_type>& block = block_of(frames, static_cast<sample_type*>(nullptr));
    block.resize(static_cast<std::size_t>(block_frames * channel_num));
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t wanted = std::min(block_frames, frame_num - done);
        const sf_count_t got = source.file.readf(block.data(), wanted);
        if (got != wanted) {
            fail(source.path, "the file ends or fails early: " + std::to_string(done + got) +
                                  " of " + std::to_string(frame_num) + " frames read");
        }
        for (std::int64_t i = 0; i < got; ++i) {
            out[done + i] =
                static_cast<double>(block[static_cast<std::size_t>(i * channel_num + channel)]) +
                offset;
        }
        done += got;
    }
}

stored_sample stored_sample_of(int format, const std::string& path) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
        return stored_sample::pcm_u8;
    case SF_FORMAT_PCM_S8:
        return stored_sample::pcm_s8;
    case SF_FORMAT_PCM_16:
        return stored_sample::pcm_16;
    case SF_FORMAT_PCM_24:
        return stored_sample::pcm_24;
    case SF_FORMAT_PCM_32:
        return stored_sample::pcm_32;
    case SF_FORMAT_FLOAT:
        return stored_sample::float_32;
    case SF_FORMAT_DOUBLE:
        return stored_sample::float_64;
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        fail(path, "unsupported sample encoding: " + encoding_name(format & SF_FORMAT_SUBMASK) +
                       ", which is lossy: " + lossy_hint);
    default:
        fail(path, "unsupported sample encoding: " + encoding_name(format & SF_FORMAT_SUBMASK));
    }
}

} // namespace

namespace {

// Bytes read in order from `fd` (standard input), however few each read gives.
byte_source bytes_in_order(int fd) {
    return [fd](unsigned char* into, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(fd, into + done, count - done);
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
    };
}

// Bytes of a regular file from its start, without moving its position.
byte_source bytes_from_start(int fd) {
    return [fd, offset = off_t{0}](unsigned char* into, std::size_t count) mutable {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd, into + done, count - done, offset);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
            offset += got;
        }
        return done;
    };
}

double full_scale_of(stored_sample encoding) {
    switch (encoding) {
    case stored_sample::pcm_u8:
    case stored_sample::pcm_s8:
        return 0x1p7;
    case stored_sample::pcm_16:
        return 0x1p15;
    case stored_sample::pcm_24:
        return 0x1p23;
    case stored_sample::pcm_32:
        return 0x1p31;
    case stored_sample::float_32:
    case stored_sample::float_64:
        break;
    }
    return 1.0;
}

stored_sample stored_sample_of(const wav_layout& layout) {
    if (layout.is_float) {
        return layout.bytes_per_sample == 4 ? stored_sample::float_32 : stored_sample::float_64;
    }
    const stored_sample by_width[] = {stored_sample::pcm_u8, stored_sample::pcm_16,
                                      stored_sample::pcm_24, stored_sample::pcm_32};
    return by_width[layout.bytes_per_sample - 1];
}

recording read_ourselves(const std::string& path, file_descriptor file, const wav_layout& layout,
                         bool is_stream) {
    recording result;
    result.path = path;
    result.raw = layout;
    result.raw_file = std::move(file);
    result.is_stream = is_stream;
    result.encoding = stored_sample_of(layout);
    result.properties.full_scale = full_scale_of(result.encoding);
    result.properties.sample_rate = layout.sample_rate;
    result.properties.channel_num = layout.channel_num;
    const std::int64_t block_align = std::int64_t{layout.bytes_per_sample} * layout.channel_num;
    const std::int64_t declared = layout.data_bytes < 0 ? -1 : layout.data_bytes / block_align;
    result.properties.is_stream = is_stream;
    if (is_stream) {
        result.stream_frame_limit = declared;
        result.properties.frame_num = declared;
    } else {
        struct stat status {};
        ::fstat(result.raw_file.fd, &status);
        const std::int64_t held = (status.st_size - layout.data_offset) / block_align;
        result.properties.frame_num =
            std::max<std::int64_t>(0, declared < 0 ? held : std::min(held, declared));
    }
    return result;
}

recording open_standard_input() {
    const std::string path = "-";
    try {
        return read_ourselves(path, file_descriptor(::dup(STDIN_FILENO)),
                              read_wav_layout(bytes_in_order(STDIN_FILENO)), true);
    } catch (const std::runtime_error& e) {
        fail(path, e.what());
    }
}

} // namespace

file_descriptor& file_descriptor::operator=(file_descriptor&& other) noexcept {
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

int file_descriptor::release() {
    const int released = fd;
    fd = -1;
    return released;
}

recording open_recording(const std::string& path) {
    if (path == "-") {
        return open_standard_input();
    }
    file_descriptor file(open_regular_file(path));
    const std::string refusal = refusal_of_leading_bytes(file.fd);
    if (!refusal.empty()) {
        fail(path, refusal);
    }
    // A WAV file whose writer could not know its length when it wrote the
    // header, as streaming writers leave it: read to its real end, which
    // libsndfile would not for RF64 or a size of 0.
    unsigned char id[4] = {};
    if (::pread(file.fd, id, 4, 0) == 4 &&
        (std::memcmp(id, "RIFF", 4) == 0 || std::memcmp(id, "RF64", 4) == 0)) {
        try {
            const wav_layout layout = read_wav_layout(bytes_from_start(file.fd));
            if (layout.data_bytes < 0) {
                return read_ourselves(path, std::move(file), layout, false);
            }
        } catch (const std::runtime_error&) {
            // libsndfile reads it, or says why not.
        }
    }
    recording result;
    result.path = path;
    result.file = SndfileHandle(file.release(), true); // it closes the descriptor, even on failure
    if (result.file.rawHandle() == nullptr) {
        fail(path, std::string("not a recording it can read: ") + result.file.strError());
    }
    const int format = result.file.format();
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: // RIFF and RIFX
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
        break;
    default:
        fail(path, "not a recording it reads: no WAV, RF64, RIFX, AIFF, FLAC, Wave64 or CAF data");
    }
    result.encoding = stored_sample_of(format, path);
    result.properties.full_scale = full_scale_of(result.encoding);
    if (result.file.samplerate() <= 0) {
        fail(path, "invalid sample rate " + std::to_string(result.file.samplerate()));
    }
    if (result.file.channels() <= 0) {
        fail(path, "invalid channel count " + std::to_string(result.file.channels()));
    }
    if (result.file.frames() < 0) {
        fail(path, "unknown length");
    }
    // Stored scale, never -1..1: the level scale of the images is fixed in
    // these units.
    result.file.command(SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    result.file.command(SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    result.properties.sample_rate = result.file.samplerate();
    result.properties.channel_num = result.file.channels();
    result.properties.frame_num = result.file.frames();
    return result;
}

namespace {

// Frames `first` .. first + frame_num of a file we read ourselves.
void read_raw_channel(recording& source, int channel, std::int64_t first, std::int64_t frame_num,
                      double* out, frame_block& block) {
    const std::int64_t block_align =
        std::int64_t{source.raw.bytes_per_sample} * source.raw.channel_num;
    const std::int64_t block_frames =
        std::max<std::int64_t>(1, std::min<std::int64_t>(65536 / block_align, frame_num));
    block.raw.resize(static_cast<std::size_t>(block_frames * block_align));
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t wanted = std::min(block_frames, frame_num - done);
        const auto bytes = static_cast<std::size_t>(wanted * block_align);
        std::size_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::pread(source.raw_file.fd, block.raw.data() + got, bytes - got,
                                      source.raw.data_offset + (first + done) * block_align +
                                          static_cast<off_t>(got));
            if (n <= 0) {
                fail(source.path,
                     "the file ends or fails early: " +
                         std::to_string(done + static_cast<std::int64_t>(got) / block_align) +
                         " of " + std::to_string(frame_num) + " frames read");
            }
            got += static_cast<std::size_t>(n);
        }
        decode_channel(block.raw.data(), wanted, source.raw, channel, out + done);
        done += wanted;
    }
}

} // namespace

namespace {

// The next frames of a stream, at most `frame_num` and a block, into
// block.raw; how many, 0 at the end of the input or of its declared data.
std::int64_t next_stream_frames(recording& source, std::int64_t frame_num, frame_block& block) {
    const std::int64_t block_align =
        std::int64_t{source.raw.bytes_per_sample} * source.raw.channel_num;
    std::int64_t wanted = std::min<std::int64_t>(frame_num, 65536 / block_align + 1);
    if (source.stream_frame_limit >= 0) {
        wanted = std::min(wanted, source.stream_frame_limit - source.stream_position);
    }
    if (wanted <= 0) {
        return 0;
    }
    block.raw.resize(static_cast<std::size_t>(wanted * block_align));
    const std::size_t got = bytes_in_order(source.raw_file.fd)(block.raw.data(), block.raw.size());
    const std::int64_t frames = static_cast<std::int64_t>(got) / block_align;
    source.stream_position += frames;
    return frames;
}

} // namespace

bool read_stream_channel(recording& source, int channel, std::int64_t start_index,
                         std::int64_t frame_num, double* out, frame_block& block) {
    // What lies before the window is read and dropped.
    for (std::int64_t skip = start_index - source.stream_position; skip > 0;) {
        const std::int64_t got = next_stream_frames(source, skip, block);
        if (got == 0) {
            return false;
        }
        skip -= got;
    }
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t got = next_stream_frames(source, frame_num - done, block);
        if (got == 0) {
            return false;
        }
        decode_channel(block.raw.data(), got, source.raw, channel, out + done);
        done += got;
    }
    return true;
}

void read_channel(recording& source, int channel, std::int64_t start_index, std::int64_t frame_num,
                  double* out, frame_block& block) {
    if (channel < 0 || channel >= source.properties.channel_num) {
        fail(source.path, "no channel " + std::to_string(channel));
    }
    if (start_index < 0 || frame_num < 0 || frame_num > source.properties.frame_num - start_index) {
        fail(source.path, "frames " + std::to_string(start_index) + " to " +
                              std::to_string(start_index + frame_num) +
                              " lie outside the recording");
    }
    if (!source.file) {
        return read_raw_channel(source, channel, start_index, frame_num, out, block);
    }
    if (source.file.seek(start_index, SEEK_SET) != start_index) {
        fail(source.path, "cannot seek to frame " + std::to_string(start_index));
    }
    switch (source.encoding) {
    case stored_sample::pcm_16:
        return read_channel_as<short>(source, channel, frame_num, 0.0, out, block);
    case stored_sample::pcm_32:
        return read_channel_as<int>(source, channel, frame_num, 0.0, out, block);
    case stored_sample::float_32:
        return read_channel_as<float>(source, channel, frame_num, 0.0, out, block);
    case stored_sample::pcm_u8:
    case stored_sample::pcm_s8:
        // libsndfile centres 8-bit samples on 0; WAV stores them as 0..255,
        // and signed 8-bit samples elsewhere are read on that scale too.
        return read_channel_as<double>(source, channel, frame_num, 128.0, out, block);
    case stored_sample::pcm_24: // unnormalised: signed 24-bit values
    case stored_sample::float_64:
        break;
    }
    read_channel_as<double>(source, channel, frame_num, 0.0, out, block);
}

std::vector<double> read_channel(recording& source, int channel, std::int64_t start_index,
                                 std::int64_t end_index) {
    if (start_index < 0 || end_index < start_index || end_index > source.properties.frame_num) {
        fail(source.path, "frames " + std::to_string(start_index) + " to " +
                              std::to_string(end_index) + " lie outside the recording");
    }
    std::vector<double> samples;
    try {
        samples.resize(static_cast<std::size_t>(end_index - start_index));
    } catch (const std::bad_alloc&) {
        fail(source.path, "not enough memory for a window of " +
                              std::to_string(end_index - start_index) + " frames");
    }
    frame_block block;
    read_channel(source, channel, start_index, end_index - start_index, samples.data(), block);
    return samples;
}
