#include "recording_reader.hpp"

#include "container_check.hpp"
#include "number_text.hpp"
#include "refusal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("cannot read recording '" + path + "': " + what);
}

// Opening without O_NONBLOCK would wait forever for a writer on a FIFO, so the
// file is opened non-blocking and refused unless it is a regular file.
file_descriptor open_regular_file(const std::string& path) {
    file_descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        refuse(std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        refuse(S_ISDIR(status.st_mode) ? "it is a directory" : "not a regular file");
    }
    const int flags = ::fcntl(file.fd, F_GETFL);
    ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

recording read_ourselves(const std::string& path, file_descriptor file, const wav_layout& layout,
                         bool is_stream) {
    recording result;
    result.path = path;
    result.properties.sample_rate = layout.sample_rate;
    result.properties.channel_num = layout.channel_num;
    result.properties.is_stream = is_stream;
    result.properties.full_scale = full_scale_of(stored_sample_of(layout));
    result.properties.declared_frame_num = declared_frame_num(layout);
    if (is_stream) {
        result.properties.frame_num = result.properties.declared_frame_num;
    } else {
        struct stat status {};
        ::fstat(file.fd, &status);
        const std::int64_t block_align = std::int64_t{layout.bytes_per_sample} * layout.channel_num;
        const std::int64_t held = (status.st_size - layout.data_offset) / block_align;
        const std::int64_t declared = result.properties.declared_frame_num;
        result.properties.frame_num =
            std::max<std::int64_t>(0, declared < 0 ? held : std::min(held, declared));
    }
    result.reader = wav_reader{layout, std::move(file), 0};
    return result;
}

// Compressed audio, read once in order, at the 16-bit scale; its length is
// what is decoded.
recording decoded(const std::string& path, int sample_rate, int channel_num) {
    recording result;
    result.path = path;
    result.properties.sample_rate = sample_rate;
    result.properties.channel_num = channel_num;
    result.properties.frame_num = -1;
    result.properties.is_stream = true;
    result.properties.full_scale = full_scale_of(stored_sample::decoded);
    return result;
}

// libsndfile's reading of an Ogg file, which holds Vorbis or Opus when read.
recording open_ogg_recording(const std::string& path, file_descriptor file) {
    sndfile_reader reader;
    try {
        reader = open_with_libsndfile(std::move(file));
    } catch (const std::runtime_error& e) {
        refuse(std::string("not Ogg Vorbis or Opus it can decode (") + e.what() + ")");
    }
    recording result = decoded(path, reader.file.samplerate(), reader.file.channels());
    result.reader = std::move(reader);
    return result;
}

recording open_mpeg_recording(const std::string& path, file_descriptor file) {
    mpeg_reader reader = open_mpeg(std::move(file));
    recording result = decoded(path, reader.sample_rate, reader.channel_num);
    result.reader = std::move(reader);
    return result;
}

// Up to `size` leading bytes of standard input, left there for whichever
// reader they name: a pipe's through tee(2), a socket's peeked, a file's read
// where it stands. None from anything else, which is then read as WAV.
std::size_t peek_standard_input(unsigned char* head, std::size_t size) {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        return 0;
    }
    if (S_ISREG(status.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        return at < 0 ? 0 : read_fully(STDIN_FILENO, head, size, at);
    }
    if (S_ISSOCK(status.st_mode)) {
        const ssize_t got = ::recv(STDIN_FILENO, head, size, MSG_PEEK | MSG_WAITALL);
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
    if (!S_ISFIFO(status.st_mode)) {
        return 0;
    }
    int copy[2];
    if (::pipe2(copy, O_CLOEXEC) != 0) {
        return 0;
    }
    const file_descriptor copy_out(copy[0]);
    const file_descriptor copy_in(copy[1]);
    // tee gives what the pipe holds, from its start, each time: a writer
    // that has written less than the head so far is waited for, until it
    // has written more or is gone.
    for (;;) {
        const ssize_t held = ::tee(STDIN_FILENO, copy_in.fd, size, 0);
        if (held < 0 && errno == EINTR) {
            continue;
        }
        const std::size_t got =
            held <= 0 ? 0 : read_fully(copy_out.fd, head, static_cast<std::size_t>(held));
        pollfd input{STDIN_FILENO, 0, 0};
        if (held <= 0 || got >= size || ::poll(&input, 1, 0) != 0) {
            return got; // POLLHUP: no writer is left
        }
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

recording open_standard_input() {
    unsigned char head[16] = {};
    const std::size_t got = peek_standard_input(head, sizeof head);
    const recording_container* container = container_of_leading_bytes(head, got);
    file_descriptor input(::dup(STDIN_FILENO));
    recording result;
    if (container != nullptr && container->decoded) {
        result = container->sf_formats[0] == 0 ? open_mpeg_recording("-", std::move(input))
                                               : open_ogg_recording("-", std::move(input));
    } else {
        const wav_layout layout = read_wav_layout(input.fd, true);
        result = read_ourselves("-", std::move(input), layout, true);
    }
    result.container = container;
    return result;
}

// A RIFF or RF64 WAVE file's layout as our own reader sees it; none when it
// is another container or our reader would not read it.
bool wave_layout_of(int fd, wav_layout& layout) {
    unsigned char id[4] = {};
    if (read_fully(fd, id, 4, 0) != 4 ||
        (std::memcmp(id, "RIFF", 4) != 0 && std::memcmp(id, "RF64", 4) != 0)) {
        return false;
    }
    try {
        layout = read_wav_layout(fd, false);
        return true;
    } catch (const std::runtime_error&) {
        return false; // libsndfile reads it, or says why not
    }
}

recording open_file_of(const std::string& path, file_descriptor file,
                       const recording_container* container);

recording open_file(const std::string& path) {
    file_descriptor file = open_regular_file(path);
    const std::string refusal = refusal_of_leading_bytes(file.fd);
    if (!refusal.empty()) {
        refuse(refusal);
    }
    unsigned char head[16] = {};
    const std::size_t got = read_fully(file.fd, head, sizeof head, 0);
    const recording_container* container = container_of_leading_bytes(head, got);
    recording result = open_file_of(path, std::move(file), container);
    result.container = container;
    return result;
}

// A file, its container recognised, by the reader that reads it.
recording open_file_of(const std::string& path, file_descriptor file,
                       const recording_container* container) {
    if (container != nullptr && container->decoded) {
        return container->sf_formats[0] == 0 ? open_mpeg_recording(path, std::move(file))
                                             : open_ogg_recording(path, std::move(file));
    }
    wav_layout layout;
    const bool wave = wave_layout_of(file.fd, layout);
    // A WAV file whose writer could not know its length when it wrote the
    // header, as streaming writers leave it: read to its real end, which
    // libsndfile would not for RF64 or a size of 0.
    if (wave && layout.data_bytes < 0) {
        return read_ourselves(path, std::move(file), layout, false);
    }
    sndfile_reader reader = open_with_libsndfile(std::move(file));
    recording result;
    result.path = path;
    result.properties.sample_rate = reader.file.samplerate();
    result.properties.channel_num = reader.file.channels();
    result.properties.frame_num = reader.file.frames();
    result.properties.full_scale = full_scale_of(reader.encoding);
    result.reader = std::move(reader);
    if (wave) {
        result.properties.declared_frame_num = declared_frame_num(layout);
    }
    return result;
}

} // namespace

recording open_recording(const std::string& path) {
    try {
        return path == "-" ? open_standard_input() : open_file(path);
    } catch (const std::runtime_error& e) {
        fail(path, e.what());
    }
}

bool decoder_state_matters(const recording& source) {
    const auto* reader = std::get_if<sndfile_reader>(&source.reader);
    return reader != nullptr && (reader->file.format() & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

std::string cut_short(const recording_properties& properties, std::int64_t came) {
    const std::int64_t declared = properties.declared_frame_num;
    if (declared < 0 || came >= declared) {
        return "";
    }
    const auto rate = static_cast<double>(properties.sample_rate);
    return "the recording ends after " + std::to_string(came) + " of the " +
           std::to_string(declared) + " frames its header declares (" +
           seconds_text(static_cast<double>(came) / rate) + " of " +
           seconds_text(static_cast<double>(declared) / rate) + " s)";
}

namespace {

// What each kind of reader does, one overload per kind: a recording's reader
// is chosen by std::visit over these, never by asking for its kind.

// Frames [first, first + frame_num) of a file's channel `channel` into
// `out`; how many were there. Compressed audio is decoded in order only.
std::int64_t file_frames(wav_reader& reader, int channel, std::int64_t first,
                         std::int64_t frame_num, double* out, frame_block& block) {
    return read_wav_channel(reader, channel, first, frame_num, out, block);
}
std::int64_t file_frames(sndfile_reader& reader, int channel, std::int64_t first,
                         std::int64_t frame_num, double* out, frame_block& block) {
    return read_sndfile_channel(reader, channel, first, frame_num, out, block);
}
std::int64_t file_frames(mpeg_reader&, int, std::int64_t, std::int64_t, double*, frame_block&) {
    refuse("compressed audio is decoded in order only");
}

// The frames a decoder gave into block.float_32 (`got`, 0 at its end, which
// must not come before the frames the file declares), channel `channel`
// into `out` unless it is null.
template <typename decoder>
std::int64_t decoded_channel(const decoder& reader, std::int64_t got,
                             const recording_properties& properties, int channel, double* out,
                             const frame_block& block) {
    const std::int64_t declared = reader.declared_frame_num;
    if (got == 0 && reader.position < declared) {
        const auto rate = static_cast<double>(properties.sample_rate);
        refuse("the decoder stops after " + std::to_string(reader.position) + " of the " +
               std::to_string(declared) + " frames the file declares (" +
               seconds_text(static_cast<double>(reader.position) / rate) + " of " +
               seconds_text(static_cast<double>(declared) / rate) +
               " s): it is cut short or damaged");
    }
    if (out != nullptr) {
        const std::int64_t channel_num = properties.channel_num;
        const float* frames = block.float_32.data();
        for (std::int64_t i = 0; i < got; ++i) {
            out[i] = static_cast<double>(frames[i * channel_num + channel]) * decoded_scale;
        }
    }
    return got;
}

// A stream's next frames, at most `frame_num`, with channel `channel` into
// `out` unless it is null; how many, 0 at the end of the input.
std::int64_t stream_frames(wav_reader& reader, const recording_properties&, int channel,
                           std::int64_t frame_num, double* out, frame_block& block) {
    const std::int64_t got = next_stream_frames(reader, frame_num, block);
    if (out != nullptr) {
        decode_channel(block.raw.data(), got, reader.layout, channel, out);
    }
    return got;
}
std::int64_t stream_frames(mpeg_reader& reader, const recording_properties& properties, int channel,
                           std::int64_t frame_num, double* out, frame_block& block) {
    return decoded_channel(reader, next_mpeg_frames(reader, frame_num, block), properties, channel,
                           out, block);
}
std::int64_t stream_frames(sndfile_reader& reader, const recording_properties& properties,
                           int channel, std::int64_t frame_num, double* out, frame_block& block) {
    return decoded_channel(reader, next_sndfile_frames(reader, frame_num, block), properties,
                           channel, out, block);
}

// Whether a stream's failures name the recording already: our own WAV
// reader's do, a decoder's do not.
bool failure_names_recording(const wav_reader&) {
    return true;
}
template <typename decoder> bool failure_names_recording(const decoder&) {
    return false;
}

} // namespace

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
    std::int64_t got = 0;
    try {
        got = std::visit(
            [&](auto& reader) {
                return file_frames(reader, channel, start_index, frame_num, out, block);
            },
            source.reader);
    } catch (const std::runtime_error& e) {
        fail(source.path, e.what());
    }
    if (got < frame_num) {
        fail(source.path, "the file ends or fails early: " + std::to_string(start_index + got) +
                              " of its " + std::to_string(source.properties.frame_num) +
                              " frames read");
    }
}

namespace {

std::int64_t next_stream_channel(recording& source, int channel, std::int64_t frame_num,
                                 double* out, frame_block& block) {
    return std::visit(
        [&](auto& reader) {
            return stream_frames(reader, source.properties, channel, frame_num, out, block);
        },
        source.reader);
}

} // namespace

bool read_stream_channel(recording& source, int channel, std::int64_t start_index,
                         std::int64_t frame_num, double* out, frame_block& block) {
    try {
        // What lies before the window is read, or decoded, and dropped.
        for (std::int64_t skip = start_index - stream_frames_read(source); skip > 0;) {
            const std::int64_t got = next_stream_channel(source, channel, skip, nullptr, block);
            if (got == 0) {
                return false;
            }
            skip -= got;
        }
        for (std::int64_t done = 0; done < frame_num;) {
            const std::int64_t got =
                next_stream_channel(source, channel, frame_num - done, out + done, block);
            if (got == 0) {
                return false;
            }
            done += got;
        }
    } catch (const std::runtime_error& e) {
        if (std::visit([](const auto& reader) { return failure_names_recording(reader); },
                       source.reader)) {
            throw;
        }
        fail(source.path, e.what());
    }
    return true;
}

std::int64_t stream_frames_read(const recording& source) {
    return std::visit([](const auto& reader) -> std::int64_t { return reader.position; },
                      source.reader);
}

std::vector<double> read_channel(recording& source, int channel, std::int64_t start_index,
                                 std::int64_t end_index) {
    if (source.properties.is_stream && start_index >= 0 && end_index >= start_index &&
        start_index >= stream_frames_read(source)) {
        std::vector<double> samples(static_cast<std::size_t>(end_index - start_index));
        frame_block block;
        if (!read_stream_channel(source, channel, start_index, end_index - start_index,
                                 samples.data(), block)) {
            fail(source.path, "the recording ends before frame " + std::to_string(end_index));
        }
        return samples;
    }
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
