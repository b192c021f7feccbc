#pragma once

#include "legend_canvas.hpp"
#include "png_encoder.hpp"
#include "spectrogram_image.hpp"

#include <cstdint>
#include <vector>

// The PNG file of the `side` x `side` image in `style` of a window of
// `analysis` that `read` supplies: each row of pixels is drawn and
// filtered straight into the compressor's input, with no whole image in
// between.
std::vector<std::uint8_t> picture_bytes(const sample_source& read, const window_analysis& analysis,
                                        int sample_rate, int side, const image_style& style,
                                        image_scratch& image, png_scratch& png);

// The same picture drawn inside `legend` (planned for its side and style),
// its title and time axis those of the window from `from_second` to
// `to_second`: a canvas of legend.rows x legend.cols pixels.
std::vector<std::uint8_t>
legend_picture_bytes(const sample_source& read, const window_analysis& analysis, int sample_rate,
                     const image_style& style, const legend_layout& legend,
                     std::int64_t from_second, std::int64_t to_second, image_scratch& image,
                     legend_scratch& drawn, png_scratch& png);
