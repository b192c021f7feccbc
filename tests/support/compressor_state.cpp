#include "compressor_state.hpp"

#include <array>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The value every placed state's address hashes to, in the 17 bits the
// largest level-1 hash table uses; smaller tables use its low bits.
constexpr std::uint32_t placed_hash = 0x1d5a7;
constexpr std::uint32_t hash_bits_used = 0x1ffff;
// Candidate addresses are 64 KiB apart from here on (shifted left by 16),
// far from where the system puts the heap, the stack and libraries. Both
// ends are multiples of 0x10000.
constexpr std::uintptr_t first_candidate = std::uintptr_t{0x30000000};
constexpr std::uintptr_t last_candidate = std::uintptr_t{0x50000000};
constexpr int max_attempts = 256;

// CRC-32C of the four bytes of `value`, from 0 and without the final
// inversion: what the crc32 instruction ISA-L hashes with computes.
std::uint32_t crc32c_of(std::uint32_t value) {
    std::uint32_t crc = 0;
    for (int byte = 0; byte < 4; ++byte) {
        crc ^= (value >> (8 * byte)) & 0xffu;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0x82f63b78u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

} // namespace

std::uint32_t state_address_hash(std::uintptr_t address) {
    return crc32c_of(static_cast<std::uint32_t>(address >> 16));
}

std::shared_ptr<void> placed_compressor_state(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = (bytes + page - 1) / page * page;
    // About one candidate in 2^17 hashes to placed_hash: hashed one by one,
    // bit by bit, finding it took milliseconds, much of what a one-image
    // process costs. The hash starts from 0 and is not inverted, so it is
    // linear: that of upper | byte1 << 8 | byte0 is the xor of the three
    // parts' hashes, and the 65536 candidates under one upper part are two
    // table look-ups each, tried in the same rising order.
    std::array<std::uint32_t, 256> low_byte{};
    std::array<std::uint32_t, 256> second_byte{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        low_byte[b] = crc32c_of(b) & hash_bits_used;
        second_byte[b] = crc32c_of(b << 8) & hash_bits_used;
    }
    int attempts = 0;
    for (std::uintptr_t upper = first_candidate; upper < last_candidate && attempts < max_attempts;
         upper += 0x10000) {
        const std::uint32_t wanted_low =
            (placed_hash ^ crc32c_of(static_cast<std::uint32_t>(upper))) & hash_bits_used;
        for (std::uint32_t b1 = 0; b1 < 256 && attempts < max_attempts; ++b1) {
            for (std::uint32_t b0 = 0; b0 < 256 && attempts < max_attempts; ++b0) {
                if ((second_byte[b1] ^ low_byte[b0]) != wanted_low) {
                    continue;
                }
                ++attempts;
                const std::uintptr_t high = upper | b1 << 8 | b0;
                void* const wanted = reinterpret_cast<void*>(high << 16);
                // Another worker's state, or anything else, may already be
                // there.
                void* const got = ::mmap(wanted, size, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
                if (got == wanted) {
                    return std::shared_ptr<void>(got, [size](void* at) { ::munmap(at, size); });
                }
                if (got != MAP_FAILED) { // a kernel that took the address as a hint only
                    ::munmap(got, size);
                }
            }
        }
    }
    void* const memory = ::operator new(bytes);
    return std::shared_ptr<void>(memory, [](void* at) { ::operator delete(at); });
}
