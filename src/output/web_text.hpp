#pragma once

#include <array>
#include <cstdint>
#include <string>

// How any name reaches a web page: as escaped text or as a percent-encoded
// link, never as markup, script or a link of another shape.

// `text` with &, <, >, " and ' as character references, for text and
// attribute values alike, always valid HTML: each ill-formed part of text
// that is not UTF-8, and each character no page may hold (a control other
// than white space, a noncharacter), is U+FFFD. `replaced`, when given,
// says whether any was.
std::string html_escaped(const std::string& text, bool* replaced = nullptr);

// A name as page text: html_escaped, and, where that cannot show it exactly,
// in <span data-bytes="..."> holding its exact bytes in hexadecimal, which
// no name shown exactly has.
std::string html_name(const std::string& name);

// `path` ('/'-separated) as a URL path: every byte of each segment but
// A-Z a-z 0-9 - . _ ~ as %XX, the separators kept.
std::string url_path(const std::string& path);

// A colour of red, green and blue bytes as CSS writes it: "#rrggbb", lower
// case.
std::string hex_colour(const std::array<std::uint8_t, 3>& rgb);
