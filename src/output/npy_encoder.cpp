#include "npy_encoder.hpp"

#include <cstring>
#include <string>

std::vector<std::uint8_t> encode_npy(const matrix<float>& values) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                         std::to_string(values.rows) + ", " + std::to_string(values.cols) + "), }";
    // Magic, version, header length, then the header padded with spaces to
    // a line break that ends on a multiple of 64 bytes, so the data is
    // aligned for whoever maps the file.
    const std::size_t preamble = 10;
    const std::size_t unpadded = preamble + header.size() + 1;
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    const auto header_size = static_cast<std::uint16_t>(header.size());

    const std::size_t count =
        static_cast<std::size_t>(values.rows) * static_cast<std::size_t>(values.cols);
    const std::size_t data_start = preamble + header.size();
    std::vector<std::uint8_t> bytes(data_start + 4 * count);
    std::memcpy(bytes.data(), "\x93NUMPY\x01\x00", 8);
    bytes[8] = static_cast<std::uint8_t>(header_size & 0xff);
    bytes[9] = static_cast<std::uint8_t>(header_size >> 8);
    std::memcpy(bytes.data() + preamble, header.data(), header.size());
    std::uint8_t* out = bytes.data() + data_start;
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values.values[i], sizeof bits);
        out[0] = static_cast<std::uint8_t>(bits);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits >> 16);
        out[3] = static_cast<std::uint8_t>(bits >> 24);
    }
    return bytes;
}
