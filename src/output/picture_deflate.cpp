#include "picture_deflate.hpp"

#include "huffman_code.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

// The trade-off: each block's Huffman code is made from what was counted
// in that block, so the picture's bytes are read twice (once to find
// matches and count, once to write the codes) while they are still in the
// cache, in blocks of block_bytes; in exchange the codes fit the block as
// closely as a Huffman code can. Literal codes are held to 12 bits, so that
// four of them always fit the bit buffer at once.

namespace {

constexpr std::size_t block_bytes = std::size_t{1} << 16;
constexpr int literal_length_limit = 12;
constexpr int distance_limit = 15;
constexpr int code_length_limit = 7;
constexpr int end_of_block = 256;
constexpr int litlen_symbols = 286;
constexpr int distance_symbols = 30;
constexpr int code_length_symbols = 19;
constexpr std::size_t max_distance = 32768;
constexpr std::size_t max_stored = 65535;

// RFC 1951, 3.2.5: where each length and distance code begins, and its
// extra bits.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code length code's lengths are sent.
constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length code (0 for 257) of each match length from 0 to 258.
constexpr std::array<std::uint8_t, 259> make_length_codes() {
    std::array<std::uint8_t, 259> codes{};
    for (std::size_t length = 3; length <= 258; ++length) {
        std::uint8_t code = 0;
        while (code + 1 < 29 && length_base[code + 1u] <= length) {
            ++code;
        }
        codes[length] = code;
    }
    return codes;
}
constexpr std::array<std::uint8_t, 259> length_code = make_length_codes();

int distance_code(std::size_t distance) {
    int code = 0;
    while (code + 1 < distance_symbols &&
           distance_base[static_cast<std::size_t>(code + 1)] <= distance) {
        ++code;
    }
    return code;
}

// Bits written least significant first into whole bytes; `out` has room
// for eight bytes beyond what is written.
struct bit_writer {
    std::uint8_t* out;
    std::uint64_t bits = 0;
    unsigned bit_num = 0;

    // At most 56 bits held after this and the puts before a flush.
    void put(std::uint64_t value, unsigned count) {
        bits |= value << bit_num;
        bit_num += count;
    }
    void flush() {
        std::memcpy(out, &bits, sizeof bits);
        out += bit_num >> 3;
        bits >>= bit_num & ~7u;
        bit_num &= 7u;
    }
    void put_now(std::uint64_t value, unsigned count) {
        put(value, count);
        flush();
    }
    void to_byte() { put_now(0, (8 - bit_num % 8) % 8); }
};

// A code: each symbol's reversed code and its length in bits.
struct prefix_code {
    std::array<std::uint16_t, litlen_symbols> codes{};
    std::array<std::uint8_t, litlen_symbols> lengths{};
};

void make_code(std::uint32_t* counts, int symbol_num, int limit, prefix_code& code) {
    // A complete code needs two symbols at least; unused ones cost nothing.
    int used = 0;
    for (int s = 0; s < symbol_num; ++s) {
        used += counts[s] > 0 ? 1 : 0;
    }
    for (int s = 0; used < 2; ++s) {
        if (counts[s] == 0) {
            counts[s] = 1;
            ++used;
        }
    }
    huffman_lengths(counts, symbol_num, limit, code.lengths.data());
    canonical_codes(code.lengths.data(), symbol_num, code.codes.data());
}

// The lengths of both codes as the code length alphabet sends them: symbol
// and extra bits of each item.
struct length_items {
    std::array<std::uint8_t, litlen_symbols + distance_symbols> symbol{};
    std::array<std::uint8_t, litlen_symbols + distance_symbols> extra{};
    int num = 0;
    void add(int s, int e) {
        symbol[static_cast<std::size_t>(num)] = static_cast<std::uint8_t>(s);
        extra[static_cast<std::size_t>(num++)] = static_cast<std::uint8_t>(e);
    }
};

length_items run_length_coded(const std::uint8_t* lengths, int n) {
    length_items items;
    for (int i = 0; i < n;) {
        const std::uint8_t l = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == l) {
            ++run;
        }
        i += run;
        if (l == 0) {
            for (; run >= 11; run -= std::min(run, 138)) {
                items.add(18, std::min(run, 138) - 11);
            }
            if (run >= 3) {
                items.add(17, run - 3);
                run = 0;
            }
        } else {
            items.add(l, 0);
            for (--run; run >= 3; run -= std::min(run, 6)) {
                items.add(16, std::min(run, 6) - 3);
            }
        }
        for (; run > 0; --run) {
            items.add(l, 0);
        }
    }
    return items;
}

constexpr unsigned item_extra_bits(int symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// A block's codes and the header that sends them.
struct block_codes {
    prefix_code litlen;
    prefix_code distance;
    prefix_code code_length;
    length_items items;
    int litlen_num = litlen_symbols;
    int distance_num = distance_symbols;
    int code_length_num = 4;
    std::uint64_t bits = 0; // the whole block's, header included
};

void count_header(block_codes& c) {
    std::array<std::uint8_t, litlen_symbols + distance_symbols> all{};
    while (c.litlen_num > 257 &&
           c.litlen.lengths[static_cast<std::size_t>(c.litlen_num - 1)] == 0) {
        --c.litlen_num;
    }
    while (c.distance_num > 1 &&
           c.distance.lengths[static_cast<std::size_t>(c.distance_num - 1)] == 0) {
        --c.distance_num;
    }
    std::copy_n(c.litlen.lengths.begin(), c.litlen_num, all.begin());
    std::copy_n(c.distance.lengths.begin(), c.distance_num, all.begin() + c.litlen_num);
    c.items = run_length_coded(all.data(), c.litlen_num + c.distance_num);
    std::array<std::uint32_t, code_length_symbols> counts{};
    for (int i = 0; i < c.items.num; ++i) {
        ++counts[c.items.symbol[static_cast<std::size_t>(i)]];
    }
    make_code(counts.data(), code_length_symbols, code_length_limit, c.code_length);
    c.code_length_num = code_length_symbols;
    while (
        c.code_length_num > 4 &&
        c.code_length.lengths[code_length_order[static_cast<std::size_t>(c.code_length_num - 1)]] ==
            0) {
        --c.code_length_num;
    }
    c.bits += 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(c.code_length_num);
    for (int i = 0; i < c.items.num; ++i) {
        const int s = c.items.symbol[static_cast<std::size_t>(i)];
        c.bits += c.code_length.lengths[static_cast<std::size_t>(s)] + item_extra_bits(s);
    }
}

block_codes codes_for(const std::uint32_t* literal_counts,
                      const std::vector<picture_match>& matches, std::size_t near,
                      std::size_t far) {
    block_codes c;
    std::array<std::uint32_t, litlen_symbols> litlen{};
    std::array<std::uint32_t, distance_symbols> distance{};
    std::copy_n(literal_counts, 256, litlen.begin());
    litlen[end_of_block] = 1;
    std::uint32_t near_num = 0;
    for (const picture_match& m : matches) {
        ++litlen[257u + length_code[m.length]];
        near_num += m.distance == near ? 1 : 0;
    }
    distance[static_cast<std::size_t>(distance_code(near))] += near_num;
    distance[static_cast<std::size_t>(distance_code(far))] +=
        static_cast<std::uint32_t>(matches.size()) - near_num;
    for (int s = 0; s < distance_symbols; ++s) {
        c.bits += std::uint64_t{distance[static_cast<std::size_t>(s)]} *
                  distance_extra[static_cast<std::size_t>(s)];
    }
    for (int s = 0; s < 29; ++s) {
        c.bits += std::uint64_t{litlen[static_cast<std::size_t>(257 + s)]} *
                  length_extra[static_cast<std::size_t>(s)];
    }
    make_code(litlen.data(), litlen_symbols, literal_length_limit, c.litlen);
    make_code(distance.data(), distance_symbols, distance_limit, c.distance);
    for (int s = 0; s < litlen_symbols; ++s) {
        c.bits += std::uint64_t{litlen[static_cast<std::size_t>(s)]} *
                  c.litlen.lengths[static_cast<std::size_t>(s)];
    }
    for (int s = 0; s < distance_symbols; ++s) {
        c.bits += std::uint64_t{distance[static_cast<std::size_t>(s)]} *
                  c.distance.lengths[static_cast<std::size_t>(s)];
    }
    count_header(c);
    return c;
}

void write_header(const block_codes& c, bool last, bit_writer& w) {
    w.put_now(last ? 1u : 0u, 1);
    w.put_now(2, 2);
    w.put_now(static_cast<unsigned>(c.litlen_num - 257), 5);
    w.put_now(static_cast<unsigned>(c.distance_num - 1), 5);
    w.put_now(static_cast<unsigned>(c.code_length_num - 4), 4);
    for (int i = 0; i < c.code_length_num; ++i) {
        w.put_now(c.code_length.lengths[code_length_order[static_cast<std::size_t>(i)]], 3);
    }
    for (int i = 0; i < c.items.num; ++i) {
        const int s = c.items.symbol[static_cast<std::size_t>(i)];
        w.put_now(c.code_length.codes[static_cast<std::size_t>(s)],
                  c.code_length.lengths[static_cast<std::size_t>(s)]);
        w.put_now(c.items.extra[static_cast<std::size_t>(i)], item_extra_bits(s));
    }
}

// Literal or match codes with their extra bits, ready to put: value and
// bit count.
struct ready_code {
    std::uint32_t value;
    std::uint32_t bits;
};

// Inlined into its one caller, so that the writer's state stays in
// registers. `zero_word_bits`, where not 0, is what eight zero bytes take:
// their code is then all zero bits, so eight of them only move the writer
// on (most of a quiet stretch's differences are zeros).
inline __attribute__((always_inline)) void write_literals(const std::uint8_t* from,
                                                          const std::uint8_t* to,
                                                          const ready_code* literal,
                                                          unsigned zero_word_bits, bit_writer& w) {
    for (; to - from >= 8; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, from, sizeof word);
        if (word == 0 && zero_word_bits != 0) {
            w.bit_num += zero_word_bits;
            w.flush();
            continue;
        }
        for (int half = 0; half < 8; half += 4) {
            for (int k = half; k < half + 4; ++k) {
                const ready_code& c = literal[from[k]];
                w.put(c.value, c.bits);
            }
            w.flush();
        }
    }
    for (; to - from >= 4; from += 4) {
        for (int k = 0; k < 4; ++k) {
            const ready_code& c = literal[from[k]];
            w.put(c.value, c.bits);
        }
        w.flush();
    }
    for (; from < to; ++from) {
        w.put(literal[*from].value, literal[*from].bits);
    }
    w.flush();
}

ready_code distance_ready(const block_codes& c, std::size_t distance) {
    const auto code = static_cast<std::size_t>(distance_code(distance));
    const unsigned length = c.distance.lengths[code];
    return {static_cast<std::uint32_t>(c.distance.codes[code] | (distance - distance_base[code])
                                                                    << length),
            length + distance_extra[code]};
}

void write_symbols(const std::uint8_t* block, std::size_t size, const block_codes& c,
                   const std::vector<picture_match>& matches, std::size_t near, std::size_t far,
                   bit_writer& w) {
    std::array<ready_code, 256> literal{};
    for (std::size_t s = 0; s < 256; ++s) {
        literal[s] = {c.litlen.codes[s], c.litlen.lengths[s]};
    }
    std::array<ready_code, 259> length{};
    for (std::size_t l = 3; l <= 258; ++l) {
        const std::size_t code = length_code[l];
        const unsigned bits = c.litlen.lengths[257 + code];
        length[l] = {static_cast<std::uint32_t>(c.litlen.codes[257 + code] | (l - length_base[code])
                                                                                 << bits),
                     bits + length_extra[code]};
    }
    const ready_code near_code = distance_ready(c, near);
    const ready_code far_code = distance_ready(c, far);
    // Eight zeros at once where they fit the bit buffer with a flush's
    // leftover: 8 x 4 + 7 bits.
    const bool zero_is_zero_bits = c.litlen.codes[0] == 0 && c.litlen.lengths[0] <= 4;
    const unsigned zero_word_bits = zero_is_zero_bits ? 8u * c.litlen.lengths[0] : 0u;
    bit_writer local = w;
    std::size_t at = 0;
    for (const picture_match& m : matches) {
        write_literals(block + at, block + m.at, literal.data(), zero_word_bits, local);
        local.put(length[m.length].value, length[m.length].bits);
        const ready_code& d = m.distance == near ? near_code : far_code;
        local.put_now(d.value, d.bits);
        at = m.at + std::size_t{m.length};
    }
    write_literals(block + at, block + size, literal.data(), zero_word_bits, local);
    local.put_now(c.litlen.codes[end_of_block], c.litlen.lengths[end_of_block]);
    w = local;
}

std::uint64_t stored_bits(std::size_t size) {
    const std::size_t pieces = (size + max_stored - 1) / max_stored;
    return 8 * (std::uint64_t{size} + 5 * pieces + 1);
}

void write_stored(const std::uint8_t* block, std::size_t size, bool last, bit_writer& w) {
    for (std::size_t at = 0; at < size; at += max_stored) {
        const std::size_t piece = std::min(max_stored, size - at);
        w.put_now(last && at + piece == size ? 1u : 0u, 3);
        w.to_byte();
        w.put_now(piece | (piece ^ 0xffffu) << 16, 32);
        std::memcpy(w.out, block + at, piece);
        w.out += piece;
    }
}

using scan_function = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                               std::size_t, std::size_t, std::vector<picture_match>&);

// The matches of block [from, to) of `data`.
void scan_block(const std::uint8_t* data, std::size_t from, std::size_t to, std::size_t near,
                std::size_t far, scan_function scan, std::vector<picture_match>& matches) {
    // No byte lies `near` before the first; none a row back before the
    // second row.
    const std::size_t at = std::max(from, std::min(near, to));
    const std::size_t first_row_end = std::min(std::max(far, at), to);
    if (at < first_row_end) {
        scan(data, from, at, first_row_end, near, near, matches);
    }
    if (std::max(at, first_row_end) < to) {
        scan(data, from, std::max(at, first_row_end), to, near, far, matches);
    }
}

// How often each byte of [from, to) occurs, less the bytes of `matches`,
// taken to repeat their first byte (as most do: runs of the same
// difference); a byte that occurs keeps a count of one at least, so that
// it has a code. Counts in eight tables, so that runs of the same byte do
// not wait on one counter.
void count_literals(const std::uint8_t* data, std::size_t from, std::size_t to,
                    const std::vector<picture_match>& matches, std::uint32_t* counts) {
    std::array<std::array<std::uint32_t, 256>, 8> part{};
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (word == 0) {
            part[0][0] += 8;
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            ++part[k][(word >> (8 * k)) & 0xff];
        }
    }
    for (; i < to; ++i) {
        ++part[0][data[i]];
    }
    std::array<std::uint32_t, 256> all{};
    for (std::size_t b = 0; b < 256; ++b) {
        for (const auto& p : part) {
            all[b] += p[b];
        }
    }
    std::copy(all.begin(), all.end(), counts);
    for (const picture_match& m : matches) {
        std::uint32_t& c = counts[data[from + m.at]];
        c -= std::min<std::uint32_t>(c, m.length);
    }
    for (std::size_t b = 0; b < 256; ++b) {
        counts[b] = std::max<std::uint32_t>(counts[b], all[b] > 0 ? 1 : 0);
    }
}

std::size_t zlib_with(scan_function scan, const std::uint8_t* data, std::size_t size,
                      std::size_t row_length, std::size_t pixel_bytes,
                      unfilled_vector<std::uint8_t>& stream, picture_deflate_scratch& scratch) {
    const std::size_t near = pixel_bytes;
    const std::size_t far = row_length <= max_distance ? row_length : near;
    const std::size_t block_num = size / block_bytes + 1;
    // Each block is stored where its codes would be longer.
    stream.resize(2 + stored_bits(size) / 8 + 16 * block_num + 4 + 8);
    stream[0] = 0x78; // DEFLATE with a 32 KiB window
    stream[1] = 0x01; // the check bits, for the fastest level
    bit_writer w{stream.data() + 2};
    for (std::size_t from = 0; from < size || from == 0; from += block_bytes) {
        const std::size_t to = std::min(size, from + block_bytes);
        const bool last = to == size;
        std::array<std::uint32_t, 256> literal_counts{};
        scratch.matches.clear();
        scan_block(data, from, to, near, far, scan, scratch.matches);
        count_literals(data, from, to, scratch.matches, literal_counts.data());
        const block_codes codes = codes_for(literal_counts.data(), scratch.matches, near, far);
        if (codes.bits >= stored_bits(to - from)) {
            write_stored(data + from, to - from, last, w);
        } else {
            write_header(codes, last, w);
            write_symbols(data + from, to - from, codes, scratch.matches, near, far, w);
        }
        if (last) {
            break;
        }
    }
    w.to_byte();
    const std::uint32_t adler = isal_adler32(1, data, size);
    const std::uint8_t check[4] = {
        static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    std::memcpy(w.out, check, 4);
    return static_cast<std::size_t>(w.out + 4 - stream.data());
}

} // namespace

std::size_t picture_zlib(const std::uint8_t* data, std::size_t size, std::size_t row_length,
                         std::size_t pixel_bytes, unfilled_vector<std::uint8_t>& stream,
                         picture_deflate_scratch& scratch) {
    return zlib_with(scan_picture_matches, data, size, row_length, pixel_bytes, stream, scratch);
}

std::size_t picture_zlib_portably(const std::uint8_t* data, std::size_t size,
                                  std::size_t row_length, std::size_t pixel_bytes,
                                  unfilled_vector<std::uint8_t>& stream,
                                  picture_deflate_scratch& scratch) {
    return zlib_with(scan_picture_matches_portably, data, size, row_length, pixel_bytes, stream,
                     scratch);
}
