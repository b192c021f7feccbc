#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A repeat of earlier bytes: `length` bytes from `at` (counted from the
// start of the block being scanned) equal those `distance` bytes before.
struct picture_match {
    std::uint32_t at;
    std::uint16_t length;
    std::uint16_t distance;
};

// Matches shorter than this cost more in the codes our pictures get than
// the literals they stand for: measured on default, grey and legend
// pictures at sizes 128 to 2000.
constexpr std::size_t min_picture_match = 16;
constexpr std::size_t max_picture_match = 258;

// Scans bytes [from, to) of `data` (whose bytes before `from` are history,
// `from` at least `near`), left to right: a match starts at the first
// position p with p + min_picture_match <= to where the next
// min_picture_match bytes equal those `near` or `far` bytes before (`far`
// at least `near`, at most p); it is as long as the bytes go on equal, at
// most max_picture_match and up to `to`, the longer of the two, `near` if
// they are as long; the scan goes on after it. Appends the matches, their
// `at` counted from `block_start`, to `found`. The vector kernels, where
// the processor has them, find the same matches as the portable one.
void scan_picture_matches(const std::uint8_t* data, std::size_t block_start, std::size_t from,
                          std::size_t to, std::size_t near, std::size_t far,
                          std::vector<picture_match>& found);

// The same scan with the portable kernel alone, whatever the processor.
void scan_picture_matches_portably(const std::uint8_t* data, std::size_t block_start,
                                   std::size_t from, std::size_t to, std::size_t near,
                                   std::size_t far, std::vector<picture_match>& found);
