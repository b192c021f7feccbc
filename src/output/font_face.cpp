/*
 * Reads a TrueType font with stb_truetype and turns text into rows of coverage bytes. load_font
 * fills a font_face, which keeps the parsed font alive and is only read from then on. Text passes
 * through code_points_of first; pen_positions then lays it out for text_width, render_text and
 * fitted_text alike, so that measuring and drawing use the same positions. Glyphs in the cache are
 * used from there, others are rasterised at each use, which needs a face that load_font made.
 */
#include "font_face.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

const char* const legend_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

// The bytes of the file and the renderer's parse of them, which points
// into the bytes: one object, so that neither outlives the other.
struct loaded_font {
    // `info` keeps a pointer into this buffer, so nothing may resize or replace it once
    // stbtt_InitFont has run.
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
};

const stbtt_fontinfo& info_of(const font_face& face) {
    return static_cast<const loaded_font*>(face.font.get())->info;
}

constexpr char32_t ellipsis = 0x2026;
constexpr char32_t replacement = 0xFFFD;
// Beyond ASCII, what the scales' captions and the title use.
constexpr char32_t cached_signs[] = {0xB7, 0x2013, 0x2212, ellipsis, replacement};

// Draws one glyph at `scale` pixels per font unit. A code point the font lacks gets index 0, the
// font's own missing-glyph shape, and is no error.
glyph_image rasterise(const stbtt_fontinfo& info, float scale, char32_t code_point) {
    glyph_image glyph;
    const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(code_point));
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
    // Set before the early return below, so that a space, which has no ink, still moves the pen.
    glyph.advance = static_cast<float>(advance) * scale;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
    if (x1 <= x0 || y1 <= y0) {
        return glyph; // a space
    }
    glyph.left = x0;
    glyph.top = y0;
    glyph.width = x1 - x0;
    glyph.height = y1 - y0;
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) *
                          static_cast<std::size_t>(glyph.height));
    stbtt_MakeGlyphBitmap(&info, glyph.coverage.data(), glyph.width, glyph.height, glyph.width,
                          scale, scale, index);
    return glyph;
}

float kerning(const font_face& face, char32_t before, char32_t after) {
    return face.scale * static_cast<float>(stbtt_GetCodepointKernAdvance(
                            &info_of(face), static_cast<int>(before), static_cast<int>(after)));
}

} // namespace

font_face load_font(const std::string& path, int pixel_height) {
    const std::string missing = "cannot read the legend's font '" + path +
                                "' (Debian's package fonts-dejavu-core installs it)";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(missing);
    }
    auto loaded = std::make_shared<loaded_font>();
    loaded->bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const int offset = stbtt_GetFontOffsetForIndex(loaded->bytes.data(), 0);
    if (file.bad() || loaded->bytes.size() < 12 || offset < 0 ||
        stbtt_InitFont(&loaded->info, loaded->bytes.data(), offset) == 0) {
        throw std::runtime_error("the legend's font '" + path +
                                 "' is not a TrueType font (Debian's package fonts-dejavu-core "
                                 "installs it)");
    }
    font_face face;
    face.scale = stbtt_ScaleForPixelHeight(&loaded->info, static_cast<float>(pixel_height));
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(&loaded->info, &ascent, &descent, &gap);
    // Each part is rounded up to whole rows; the font's descent is negative, hence the sign
    // change, and its line gap is left out. An ascent of 1850 and a descent of -480 units at scale
    // 0.01 give 19 and 19 + 5 = 24 rows.
    face.ascent = static_cast<int>(std::ceil(static_cast<float>(ascent) * face.scale));
    face.line_height =
        face.ascent + static_cast<int>(std::ceil(static_cast<float>(-descent) * face.scale));
    for (char32_t c = 0x20; c < 0x7f; ++c) {
        face.glyphs[c] = rasterise(loaded->info, face.scale, c);
    }
    // fitted_text reads the ellipsis with at(), which throws on a missing key, so it has to stay
    // among these signs.
    for (const char32_t c : cached_signs) {
        face.glyphs[c] = rasterise(loaded->info, face.scale, c);
    }
    // Only the pointer moves, so the parse still points at the right bytes. Copies of the face
    // share the one font, freed with the last of them.
    face.font = std::move(loaded);
    return face;
}

// The lead byte's range gives the number of bytes to follow, its own payload bits and the least
// value that length may encode. C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29 = U+00E9.
std::u32string code_points_of(const std::string& text) {
    std::u32string points;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        int more = 0;
        char32_t point = lead;
        char32_t least = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            point = lead & 0x07U;
            least = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            point = lead & 0x0FU;
            least = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            point = lead & 0x1FU;
            least = 0x80;
        } else if (lead >= 0x80) {
            points += replacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (; j < text.size() && j <= i + static_cast<std::size_t>(more); ++j) {
            if ((byte(j) & 0xC0U) != 0x80U) {
                break;
            }
            point = (point << 6U) | (byte(j) & 0x3FU);
        }
        // Refuses sequences cut short, overlong forms, surrogates and values past U+10FFFF. E2 82
        // before 'A' gives two U+FFFD and then the 'A', since a bad lead consumes only itself.
        if (j != i + 1 + static_cast<std::size_t>(more) || point < least || point > 0x10FFFF ||
            (point >= 0xD800 && point <= 0xDFFF)) {
            points += replacement; // the lead byte alone; what follows is read afresh
            ++i;
            continue;
        }
        points += point;
        i = j;
    }
    return points;
}

glyph_image glyph_of(const font_face& face, char32_t code_point) {
    const auto cached = face.glyphs.find(code_point);
    if (cached != face.glyphs.end()) {
        return cached->second;
    }
    // The result is not added to the cache, so asking for the same code point again rasterises it
    // again.
    return rasterise(info_of(face), face.scale, code_point);
}

namespace {

// The pen position before each glyph of `text` and after the last.
std::vector<float> pen_positions(const font_face& face, const std::u32string& text) {
    std::vector<float> pens(text.size() + 1, 0.0F);
    float pen = 0.0F;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0) {
            pen += kerning(face, text[i - 1], text[i]);
        }
        // Taken after the kerning, so that each position already includes the shift towards the
        // glyph before it.
        pens[i] = pen;
        const auto cached = face.glyphs.find(text[i]);
        pen +=
            cached != face.glyphs.end() ? cached->second.advance : glyph_of(face, text[i]).advance;
    }
    pens[text.size()] = pen;
    return pens;
}

} // namespace

int text_width(const font_face& face, const std::u32string& text) {
    return static_cast<int>(std::ceil(pen_positions(face, text).back()));
}

text_image render_text(const font_face& face, const std::u32string& text) {
    const std::vector<float> pens = pen_positions(face, text);
    text_image image;
    // One column more than text_width gives, as pens are rounded to the nearest pixel below and
    // may move a glyph right. Empty text is one blank column.
    image.width = static_cast<int>(std::ceil(pens.back())) + 1;
    image.height = face.line_height;
    image.coverage.assign(
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cached = face.glyphs.find(text[i]);
        // Holds a glyph rasterised just for this pass, so that `glyph` can refer to it; cached
        // glyphs are referred to without a copy.
        const glyph_image own =
            cached == face.glyphs.end() ? glyph_of(face, text[i]) : glyph_image{};
        const glyph_image& glyph = cached == face.glyphs.end() ? own : cached->second;
        const int x0 = static_cast<int>(std::lround(pens[i])) + glyph.left;
        // `top` is negative above the baseline: with an ascent of 19, a top of -14 starts the
        // glyph in row 5.
        const int y0 = face.ascent + glyph.top;
        for (int y = 0; y < glyph.height; ++y) {
            const int row = y0 + y;
            // Ink outside the line's rows is dropped, as is ink left or right of the image below.
            if (row < 0 || row >= image.height) {
                continue;
            }
            for (int x = 0; x < glyph.width; ++x) {
                const int col = x0 + x;
                if (col < 0 || col >= image.width) {
                    continue;
                }
                std::uint8_t& out = image.coverage[static_cast<std::size_t>(row) *
                                                       static_cast<std::size_t>(image.width) +
                                                   static_cast<std::size_t>(col)];
                // The larger value wins where neighbouring glyphs overlap, so that the faint edge
                // of one cannot erase the ink of the other.
                out = std::max(out, glyph.coverage[static_cast<std::size_t>(y) *
                                                       static_cast<std::size_t>(glyph.width) +
                                                   static_cast<std::size_t>(x)]);
            }
        }
    }
    return image;
}

std::u32string fitted_text(const font_face& face, const std::u32string& text, int max_width) {
    const std::vector<float> pens = pen_positions(face, text);
    if (std::ceil(pens.back()) <= static_cast<float>(max_width)) {
        return text;
    }
    // Code points go from the middle, alternately after and before it,
    // until what is left fits around the ellipsis; a pixel either side of
    // it is kept for the kerning the widths below leave out.
    const float ellipsis_width = face.glyphs.at(ellipsis).advance + 2.0F;
    const std::size_t size = text.size();
    std::size_t head = size / 2;
    std::size_t tail = size - head;
    const auto width = [&] { return pens[head] + ellipsis_width + pens[size] - pens[size - tail]; };
    while (head + tail > 0 && std::ceil(width()) > static_cast<float>(max_width)) {
        // The tail goes first on a tie: five code points go from 2 + 3 kept to 2 + 2, 2 + 1, 1 +
        // 1. The longer side is the one cut, so neither count falls below zero.
        if (tail >= head) {
            --tail;
        } else {
            --head;
        }
    }
    // Still too wide only once both sides are used up, when the ellipsis itself does not fit.
    if (std::ceil(width()) > static_cast<float>(max_width)) {
        return {};
    }
    return text.substr(0, head) + ellipsis + text.substr(size - tail);
}
