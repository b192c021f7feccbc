// Arbitrary bytes as an image to encode: its size, grey or colour, and
// pixels from uniform noise to one constant (runs, rows repeated, small
// differences between), encoded as the program encodes pictures and decoded
// by libpng, which must give back every pixel.

#include "png_encoder.hpp"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Reads the input's bytes in turn, then zeros.
struct input_bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint32_t next() { return at < size ? data[at++] : 0u; }
};

// The pixels the input describes: a few header bytes choose the size and the
// kind of content; the rest, repeated, seeds the pixels.
struct fuzz_image {
    int rows = 1;
    int cols = 1;
    int channels = 1;
    std::vector<std::uint8_t> bytes;
};

fuzz_image image_of(const std::uint8_t* data, std::size_t size) {
    input_bytes in{data, size};
    fuzz_image image;
    const std::uint32_t shape = in.next();
    image.channels = (shape & 1) != 0 ? 3 : 1;
    // Mostly small; now and then rows longer than a match may reach back.
    const bool wide = (shape & 0x0e) == 0x0e;
    image.cols =
        1 + static_cast<int>(wide ? 10000 + in.next() * 40 : (in.next() << 8 | in.next()) % 400);
    image.rows = 1 + static_cast<int>(wide ? in.next() % 4 : in.next() % 200);
    // How much of each byte is noise (0: constant), how often a run or a
    // repeated row starts.
    const std::uint32_t noise_bits = in.next() % 9;
    const std::uint32_t run_chance = in.next();
    const std::uint32_t repeat_chance = in.next();
    std::uint32_t state = 0x9e3779b9u ^ in.next() ^ in.next() << 8;
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const std::size_t row_bytes = static_cast<std::size_t>(image.cols) * image.channels;
    image.bytes.resize(row_bytes * static_cast<std::size_t>(image.rows));
    const std::uint8_t base = static_cast<std::uint8_t>(in.next());
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* row = image.bytes.data() + row_bytes * static_cast<std::size_t>(y);
        if (y > 0 && (random() & 0xff) < repeat_chance) {
            std::copy(row - row_bytes, row, row);
            continue;
        }
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const bool run =
                i >= static_cast<std::size_t>(image.channels) && (random() & 0xff) < run_chance;
            const std::uint32_t noise = noise_bits == 0 ? 0 : random() & ((1u << noise_bits) - 1);
            row[i] = run ? row[i - static_cast<std::size_t>(image.channels)]
                         : static_cast<std::uint8_t>(base + noise + (in.next() & 3));
        }
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_image image = image_of(data, size);
    static png_scratch scratch; // kept from input to input, as a worker keeps it
    const std::size_t row_bytes = static_cast<std::size_t>(image.cols) * image.channels;
    const auto source = [&](int y, std::uint8_t* out) {
        std::copy_n(image.bytes.data() + row_bytes * static_cast<std::size_t>(y), row_bytes, out);
    };
    const std::vector<std::uint8_t> bytes =
        encode_png(image.rows, image.cols, image.channels, source, scratch);

    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&decoded, bytes.data(), bytes.size())) {
        __builtin_trap();
    }
    decoded.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    if (decoded.width != static_cast<png_uint_32>(image.cols) ||
        decoded.height != static_cast<png_uint_32>(image.rows)) {
        __builtin_trap();
    }
    std::vector<std::uint8_t> pixels(image.bytes.size());
    if (!png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr) ||
        pixels != image.bytes) {
        __builtin_trap();
    }
    return 0;
}
