#pragma once

#include <cstdint>

// Code lengths of a prefix code for `symbol_num` symbols (at most 288) of
// which `counts` gives how often each occurs, none longer than `max_length`
// (at most 15, with 2^max_length at least the number of symbols counted):
// written to `lengths`, 0 for a symbol never counted. The code is complete
// (the lengths fill the code space exactly, as strict decoders require)
// whenever at least two symbols are counted; callers make sure of that.
// Ties are broken by symbol number, so the same counts always give the same
// lengths.
void huffman_lengths(const std::uint32_t* counts, int symbol_num, int max_length,
                     std::uint8_t* lengths);

// The canonical codes of `lengths` (RFC 1951, 3.2.2), bit-reversed so that
// they can be written least significant bit first: written to `codes`.
void canonical_codes(const std::uint8_t* lengths, int symbol_num, std::uint16_t* codes);
