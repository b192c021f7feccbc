/*
 * Reads a WAV header into a wav_layout, then uses that layout to fetch frames and turn one
 * channel's samples into doubles. read_wav_layout comes first: the other functions divide by,
 * index with or shift by its fields and rely on the checks take_format made. From there a file is
 * read at chosen offsets by read_wav_channel, which also decodes. A pipe is read in order by
 * next_stream_frames, which leaves raw frames in the block for decode_channel and keeps its place
 * in the reader's position.
 */
#include "wav_reader.hpp"

#include "recording_formats.hpp"
#include "refusal.hpp"
#include "riff_chunks.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The sample width, checked: integers of 1 to 4 bytes, floats of 4 or 8.
void take_format(const std::vector<unsigned char>& head, wav_layout& layout) {
    // The fixed fields up to the bits per sample fill 16 bytes; a shorter chunk cannot describe
    // the samples.
    if (head.size() < 16) {
        refuse("a \"fmt \" chunk of " + std::to_string(head.size()) + " bytes");
    }
    const wave_format format = wave_format_of(head, false);
    const std::string refusal = refusal_of_wave_format(format);
    if (!refusal.empty()) {
        refuse(refusal);
    }
    layout.channel_num = static_cast<int>(format.channel_num);
    layout.sample_rate = static_cast<int>(format.sample_rate);
    // The width comes from the frame size: 6-byte frames of 2 channels hold 3-byte samples.
    layout.bytes_per_sample = static_cast<int>(format.block_align) / layout.channel_num;
    layout.is_float = format.format_tag == 3;
    // These widths are the ones stored_sample_of and decode_channel can handle; letting another
    // through would index or shift out of range there.
    const bool known =
        (format.format_tag == 1 && layout.bytes_per_sample >= 1 && layout.bytes_per_sample <= 4) ||
        (format.format_tag == 3 && (layout.bytes_per_sample == 4 || layout.bytes_per_sample == 8));
    if (!known) {
        refuse(unsupported_frames(format));
    }
}

} // namespace

wav_layout read_wav_layout(int fd, bool in_order) {
    byte_source source{fd, in_order, 0};
    unsigned char riff[12];
    const std::size_t got = read_bytes(source, riff, sizeof riff);
    // Only the bytes that arrived are compared, so an input of just "RI" is reported as cut short
    // rather than as no WAV.
    const std::size_t id_bytes = got < 4 ? got : 4;
    const bool riff_id =
        std::memcmp(riff, "RIFF", id_bytes) == 0 || std::memcmp(riff, "RF64", id_bytes) == 0;
    if (got == 0) {
        refuse("the input is empty: no WAV header");
    }
    // Asked before the WAVE check, so that a lossy recording gets its own message instead of "not
    // a WAV stream".
    const recording_container* container = container_of_leading_bytes(riff, got);
    if (container != nullptr && container->lossy) {
        refuse(lossy_container_refusal(*container));
    }
    if (!riff_id || (got == sizeof riff && std::memcmp(riff + 8, "WAVE", 4) != 0)) {
        refuse("not a WAV stream: no RIFF or RF64 WAVE header");
    }
    if (got < sizeof riff) {
        refuse("the input ends inside the WAV header");
    }
    const riff_form form = riff_form_of(riff, got);
    riff_walker walker{source, false};
    riff_chunk chunk;
    wav_layout layout;
    std::uint64_t ds64_data_bytes = 0;
    bool fmt_seen = false;
    for (;;) {
        // The head of these two chunks must hold the whole chunk or its first 64 bytes, whichever
        // is less. Fewer means that the input ended inside it.
        if (!next_chunk(walker, chunk) ||
            ((chunk.is("fmt ") || chunk.is("ds64")) &&
             chunk.head.size() < std::min<std::uint64_t>(chunk.size, 64))) {
            refuse("the input ends inside the WAV header");
        }
        if (chunk.is("data")) {
            // The walk ends at the data chunk, so a format that came after the samples would never
            // be seen.
            if (!fmt_seen) {
                refuse("no \"fmt \" chunk before the samples");
            }
            layout.data_offset = walker.source.position;
            // RF64 puts 0xFFFFFFFF in the 32-bit field and the real size in ds64. If no ds64 chunk
            // gave one, the 0 left here is treated as an unknown length below.
            const std::uint64_t declared =
                form.rf64 && chunk.size == 0xffffffffu ? ds64_data_bytes : chunk.size;
            // 0 and 0xFFFFFFFF are what streaming writers leave when they
            // cannot know the length.
            layout.data_bytes =
                declared == 0 || declared == 0xffffffffu ? -1 : static_cast<std::int64_t>(declared);
            return layout;
        }
        // Bytes 0 .. 7 of ds64 are the size of the whole file's RIFF part; the data size follows
        // in bytes 8 .. 15.
        if (chunk.is("ds64") && chunk.head.size() >= 16) {
            ds64_data_bytes = unsigned_at(chunk.head.data() + 8, 8, false);
        }
        if (chunk.is("fmt ")) {
            take_format(chunk.head, layout);
            fmt_seen = true;
        }
    }
}

stored_sample stored_sample_of(const wav_layout& layout) {
    if (layout.is_float) {
        return layout.bytes_per_sample == 4 ? stored_sample::float_32 : stored_sample::float_64;
    }
    const stored_sample by_width[] = {stored_sample::pcm_u8, stored_sample::pcm_16,
                                      stored_sample::pcm_24, stored_sample::pcm_32};
    // Width 1 takes entry 0 and width 4 entry 3, so the layout must have passed take_format.
    return by_width[layout.bytes_per_sample - 1];
}

// Division drops an incomplete last frame: 1002 bytes of 4-byte frames are 250 frames.
std::int64_t declared_frame_num(const wav_layout& layout) {
    return layout.data_bytes < 0
               ? -1
               : layout.data_bytes / (std::int64_t{layout.bytes_per_sample} * layout.channel_num);
}

// Samples of a frame lie side by side, so the loop starts at the channel's own sample and steps a
// whole frame each time. `channel` must be below the layout's channel count.
void decode_channel(const unsigned char* frames, std::int64_t frame_num, const wav_layout& layout,
                    int channel, double* out) {
    const int width = layout.bytes_per_sample;
    const auto stride = static_cast<std::size_t>(width * layout.channel_num);
    const unsigned char* sample = frames + static_cast<std::size_t>(width * channel);
    for (std::int64_t i = 0; i < frame_num; ++i, sample += stride) {
        const std::uint64_t raw = unsigned_at(sample, width, false);
        if (layout.is_float && width == 4) {
            float value;
            const auto bits = static_cast<std::uint32_t>(raw);
            std::memcpy(&value, &bits, 4);
            out[i] = value;
        } else if (layout.is_float) {
            double value;
            std::memcpy(&value, &raw, 8);
            out[i] = value;
        } else if (width == 1) {
            out[i] = static_cast<double>(raw); // stored unsigned, 0..255
        } else {
            // Signed: the top bit of the stored width is the sign.
            const int shift = 64 - 8 * width;
            // Moving the sample's sign bit to bit 63 and shifting back fills the upper bits with
            // it. For 3 bytes the shift is 40, and 0xFFFFFF becomes -1.
            out[i] = static_cast<double>(static_cast<std::int64_t>(raw << shift) >> shift);
        }
    }
}

std::int64_t read_wav_channel(const wav_reader& reader, int channel, std::int64_t first,
                              std::int64_t frame_num, double* out, frame_block& block) {
    const std::int64_t block_align =
        std::int64_t{reader.layout.bytes_per_sample} * reader.layout.channel_num;
    const std::int64_t block_frames = block_frame_num(block_align, frame_num);
    block.raw.resize(static_cast<std::size_t>(block_frames * block_align));
    for (std::int64_t done = 0; done < frame_num;) {
        const std::int64_t wanted = std::min(block_frames, frame_num - done);
        // Reads at a computed offset and leaves the reader's position alone. With samples from
        // byte 44 and 4-byte frames, frame 1000 is at 44 + 4000 = 4044.
        const std::size_t got = read_fully(
            reader.file.fd, block.raw.data(), static_cast<std::size_t>(wanted * block_align),
            reader.layout.data_offset + (first + done) * block_align);
        const std::int64_t frames = static_cast<std::int64_t>(got) / block_align;
        decode_channel(block.raw.data(), frames, reader.layout, channel, out + done);
        done += frames;
        // A short block means the file ended; an incomplete frame at its end was dropped by the
        // division above.
        if (frames < wanted) {
            return done;
        }
    }
    return frame_num;
}

std::int64_t next_stream_frames(wav_reader& reader, std::int64_t frame_num, frame_block& block) {
    const std::int64_t block_align =
        std::int64_t{reader.layout.bytes_per_sample} * reader.layout.channel_num;
    std::int64_t wanted = block_frame_num(block_align, frame_num);
    const std::int64_t declared = declared_frame_num(reader.layout);
    if (declared >= 0) {
        // Keeps chunks that follow the samples from being read as sound. With 1000 frames declared
        // and 900 read, at most 100 are asked for.
        wanted = std::min(wanted, declared - reader.position);
    }
    if (wanted <= 0) {
        return 0;
    }
    block.raw.resize(static_cast<std::size_t>(wanted * block_align));
    const std::size_t got = read_fully(reader.file.fd, block.raw.data(), block.raw.size());
    const std::int64_t frames = static_cast<std::int64_t>(got) / block_align;
    // Only the first `frames` frames of block.raw are valid after a short read, though the buffer
    // keeps its requested size.
    reader.position += frames;
    return frames;
}
