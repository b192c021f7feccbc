/*
 * Supplies a PNG method that takes the difference of each row from the one above and packs the
 * result into a zlib stream with ISA-L. general_zlib keeps the compressor's state and working
 * memory in the caller's png_scratch: the first call allocates them and later calls start a new
 * stream in the same place. One scratch can therefore serve one compression at a time.
 */
#include "general_deflate.hpp"

#include "compressor_state.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

constexpr int deflate_level = 1;
// The compressor counts in 32 bits; larger images are fed to it in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

struct general_state {
    unfilled_vector<std::uint8_t> memory;
    std::shared_ptr<void> stream_state; // placed_compressor_state's
};

// Each byte minus the same byte of the row above, modulo 256.
void filter_row_up(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
                   std::size_t, std::uint8_t* out) {
    for (std::size_t i = 0; i < row_bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
}

std::size_t general_zlib(const std::uint8_t* data, std::size_t size, std::size_t, std::size_t,
                         unfilled_vector<std::uint8_t>& stream, png_scratch& scratch) {
    if (!scratch.other_writer_state) {
        auto state = std::make_shared<general_state>();
        state->stream_state = placed_compressor_state(sizeof(isal_zstream));
        scratch.other_writer_state = state;
    }
    // other_writer_state has no type of its own, so a scratch must not come here holding another
    // writer's object.
    auto& state = *static_cast<general_state*>(scratch.other_writer_state.get());
    state.memory.resize(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream& z = *new (state.stream_state.get()) isal_zstream{};
    isal_deflate_init(&z);
    z.gzip_flag = IGZIP_ZLIB;
    z.level = deflate_level;
    z.level_buf = state.memory.data();
    z.level_buf_size = static_cast<std::uint32_t>(state.memory.size());
    // Incompressible input grows by the headers of stored blocks at most.
    stream.resize(size + size / 1024 + 1024 + ISAL_DEF_MAX_HDR_SIZE);
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    while (z.internal_state.state != ZSTATE_END) {
        if (z.avail_in == 0 && in_at < size) {
            const std::size_t piece = std::min(max_piece, size - in_at);
            z.next_in = const_cast<std::uint8_t*>(data + in_at);
            z.avail_in = static_cast<std::uint32_t>(piece);
            in_at += piece;
        }
        // Set once the last piece is handed over, which for empty input is the first pass; without
        // it the stream would not be finished.
        z.end_of_stream = in_at == size ? 1 : 0;
        const std::size_t room = std::min(max_piece, stream.size() - out_at);
        z.next_out = stream.data() + out_at;
        z.avail_out = static_cast<std::uint32_t>(room);
        // With no room left the loop could not advance, so that counts as failure too.
        if (room == 0 || isal_deflate(&z) != COMP_OK) {
            throw std::runtime_error("PNG encoding failed");
        }
        out_at += room - z.avail_out;
    }
    // The stream keeps its larger, worst-case size; only this many bytes are output.
    return out_at;
}

} // namespace

png_method general_png_method() {
    constexpr std::uint8_t up_filter = 2;
    return {up_filter, filter_row_up, general_zlib};
}
