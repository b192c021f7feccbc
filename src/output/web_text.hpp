#pragma once

#include <array>
#include <cstdint>
#include <string>

// How any name reaches a web page: as escaped text or as a percent-encoded
// link, never as markup, script or a link of another shape.

// `text` with &, <, >, " and ' as character references, for text and
// attribute values alike.
std::string html_escaped(const std::string& text);

// `path` ('/'-separated) as a URL path: every byte of each segment but
// A-Z a-z 0-9 - . _ ~ as %XX, the separators kept.
std::string url_path(const std::string& path);

// A colour of red, green and blue bytes as CSS writes it: "#rrggbb", lower
// case.
std::string hex_colour(const std::array<std::uint8_t, 3>& rgb);
