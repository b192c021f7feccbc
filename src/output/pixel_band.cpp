/*
 * Makes a band of one paper colour, then draws rectangles and text into its bytes in place. Both
 * drawing functions clip their loops to the band first, so a shape partly or wholly outside needs
 * no test per pixel. Later drawing lands on earlier drawing, so the order of calls shows.
 */
#include "pixel_band.hpp"

#include <algorithm>

namespace {

// Weighted mean of paper and ink; `coverage` must be at most 255, or 255U - coverage wraps. Adding
// 127 rounds to nearest: paper 200, ink 0, coverage 128 give 25527 / 255 = 100, not 99.
void blend(std::uint8_t* pixel, int channels, rgb_colour ink, unsigned coverage) {
    for (int c = 0; c < channels; ++c) {
        const unsigned paper = pixel[c];
        const unsigned over = ink[static_cast<std::size_t>(c)];
        pixel[c] =
            static_cast<std::uint8_t>((paper * (255U - coverage) + over * coverage + 127U) / 255U);
    }
}

} // namespace

pixel_band blank_band(int rows, int cols, int channels, rgb_colour paper) {
    pixel_band band;
    band.rows = std::max(rows, 0);
    band.cols = std::max(cols, 0);
    band.channels = channels;
    band.bytes.resize(static_cast<std::size_t>(band.rows) * band.row_bytes());
    // Rows have no padding, so i % channels is the channel throughout the band.
    for (std::size_t i = 0; i < band.bytes.size(); ++i) {
        band.bytes[i] = paper[i % static_cast<std::size_t>(channels)];
    }
    return band;
}

void fill_rectangle(pixel_band& band, int x, int y, int width, int height, rgb_colour ink) {
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + width, band.cols);
    for (int r = std::max(y, 0); r < std::min(y + height, band.rows); ++r) {
        std::uint8_t* pixel =
            band.row(r) + static_cast<std::size_t>(x0) * static_cast<std::size_t>(band.channels);
        for (int col = x0; col < x1; ++col, pixel += band.channels) {
            std::copy_n(ink.begin(), band.channels, pixel);
        }
    }
}

void draw_text(pixel_band& band, const text_image& text, int x, int y, rgb_colour ink,
               bool upright) {
    // Turned a quarter left, the text's row r, column c lies at column
    // x + r, row y + width - 1 - c.
    const int across = upright ? text.height : text.width;
    const int down = upright ? text.width : text.height;
    for (int r = std::max(y, 0); r < std::min(y + down, band.rows); ++r) {
        for (int col = std::max(x, 0); col < std::min(x + across, band.cols); ++col) {
            // Inverts the turn: with width 10 and y = 20, row 20 reads text column 9 and row 29
            // column 0.
            const int text_row = upright ? col - x : r - y;
            const int text_col = upright ? text.width - 1 - (r - y) : col - x;
            const unsigned coverage = text.coverage[static_cast<std::size_t>(text_row) *
                                                        static_cast<std::size_t>(text.width) +
                                                    static_cast<std::size_t>(text_col)];
            if (coverage != 0) {
                blend(band.row(r) +
                          static_cast<std::size_t>(col) * static_cast<std::size_t>(band.channels),
                      band.channels, ink, coverage);
            }
        }
    }
}
