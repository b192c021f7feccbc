#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How levels are shown: grey images hold the levels themselves; every other
// map colours each level as OpenCV's applyColorMap does with the map of that
// name.
enum class colour_map { jet, gray, viridis, magma, inferno, plasma, cividis, turbo };

// Red, green, blue of each 8-bit level, the order PNG stores them in, and
// a fourth byte, 0, that makes each colour one 4-byte store.
using colour_table = std::array<std::array<std::uint8_t, 4>, 256>;

// The table of any map but gray, which has none.
const colour_table& colours_of(colour_map map);

// Red, green, blue of a colour.
using rgb_colour = std::array<std::uint8_t, 3>;

// The colours a bar showing `map` passes through evenly, from level 0 to
// level 255: black and white for gray, else each level's colour (256).
std::vector<rgb_colour> colour_bar_stops(colour_map map);

// The map of a name as the command line gives it ("grey" is gray too);
// nothing for an unknown name.
std::optional<colour_map> colour_map_named(const std::string& name);

// The name the command line gives `map` first ("gray", not "grey").
const char* colour_map_name(colour_map map);

// The names of every map, comma separated, jet first.
std::string colour_map_names();
