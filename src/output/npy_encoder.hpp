#pragma once

#include "matrix.hpp"

#include <cstdint>
#include <vector>

// The bytes of a NumPy .npy file (format version 1.0) holding `values`:
// little-endian 32-bit floats ('<f4'), C order, shape (rows, cols).
std::vector<std::uint8_t> encode_npy(const matrix<float>& values);
