#pragma once

#include "colour_maps.hpp"
#include "font_face.hpp"

#include <cstdint>
#include <vector>

// A strip of a picture's canvas, `rows` x `cols` pixels of `channels`
// bytes (1: grey, 3: red, green, blue), row by row, to draw on.
struct pixel_band {
    int rows = 0;
    int cols = 0;
    int channels = 1;
    std::vector<std::uint8_t> bytes;

    std::size_t row_bytes() const {
        return static_cast<std::size_t>(cols) * static_cast<std::size_t>(channels);
    }
    std::uint8_t* row(int r) { return bytes.data() + static_cast<std::size_t>(r) * row_bytes(); }
    const std::uint8_t* row(int r) const {
        return bytes.data() + static_cast<std::size_t>(r) * row_bytes();
    }
};

// A `rows` x `cols` band (each at least 0) of `channels` bytes per pixel,
// every pixel `paper`; a grey band takes a colour's red.
pixel_band blank_band(int rows, int cols, int channels, rgb_colour paper);

// The `width` x `height` rectangle at column x, row y set to `ink`; what
// lies outside the band is left out.
void fill_rectangle(pixel_band& band, int x, int y, int width, int height, rgb_colour ink);

// `text` laid on the band in `ink` by its coverage, its top left corner at
// column x, row y; `upright`: turned a quarter left, to be read from the
// bottom up, its top left corner then that of the turned text. What lies
// outside the band is left out.
void draw_text(pixel_band& band, const text_image& text, int x, int y, rgb_colour ink,
               bool upright = false);
