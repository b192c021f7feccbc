#pragma once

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
