#include "recording_reader.hpp"

#include "container_check.hpp"
#include "number_text.hpp"
#include "refusal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <type_traits>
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

recording open_standard_input() {
    file_descriptor input(::dup(STDIN_FILENO));
    const wav_layout layout = read_wav_layout(input.fd, true);
    return read_ourselves("-", std::move(input), layout, true);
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

recording open_file(const std::string& path) {
    file_descriptor file = open_regular_file(path);
    const std::string refusal = refusal_of_leading_bytes(file.fd);
    if (!refusal.empty()) {
        refuse(refusal);
    }
    wav_layout layout;
    const bool wave = wave_layout_of(file.fd, layout);
    // A WAV file whose writer could not know its length when it wrote the
    // header, as streaming writers leave it: read to its real end, which
    // libsndfile would not for RF64 or a size of 0.
    if (wave && layout.data_bytes < 0) {
        return read_ourselves(path, std::move(file), layout, false);
    }
    recording result;
    result.path = path;
    sndfile_reader reader = open_with_libsndfile(std::move(file));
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
            [&](auto& reader) -> std::int64_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(reader)>, wav_reader>) {
                    return read_wav_channel(reader, channel, start_index, frame_num, out, block);
                } else {
                    return read_sndfile_channel(reader, channel, start_index, frame_num, out,
                                                block);
                }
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

bool read_stream_channel(recording& source, int channel, std::int64_t start_index,
                         std::int64_t frame_num, double* out, frame_block& block) {
    wav_reader& reader = std::get<wav_reader>(source.reader);
    // What lies before the window is read and dropped.
    for (std::int64_t skip = start_index - reader.position; skip > 0;) {
        const std::int64_t got = next_stream_frames(reader, skip, block);
        if (got == 0) {
            return false;
        }
        skip -= got;
    }
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t got = next_stream_frames(reader, frame_num - done, block);
        if (got == 0) {
            return false;
        }
        decode_channel(block.raw.data(), got, reader.layout, channel, out + done);
        done += got;
    }
    return true;
}

std::int64_t stream_frames_read(const recording& source) {
    return std::get<wav_reader>(source.reader).position;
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
