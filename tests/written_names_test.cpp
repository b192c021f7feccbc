// Names reach JSON and HTML files as valid text whatever their bytes, and a
// name that is not UTF-8 carries its exact bytes in a form no valid name
// has, so that neither is taken for the other.

#include "json_text.hpp"
#include "utf8_text.hpp"
#include "web_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A maximal part is the longest run of bytes that could still begin a valid sequence, and it gives
// one replacement character. E2 82 before an x is such a run and gives one. In E0 80 AF the 80
// can't follow E0, which needs A0 to BF next, so each of the three bytes gives its own.
TEST(written_names, ill_formed_utf8_is_told_and_each_maximal_part_replaced) {
    // U+FFFD, the replacement character, encoded in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
        std::string replaced; // with_replacement_characters
    } cases[] = {
        {"ASCII", "x.wav", true, "x.wav"},
        {"Latin-1 letters in UTF-8", "\xC3\xBF\xC3\xBE.wav", true, "\xC3\xBF\xC3\xBE.wav"},
        {"the last code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"bytes of no UTF-8", "\xFF\xFE.wav", false, fffd + fffd + ".wav"},
        {"an overlong slash", "\xC0\xAFx.wav", false, fffd + fffd + "x.wav"},
        {"an overlong three-byte form", "\xE0\x80\xAF", false, fffd + fffd + fffd},
        {"an encoded surrogate", "\xED\xA0\x80y.wav", false, fffd + fffd + fffd + "y.wav"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"a sequence cut short, then ASCII", "\xE2\x82x", false, fffd + "x"},
        {"a sequence cut short at the end", "a\xF0\x9F\x98", false, "a" + fffd},
        {"a lone continuation byte", "a\x80", false, "a" + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_utf8(c.bytes), c.valid);
        // In the valid rows the expected text equals the input, so well-formed names must come
        // through unchanged.
        EXPECT_EQ(with_replacement_characters(c.bytes), c.replaced);
    }
}

TEST(written_names, json_and_html_carry_the_bytes_only_of_a_name_that_is_not_utf8) {
    const struct {
        const char* name;
        // A literal is split after a hex escape when the next letter is a hex digit, or "\x1b"
        // followed by b would be read as one longer escape.
        std::string bytes;
        std::string json; // json_name_members("recording", bytes)
        std::string html; // html_name(bytes)
    } cases[] = {
        {"a valid name that looks like Latin-1 bytes", "\xC3\xBF\xC3\xBE.wav",
         "\"recording\": \"\xC3\xBF\xC3\xBE.wav\"", "\xC3\xBF\xC3\xBE.wav"},
        {"the same letters as bytes", "\xFF\xFE.wav",
         "\"recording\": \"\xEF\xBF\xBD\xEF\xBF\xBD.wav\", \"recording_bytes\": \"fffe2e776176\"",
         "<span data-bytes=\"fffe2e776176\">\xEF\xBF\xBD\xEF\xBF\xBD.wav</span>"},
        {"an overlong form and markup", "<\xC0\xAF>",
         "\"recording\": \"<\xEF\xBF\xBD\xEF\xBF\xBD>\", \"recording_bytes\": \"3cc0af3e\"",
         "<span data-bytes=\"3cc0af3e\">&lt;\xEF\xBF\xBD\xEF\xBF\xBD&gt;</span>"},
        {"a control character, valid UTF-8 that no page may hold",
         "a\x1b"
         "b\tc",
         "\"recording\": \"a\\u001bb\\u0009c\"",
         "<span data-bytes=\"611b620963\">a\xEF\xBF\xBD"
         "b\tc</span>"},
        {"a C1 control and a noncharacter", "\xC2\x85\xEF\xBF\xBE",
         "\"recording\": \"\xC2\x85\xEF\xBF\xBE\"",
         "<span data-bytes=\"c285efbfbe\">\xEF\xBF\xBD\xEF\xBF\xBD</span>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_name_members("recording", c.bytes), c.json);
        EXPECT_EQ(html_name(c.bytes), c.html);
        // Checked on the raw bytes, because a JSON text with ill-formed UTF-8 inside a string
        // could be refused by a parser.
        EXPECT_TRUE(is_utf8(json_string(c.bytes)));
    }
}

} // namespace
