#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Text for pictures, antialiased, from one TrueType font loaded once per
// run: the glyphs of every label a legend draws in every picture are
// rasterised when the font is loaded, so that drawing a picture's text only
// copies coverage.

// Where Debian's fonts-dejavu-core puts the font legends are drawn in.
extern const char* const legend_font_path;

// One glyph's coverage (0: none, 255: full ink), `width` x `height` bytes
// row by row, placed `left` pixels right of the pen and `top` pixels below
// the baseline (negative: above it); the pen moves on by `advance`.
struct glyph_image {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    float advance = 0.0F;
    std::vector<std::uint8_t> coverage;
};

// A font at one pixel height, with its glyph cache.
struct font_face {
    std::shared_ptr<const void> font;       // the file's bytes and the renderer's view of them
    float scale = 0.0F;                     // pixels per font unit
    int ascent = 0;                         // pixels above the baseline a line takes
    int line_height = 0;                    // pixels a line of text takes, ascent included
    std::map<char32_t, glyph_image> glyphs; // printable ASCII, the ellipsis and a few signs
};

// The font in the TrueType file at `path`, rasterised `pixel_height` pixels
// high (1 to 1000), its cache filled. Throws std::runtime_error naming the
// file and the package that provides legend_font_path when the file cannot
// be read or holds no font.
font_face load_font(const std::string& path, int pixel_height);

// The code points of UTF-8 `text`; each byte of a malformed sequence is
// U+FFFD, so that no text a name holds breaks what is drawn of it.
std::u32string code_points_of(const std::string& text);

// The glyph of `code_point` from the cache, or rasterised now (a slow
// path, for names: once per recording, never per picture).
glyph_image glyph_of(const font_face& face, char32_t code_point);

// A line of text drawn: `width` x face.line_height bytes of coverage, the
// baseline face.ascent rows from the top.
struct text_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
};

// Pixels `text` takes across, kerning included.
int text_width(const font_face& face, const std::u32string& text);

// `text` drawn on one line, its glyphs from the cache where it has them.
text_image render_text(const font_face& face, const std::u32string& text);

// `text` if it takes at most `max_width` pixels, else its start and end
// around an ellipsis (U+2026) in the middle that fit, or the ellipsis
// alone, or nothing where not even that fits. Whole code points only.
std::u32string fitted_text(const font_face& face, const std::u32string& text, int max_width);
