#pragma once

#include <cstddef>
#include <cstdint>

// Writes to `out` the `row_bytes` bytes of `row` as the PNG Paeth filter
// gives them: each byte minus the one of its left, upper and upper-left
// neighbours (`pixel_bytes` back in `row`, the same place in `above`,
// `pixel_bytes` back in `above`; 0 outside the image) nearest to left +
// upper - upper-left, modulo 256. For the first row, `above` holds zeros.
// The vector kernel, where the processor has AVX2, gives the same bytes.
void paeth_filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
                      std::size_t pixel_bytes, std::uint8_t* out);

// The same with the portable kernel alone, whatever the processor.
void paeth_filter_row_portably(const std::uint8_t* row, const std::uint8_t* above,
                               std::size_t row_bytes, std::size_t pixel_bytes, std::uint8_t* out);
