#pragma once

#include <array>
#include <cstdint>

// The jet colour of each 8-bit level, blue, green, red, from dark blue
// (level 0) to dark red (255): the colours of OpenCV's COLORMAP_JET, which
// the pictures have always had; a test holds the table to applyColorMap.
// A fourth byte, 0, makes each colour one 4-byte store.
extern const std::array<std::array<std::uint8_t, 4>, 256> jet_colours;
