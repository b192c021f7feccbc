#include "picture_bytes.hpp"

std::vector<std::uint8_t> picture_bytes(const sample_source& read, const window_analysis& analysis,
                                        int sample_rate, int side, const image_style& style,
                                        image_scratch& image, png_scratch& png) {
    const image_rows rows = prepare_image(read, analysis, sample_rate, side, style, image);
    const auto source = [&](int y, std::uint8_t* out) { image_row(rows, y, image, out); };
    return encode_png(side, side, rows.channels, source, png);
}
