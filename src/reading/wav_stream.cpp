/*
 * Parses a WAV header from a source that can only be read forwards, and decodes one channel of raw
 * frames into doubles. read_wav_layout takes bytes from the source in strict order, counting them
 * itself, and stops right before the first sample, so the caller can go on reading samples from
 * the same source. The layout it returns has been checked, and decode_channel depends on that for
 * its widths and strides. Header errors leave through refuse as exceptions.
 */
#include "wav_stream.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error(what);
}

// Builds the number from the last byte down, since WAV stores the lowest byte first: 44 AC 00 00
// is 0xAC44 = 44100. `count` may be at most 8.
std::uint64_t le_at(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Reads exactly `count` bytes or says that the header was cut short.
void read_header_bytes(const byte_source& read, unsigned char* into, std::size_t count) {
    if (read(into, count) != count) {
        refuse("the input ends inside the WAV header");
    }
}

// The source cannot seek, so unwanted bytes are read and dropped in pieces: 10000 bytes go as
// 4096, 4096 and 1808. An input that ends meanwhile is refused.
void skip(const byte_source& read, std::uint64_t count) {
    unsigned char discard[4096];
    while (count > 0) {
        const std::size_t piece = count < sizeof discard ? count : sizeof discard;
        read_header_bytes(read, discard, piece);
        count -= piece;
    }
}

} // namespace

wav_layout read_wav_layout(const byte_source& read) {
    unsigned char riff[12];
    const std::size_t got = read(riff, sizeof riff);
    // Comparing only what arrived lets a cut-off "RIF" pass here and be reported below as ending
    // inside the header.
    const std::size_t id_bytes = got < 4 ? got : 4;
    const bool riff_id =
        std::memcmp(riff, "RIFF", id_bytes) == 0 || std::memcmp(riff, "RF64", id_bytes) == 0;
    if (got == 0) {
        refuse("the input is empty: no WAV header");
    }
    if (!riff_id || (got == sizeof riff && std::memcmp(riff + 8, "WAVE", 4) != 0)) {
        refuse("not a WAV stream: no RIFF or RF64 WAVE header");
    }
    if (got < sizeof riff) {
        refuse("the input ends inside the WAV header");
    }
    const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
    wav_layout layout;
    // The source does not tell its position, so each read below must be matched by an addition
    // here; the sum becomes data_offset.
    std::int64_t offset = 12;
    std::uint64_t ds64_data_bytes = 0;
    bool fmt_seen = false;
    for (;;) {
        unsigned char header[8];
        read_header_bytes(read, header, sizeof header);
        offset += 8;
        const std::uint64_t size = le_at(header + 4, 4);
        if (std::memcmp(header, "data", 4) == 0) {
            // Parsing stops at the data chunk, so the format must already be known.
            if (!fmt_seen) {
                refuse("no \"fmt \" chunk before the samples");
            }
            layout.data_offset = offset;
            // In RF64 the value 0xFFFFFFFF points to the 64-bit size kept from ds64; without one,
            // 0 remains and the length counts as unknown.
            const std::uint64_t declared = rf64 && size == 0xffffffffu ? ds64_data_bytes : size;
            // 0 and 0xFFFFFFFF are what streaming writers leave when they
            // cannot know the length.
            layout.data_bytes =
                declared == 0 || declared == 0xffffffffu ? -1 : static_cast<std::int64_t>(declared);
            return layout;
        }
        // Of "fmt " and "ds64" only the first fields matter; whatever a
        // chunk claims beyond them is skipped, never held.
        const bool wanted =
            std::memcmp(header, "fmt ", 4) == 0 || std::memcmp(header, "ds64", 4) == 0;
        std::vector<unsigned char> body(wanted ? static_cast<std::size_t>(size < 64 ? size : 64)
                                               : 0);
        // For other chunks the body is empty, so the source is asked for 0 bytes and the whole
        // chunk falls to skip.
        read_header_bytes(read, body.data(), body.size());
        skip(read, size - body.size());
        // Chunks are padded to an even length: one of 27 bytes takes up 28, and without this step
        // the next header would be read one byte off.
        if (size % 2 == 1) {
            skip(read, 1);
        }
        offset += static_cast<std::int64_t>(size + size % 2);
        if (std::memcmp(header, "ds64", 4) == 0 && body.size() >= 16) {
            ds64_data_bytes = le_at(body.data() + 8, 8);
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (body.size() < 16) {
                refuse("a \"fmt \" chunk of " + std::to_string(body.size()) + " bytes");
            }
            unsigned tag = static_cast<unsigned>(le_at(body.data(), 2));
            // The sub-format's tag lies in bytes 24 and 25, hence the need for 26 bytes.
            if (tag == 0xfffe && body.size() >= 26) { // WAVE_FORMAT_EXTENSIBLE: the sub-format
                tag = static_cast<unsigned>(le_at(body.data() + 24, 2));
            }
            layout.channel_num = static_cast<int>(le_at(body.data() + 2, 2));
            const std::uint64_t rate = le_at(body.data() + 4, 4);
            const unsigned block_align = static_cast<unsigned>(le_at(body.data() + 12, 2));
            // Checked before the channel count is used as a divisor below.
            if (layout.channel_num == 0) {
                refuse("no channels");
            }
            if (rate == 0 || rate > INT32_MAX) {
                refuse("invalid sample rate " + std::to_string(rate));
            }
            layout.sample_rate = static_cast<int>(rate);
            layout.bytes_per_sample = static_cast<int>(block_align) / layout.channel_num;
            layout.is_float = tag == 3;
            const bool known =
                (tag == 1 && layout.bytes_per_sample >= 1 && layout.bytes_per_sample <= 4) ||
                (tag == 3 && (layout.bytes_per_sample == 4 || layout.bytes_per_sample == 8));
            // The remainder catches frames that do not divide evenly: 7 bytes for 2 channels would
            // otherwise pass as 3-byte samples.
            if (!known || static_cast<int>(block_align) % layout.channel_num != 0) {
                refuse("unsupported sample encoding: format " + std::to_string(tag) + ", " +
                       std::to_string(block_align) + "-byte frames of " +
                       std::to_string(layout.channel_num) + " channels");
            }
            fmt_seen = true;
        }
    }
}

// `frames` must hold frame_num whole frames. For channel 1 of 16-bit stereo, the samples start at
// bytes 2, 6, 10 and so on.
void decode_channel(const unsigned char* frames, std::int64_t frame_num, const wav_layout& layout,
                    int channel, double* out) {
    const int width = layout.bytes_per_sample;
    const auto stride = static_cast<std::size_t>(width * layout.channel_num);
    const unsigned char* sample = frames + static_cast<std::size_t>(width * channel);
    for (std::int64_t i = 0; i < frame_num; ++i, sample += stride) {
        const std::uint64_t raw = le_at(sample, width);
        if (layout.is_float && width == 4) {
            float value;
            // Narrowed to 32 bits first, so that memcpy takes the sample's four bytes whatever the
            // machine's byte order.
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
            // For 2 bytes the shift is 48: 0x8000 moves to the top and comes back as -32768. The
            // values are not scaled to -1 .. 1.
            out[i] = static_cast<double>(static_cast<std::int64_t>(raw << shift) >> shift);
        }
    }
}
