#include "sndfile_reader.hpp"

#include "refusal.hpp"

#include <algorithm>

namespace {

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

// out[i] = samples[i * stride] + offset for i < n. A stride known when
// compiling (`fixed`, 0 where it is not) lets the loop be vectorised: mono
// and stereo files convert in a fraction of the instructions a sample.
template <int fixed, typename sample_type>
void convert_channel(const sample_type* samples, std::int64_t n, std::int64_t stride,
                     double offset, double* out) {
    const std::int64_t step = fixed > 0 ? fixed : stride;
    for (std::int64_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>(samples[i * step]) + offset;
    }
}

// Reads in the file's own sample type where it is exact, so that only the
// samples of one channel are converted; blocks keep memory flat even for
// recordings with many channels, and a short read needs only a short block.
template <typename sample_type>
std::int64_t read_channel_as(sndfile_reader& reader, int channel, std::int64_t frame_num,
                             double offset, double* out, frame_block& frames) {
    const std::int64_t channel_num = reader.file.channels();
    const std::int64_t block_frames =
        block_frame_num(channel_num * std::int64_t{sizeof(sample_type)}, frame_num);
    large_vector<sample_type>& block = block_of(frames, static_cast<sample_type*>(nullptr));
    block.resize(static_cast<std::size_t>(block_frames * channel_num));
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t wanted = std::min(block_frames, frame_num - done);
        const sf_count_t got = std::max<sf_count_t>(0, reader.file.readf(block.data(), wanted));
        const sample_type* first = block.data() + channel;
        if (channel_num == 1) {
            convert_channel<1>(first, got, 1, offset, out + done);
        } else if (channel_num == 2) {
            convert_channel<2>(first, got, 2, offset, out + done);
        } else {
            convert_channel<0>(first, got, channel_num, offset, out + done);
        }
        done += got;
        if (got != wanted) {
            return done;
        }
    }
    return frame_num;
}

} // namespace

sndfile_reader open_with_libsndfile(file_descriptor file) {
    sndfile_reader reader;
    reader.file = SndfileHandle(file.release(), true); // it closes the descriptor, even on failure
    if (reader.file.rawHandle() == nullptr) {
        refuse(std::string("not a recording it can read: ") + reader.file.strError());
    }
    const int format = reader.file.format();
    if (!is_read_container(format & SF_FORMAT_TYPEMASK)) {
        refuse("not a recording it reads: no " + read_container_names() + " data");
    }
    reader.encoding = stored_sample_of_encoding(format & SF_FORMAT_SUBMASK);
    if (reader.encoding == stored_sample::decoded) {
        refuse("compressed audio in a container it does not decode it from");
    }
    if (reader.file.samplerate() <= 0) {
        refuse("invalid sample rate " + std::to_string(reader.file.samplerate()));
    }
    if (reader.file.channels() <= 0) {
        refuse("invalid channel count " + std::to_string(reader.file.channels()));
    }
    if (reader.file.frames() < 0) {
        refuse("unknown length");
    }
    // Stored scale, never -1..1: the level scale of the images is fixed in
    // these units.
    reader.file.command(SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    reader.file.command(SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    return reader;
}

std::int64_t read_sndfile_channel(sndfile_reader& reader, int channel, std::int64_t first,
                                  std::int64_t frame_num, double* out, frame_block& block) {
    if (reader.file.seek(first, SEEK_SET) != first) {
        refuse("cannot seek to frame " + std::to_string(first));
    }
    switch (reader.encoding) {
    case stored_sample::pcm_16:
        return read_channel_as<short>(reader, channel, frame_num, 0.0, out, block);
    case stored_sample::pcm_32:
        return read_channel_as<int>(reader, channel, frame_num, 0.0, out, block);
    case stored_sample::float_32:
        return read_channel_as<float>(reader, channel, frame_num, 0.0, out, block);
    case stored_sample::pcm_u8:
    case stored_sample::pcm_s8:
        // libsndfile centres 8-bit samples on 0; WAV stores them as 0..255,
        // and signed 8-bit samples elsewhere are read on that scale too.
        return read_channel_as<double>(reader, channel, frame_num, 128.0, out, block);
    case stored_sample::decoded:
    case stored_sample::pcm_24: // unnormalised: signed 24-bit values
    case stored_sample::float_64:
        break;
    }
    return read_channel_as<double>(reader, channel, frame_num, 0.0, out, block);
}
