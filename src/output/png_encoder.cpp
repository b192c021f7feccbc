#include "png_encoder.hpp"

#include "paeth_filter.hpp"

#include <isa-l/crc.h>

#include <algorithm>
#include <cassert>

namespace {

// Pictures stretched from 129 frequency rows change little from one row to
// the next, and along a row little more: the Paeth filter, which predicts
// each byte from its left, upper and upper-left neighbours, leaves smaller
// differences than the Up filter (a tenth fewer bits of entropy on default
// pictures, more at larger sizes), enough to code them as literals with few
// matches; it is vectorised, all of its neighbours being known.
constexpr std::uint8_t paeth_filter = 4;
constexpr std::uint8_t grey_colour_type = 0;
constexpr std::uint8_t rgb_colour_type = 2;
// Chunks stay far below the format's 2^31 - 1 limit on a chunk's length.
constexpr std::size_t max_idat_length = std::size_t{1} << 20;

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

// The PNG file around rows already filtered in scratch.rows.
std::vector<std::uint8_t> png_of_filtered_rows(int rows, int cols, int channels,
                                               png_scratch& scratch, zlib_writer write_zlib) {
    const std::size_t row_length =
        1 + static_cast<std::size_t>(cols) * static_cast<std::size_t>(channels);
    const std::size_t stream_size =
        write_zlib(scratch.rows.data(), scratch.rows.size(), row_length,
                   static_cast<std::size_t>(channels), scratch.stream, scratch);
    const std::uint8_t colour_type = channels == 1 ? grey_colour_type : rgb_colour_type;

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

// Rows of `row_bytes` bytes from `source`, each as the method's filter
// gives it, after its filter type.
void filter_rows(int rows, std::size_t row_bytes, std::size_t pixel_bytes,
                 const png_row_source& source, const png_method& method, png_scratch& scratch) {
    const std::size_t filtered_bytes = 1 + row_bytes;
    scratch.rows.resize(filtered_bytes * static_cast<std::size_t>(rows));
    for (auto& pixels : scratch.pixels) {
        pixels.resize(row_bytes);
    }
    std::uint8_t* row = scratch.pixels[0].data();
    std::uint8_t* above = scratch.pixels[1].data();
    std::fill(above, above + row_bytes, std::uint8_t{0}); // nothing above the first row
    for (int y = 0; y < rows; ++y) {
        source(y, row);
        std::uint8_t* out = scratch.rows.data() + filtered_bytes * static_cast<std::size_t>(y);
        out[0] = method.filter_type;
        method.filter_row(row, above, row_bytes, pixel_bytes, out + 1);
        std::swap(row, above);
    }
}

} // namespace

png_method picture_png_method() {
    const zlib_writer write_zlib = [](const std::uint8_t* data, std::size_t size,
                                      std::size_t row_length, std::size_t pixel_bytes,
                                      unfilled_vector<std::uint8_t>& stream, png_scratch& scratch) {
        return picture_zlib(data, size, row_length, pixel_bytes, stream, scratch.deflate);
    };
    return {paeth_filter, paeth_filter_row, write_zlib};
}

std::vector<std::uint8_t> encode_png(int rows, int cols, int channels, const png_row_source& source,
                                     png_scratch& scratch, const png_method& method) {
    assert(rows > 0 && cols > 0 && (channels == 1 || channels == 3));
    filter_rows(rows, static_cast<std::size_t>(channels) * static_cast<std::size_t>(cols),
                static_cast<std::size_t>(channels), source, method, scratch);
    return png_of_filtered_rows(rows, cols, channels, scratch, method.write_zlib);
}
