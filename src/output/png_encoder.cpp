#include "png_encoder.hpp"

#include "compressor_state.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>

namespace {

// Measured on the images of a default run, level 1 with the Up filter
// compresses best per millisecond: images stretched from 129 frequency rows
// change little from one row to the next.
constexpr int deflate_level = 1;
constexpr std::uint8_t up_filter = 2;
constexpr std::uint8_t grey_colour_type = 0;
constexpr std::uint8_t rgb_colour_type = 2;
// Chunks stay far below the format's 2^31 - 1 limit on a chunk's length.
constexpr std::size_t max_idat_length = std::size_t{1} << 20;
// The compressor counts in 32 bits; larger images are fed to it in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

void append_be32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    const std::uint8_t be[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    bytes.insert(bytes.end(), be, be + 4);
}

// Length, type, data and the CRC-32 of type and data.
void append_chunk(std::vector<std::uint8_t>& bytes, const char (&type)[5], const std::uint8_t* data,
                  std::size_t length) {
    append_be32(bytes, static_cast<std::uint32_t>(length));
    const std::size_t type_at = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    if (length > 0) {
        bytes.insert(bytes.end(), data, data + length);
    }
    append_be32(bytes, crc32_gzip_refl(0, bytes.data() + type_at, 4 + length));
}

// `input` as one zlib stream (header, DEFLATE blocks, Adler-32) in `stream`,
// resized to fit; returns its length.
std::size_t zlib_compress(const unfilled_vector<std::uint8_t>& input,
                          unfilled_vector<std::uint8_t>& stream,
                          unfilled_vector<std::uint8_t>& compressor_memory,
                          std::shared_ptr<void>& compressor_state) {
    compressor_memory.resize(ISAL_DEF_LVL1_DEFAULT);
    if (!compressor_state) {
        compressor_state = placed_compressor_state(sizeof(isal_zstream));
    }
    isal_zstream& z = *new (compressor_state.get()) isal_zstream{};
    isal_deflate_init(&z);
    z.gzip_flag = IGZIP_ZLIB;
    z.level = deflate_level;
    z.level_buf = compressor_memory.data();
    z.level_buf_size = static_cast<std::uint32_t>(compressor_memory.size());
    // Incompressible input grows by the headers of stored blocks at most.
    stream.resize(input.size() + input.size() / 1024 + 1024 + ISAL_DEF_MAX_HDR_SIZE);
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    while (z.internal_state.state != ZSTATE_END) {
        if (z.avail_in == 0 && in_at < input.size()) {
            const std::size_t piece = std::min(max_piece, input.size() - in_at);
            z.next_in = const_cast<std::uint8_t*>(input.data() + in_at);
            z.avail_in = static_cast<std::uint32_t>(piece);
            in_at += piece;
        }
        z.end_of_stream = in_at == input.size() ? 1 : 0;
        const std::size_t room = std::min(max_piece, stream.size() - out_at);
        z.next_out = stream.data() + out_at;
        z.avail_out = static_cast<std::uint32_t>(room);
        if (room == 0 || isal_deflate(&z) != COMP_OK) {
            throw std::runtime_error("PNG encoding failed");
        }
        out_at += room - z.avail_out;
    }
    return out_at;
}

// The PNG file around rows already filtered in scratch.rows.
std::vector<std::uint8_t> png_of_filtered_rows(int rows, int cols, std::uint8_t colour_type,
                                               png_scratch& scratch) {
    const std::size_t stream_size = zlib_compress(
        scratch.rows, scratch.stream, scratch.compressor_memory, scratch.compressor_state);

    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const std::size_t chunk_num = stream_size / max_idat_length + 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sizeof signature + (12 + 13) + stream_size + 12 * chunk_num + 12);
    bytes.assign(signature, signature + sizeof signature);

    std::vector<std::uint8_t> header;
    append_be32(header, static_cast<std::uint32_t>(cols));
    append_be32(header, static_cast<std::uint32_t>(rows));
    // 8 bits, the colour type, deflate, filters, no interlace
    const std::uint8_t depth_and_kind[5] = {8, colour_type, 0, 0, 0};
    header.insert(header.end(), depth_and_kind, depth_and_kind + 5);
    append_chunk(bytes, "IHDR", header.data(), header.size());
    for (std::size_t at = 0; at < stream_size; at += max_idat_length) {
        append_chunk(bytes, "IDAT", scratch.stream.data() + at,
                     std::min(max_idat_length, stream_size - at));
    }
    append_chunk(bytes, "IEND", nullptr, 0);
    return bytes;
}

// Rows of `row_bytes` bytes from `source`, each as the Up filter gives it:
// the filter type, then each byte minus the same byte of the row above
// (nothing is subtracted on the first row), modulo 256.
void filter_rows_up(int rows, std::size_t row_bytes, const png_row_source& source,
                    png_scratch& scratch) {
    const std::size_t filtered_bytes = 1 + row_bytes;
    scratch.rows.resize(filtered_bytes * static_cast<std::size_t>(rows));
    for (auto& pixels : scratch.pixels) {
        pixels.resize(row_bytes);
    }
    std::uint8_t* row = scratch.pixels[0].data();
    std::uint8_t* above = scratch.pixels[1].data();
    for (int y = 0; y < rows; ++y) {
        source(y, row);
        std::uint8_t* __restrict out =
            scratch.rows.data() + filtered_bytes * static_cast<std::size_t>(y);
        out[0] = up_filter;
        ++out;
        if (y == 0) {
            std::copy(row, row + row_bytes, out);
        } else {
            for (std::size_t i = 0; i < row_bytes; ++i) {
                out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            }
        }
        std::swap(row, above);
    }
}

} // namespace

std::vector<std::uint8_t> encode_png(int rows, int cols, int channels, const png_row_source& source,
                                     png_scratch& scratch) {
    assert(rows > 0 && cols > 0 && (channels == 1 || channels == 3));
    const bool grey = channels == 1;
    filter_rows_up(rows, static_cast<std::size_t>(channels) * static_cast<std::size_t>(cols),
                   source, scratch);
    return png_of_filtered_rows(rows, cols, grey ? grey_colour_type : rgb_colour_type, scratch);
}
