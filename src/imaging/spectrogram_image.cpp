#include "spectrogram_image.hpp"

#include <cstring>

image_rows prepare_image(const sample_source& read, const window_analysis& analysis,
                         int sample_rate, int side, const image_style& style,
                         image_scratch& scratch) {
    // The stretch first: it tells which segments need levels at all.
    prepare_stretch(analysis.axis.row_num, analysis.layout.segment_num, side, side,
                    scratch.stretch);
    sampled_columns(scratch.stretch, scratch.sampled);
    const matrix<std::uint8_t>& levels =
        window_levels(read, analysis, sample_rate, style.scale, scratch.levels, scratch.sampled);
    scratch.stretched.resize(static_cast<std::size_t>(side));
    if (style.colours == colour_map::gray) {
        return {&levels, nullptr, side, 1};
    }
    return {&levels, &colours_of(style.colours), side, 3};
}

void image_row(const image_rows& image, int y, image_scratch& scratch, std::uint8_t* out) {
    // Row 0 of the levels, the lowest frequency, goes to the bottom.
    const int cols = image.side;
    if (image.colours == nullptr) {
        stretched_row(*image.levels, cols - 1 - y, scratch.stretch, out);
        return;
    }
    std::uint8_t* level = scratch.stretched.data();
    stretched_row(*image.levels, cols - 1 - y, scratch.stretch, level);
    const colour_table& colours = *image.colours;
    // Four bytes per store, the fourth overwritten by the next pixel; the
    // last pixel of a row gets exactly three, so nothing spills past it.
    for (int c = 0; c + 1 < cols; ++c) {
        std::memcpy(out + 3 * c, colours[level[c]].data(), 4);
    }
    std::memcpy(out + 3 * (cols - 1), colours[level[cols - 1]].data(), 3);
}
