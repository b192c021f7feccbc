#pragma once

#include <string>

// Names as files systems hold them are bytes, which need not be UTF-8: what
// the written files (JSON, HTML) need to tell such a name from a valid one.

// Whether `text` is well-formed UTF-8 as Unicode defines it: no overlong
// form, no encoded surrogate (U+D800 to U+DFFF), nothing above U+10FFFF,
// no sequence cut short.
bool is_utf8(const std::string& text);

// `text` made well-formed UTF-8: each ill-formed part of it (each maximal
// subpart, as Unicode recommends and browsers decode) becomes U+FFFD; a
// well-formed `text` is returned as it is.
std::string with_replacement_characters(const std::string& text);

// The bytes of `text` as lower-case hexadecimal, two digits a byte.
std::string hex_bytes(const std::string& text);
