/*
 * Walks the chunks of a WAVE file one header at a time and turns a format chunk's bytes into
 * either usable fields or the reason they are refused. The first 12 bytes settle the form and its
 * byte order, which the walker then needs for every chunk size and format field. Each step to the
 * next chunk first passes over what the previous one left unread, so the walker's source and
 * unread count must change together. Files and pipes share this path and differ in how bytes are
 * skipped.
 */
#include "riff_chunks.hpp"

#include "file_descriptor.hpp"
#include "recording_formats.hpp"

#include <cstdint>
#include <cstring>

std::size_t read_bytes(byte_source& source, unsigned char* into, std::size_t count) {
    const std::size_t got =
        read_fully(source.fd, into, count, source.in_order ? -1 : source.position);
    // Advances by what arrived, not what was asked, so the position stays true after a short read.
    source.position += static_cast<std::int64_t>(got);
    return got;
}

namespace {

// Passes over `count` bytes; false when the input ends first. A file's are
// not read: the next read finds its end.
bool skip_bytes(byte_source& source, std::uint64_t count) {
    if (!source.in_order) {
        source.position += static_cast<std::int64_t>(count);
        return true;
    }
    unsigned char discard[4096];
    // Passing over 10000 bytes takes pieces of 4096, 4096 and 1808.
    while (count > 0) {
        const std::size_t piece = count < sizeof discard ? count : sizeof discard;
        if (read_bytes(source, discard, piece) != piece) {
            return false;
        }
        count -= piece;
    }
    return true;
}

} // namespace

riff_form riff_form_of(const unsigned char* head, std::size_t got) {
    riff_form form;
    // The length test comes first, so a shorter head is never compared past its end; it gives a
    // form with every flag false.
    if (got < 12 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return form;
    }
    form.big_endian = std::memcmp(head, "RIFX", 4) == 0;
    form.rf64 = std::memcmp(head, "RF64", 4) == 0;
    form.is_wave = form.big_endian || form.rf64 || std::memcmp(head, "RIFF", 4) == 0;
    return form;
}

std::uint64_t unsigned_at(const unsigned char* bytes, int count, bool big_endian) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        // Takes the most significant byte first in either order: little-endian 44 AC 00 00 is read
        // from its last byte back and gives 0xAC44, or 44100.
        value = value << 8 | bytes[big_endian ? i : count - 1 - i];
    }
    return value;
}

bool riff_chunk::is(const char* name) const {
    return std::memcmp(id, name, 4) == 0;
}

bool next_chunk(riff_walker& walker, riff_chunk& chunk) {
    if (!skip_bytes(walker.source, walker.unread)) {
        return false;
    }
    unsigned char header[8];
    if (read_bytes(walker.source, header, sizeof header) != sizeof header) {
        return false;
    }
    std::memcpy(chunk.id, header, 4);
    chunk.size = unsigned_at(header + 4, 4, walker.big_endian);
    // Bodies are padded to an even length: a size of 5 leaves 6 bytes to pass over. Chunk.size
    // itself stays unpadded.
    walker.unread = chunk.size + chunk.size % 2;
    chunk.head.clear();
    if (chunk.is("fmt ") || chunk.is("ds64")) {
        // Only the first fields matter; whatever a chunk claims beyond them
        // is passed over, never held.
        chunk.head.resize(static_cast<std::size_t>(chunk.size < 64 ? chunk.size : 64));
        // Shrinks the head to the bytes that arrived, so its size can be trusted as a bound. A
        // 100-byte body gives a 64-byte head and leaves 36 unread.
        chunk.head.resize(read_bytes(walker.source, chunk.head.data(), chunk.head.size()));
        walker.unread -= chunk.head.size();
    }
    return true;
}

wave_format wave_format_of(const std::vector<unsigned char>& head, bool big_endian) {
    const auto at = [&](std::size_t offset, int count) {
        return unsigned_at(head.data() + offset, count, big_endian);
    };
    wave_format format;
    format.format_tag = static_cast<unsigned>(at(0, 2));
    // The sub-format's tag lies in bytes 24 and 25, hence 26; a shorter head keeps 0xfffe as its
    // tag.
    if (format.format_tag == 0xfffe && head.size() >= 26) { // WAVE_FORMAT_EXTENSIBLE
        format.format_tag = static_cast<unsigned>(at(24, 2));
    }
    format.channel_num = static_cast<unsigned>(at(2, 2));
    format.sample_rate = at(4, 4);
    format.block_align = static_cast<unsigned>(at(12, 2));
    format.bits = static_cast<unsigned>(at(14, 2));
    return format;
}

std::string unsupported_frames(const wave_format& format) {
    return "unsupported sample encoding: format " + std::to_string(format.format_tag) + ", " +
           std::to_string(format.block_align) + "-byte frames of " +
           std::to_string(format.channel_num) + " channels";
}

std::string refusal_of_wave_format(const wave_format& format) {
    // Asked first, so that a lossy encoding is refused by that reason and not for its frame size
    // or bits.
    std::string lossy = lossy_wave_format_refusal(format.format_tag);
    if (!lossy.empty()) {
        return lossy;
    }
    if (format.sample_rate == 0 || format.sample_rate > INT32_MAX) {
        return "invalid sample rate " + std::to_string(format.sample_rate);
    }
    // Must precede the division by channel_num below.
    if (format.channel_num == 0) {
        return "no channels";
    }
    if (format.channel_num > max_channel_num) {
        return std::to_string(format.channel_num) + " channels: at most " +
               std::to_string(max_channel_num) + " are read";
    }
    // With 2 channels, 3-byte frames leave a remainder of 1 and are refused, while 4-byte frames
    // pass.
    if ((format.format_tag == 1 || format.format_tag == 3) &&
        format.block_align % format.channel_num != 0) {
        // Frames not of whole samples: readers would disagree on where each
        // sample lies.
        return unsupported_frames(format);
    }
    if (format.format_tag == 3 && format.bits != 32 && format.bits != 64) {
        return "floating-point samples of " + std::to_string(format.bits) +
               " bits: only 32 and 64 are read";
    }
    return "";
}
