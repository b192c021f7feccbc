#include "spectrogram_image.hpp"

#include <algorithm>
#include <cstring>

namespace {

image_rows prepare_levels(const sample_source& read, const window_analysis& analysis,
                          int sample_rate, int side, const image_style& style,
                          image_scratch& scratch) {
    const matrix<std::uint8_t>& levels =
        window_levels(read, analysis, sample_rate, style.scale, scratch.levels);
    prepare_stretch(levels.rows, levels.cols, side, side, scratch.stretch);
    scratch.stretched.resize(static_cast<std::size_t>(side));
    return {&levels, side, style.colours == colour_map::gray};
}

} // namespace

image_rows prepare_image(const sample_source& read, const window_analysis& analysis,
                         int sample_rate, int side, const image_style& style,
                         image_scratch& scratch) {
    const image_rows image = prepare_levels(read, analysis, sample_rate, side, style, scratch);
    if (!image.grey) {
        const colour_table& bgr = colours_of(style.colours);
        for (std::size_t level = 0; level < bgr.size(); ++level) {
            scratch.colours[level] = {bgr[level][2], bgr[level][1], bgr[level][0], 0};
        }
    }
    return image;
}

void image_row(const image_rows& image, int y, image_scratch& scratch, std::uint8_t* out) {
    // Row 0 of the levels, the lowest frequency, goes to the bottom.
    const int cols = image.side;
    if (image.grey) {
        stretched_row(*image.levels, cols - 1 - y, scratch.stretch, out);
        return;
    }
    std::uint8_t* level = scratch.stretched.data();
    stretched_row(*image.levels, cols - 1 - y, scratch.stretch, level);
    // Four bytes per store, the fourth overwritten by the next pixel; the
    // last pixel of a row gets exactly three, so nothing spills past it.
    for (int c = 0; c + 1 < cols; ++c) {
        std::memcpy(out + 3 * c, scratch.colours[level[c]].data(), 4);
    }
    std::memcpy(out + 3 * (cols - 1), scratch.colours[level[cols - 1]].data(), 3);
}

image_made spectrogram_image(const sample_source& read, const window_analysis& analysis,
                             int sample_rate, int side, const image_style& style,
                             image_scratch& scratch) {
    const image_rows image = prepare_levels(read, analysis, sample_rate, side, style, scratch);
    if (image.grey) {
        scratch.grey.resize(side, side);
        for (int y = 0; y < side; ++y) {
            image_row(image, y, scratch, scratch.grey.row(y));
        }
        return {nullptr, &scratch.grey};
    }
    scratch.colours = colours_of(style.colours); // blue, green, red as the image holds them
    scratch.image.resize(side, side);
    for (int y = 0; y < side; ++y) {
        image_row(image, y, scratch, scratch.image.row(y));
    }
    return {&scratch.image, nullptr};
}

image_made spectrogram_image(const sample_source& read, std::int64_t frame_num, int sample_rate,
                             int side, const image_style& style, image_scratch& scratch) {
    return spectrogram_image(read, default_analysis(frame_num), sample_rate, side, style, scratch);
}

const bgr_image& spectrogram_image(const sample_source& read, std::int64_t frame_num,
                                   int sample_rate, int side, image_scratch& scratch) {
    return *spectrogram_image(read, frame_num, sample_rate, side, image_style{}, scratch).colour;
}

bgr_image make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side) {
    image_scratch scratch;
    const auto read = [&samples](std::int64_t offset, std::int64_t count, double* out) {
        std::copy_n(samples.begin() + offset, count, out);
    };
    return spectrogram_image(read, static_cast<std::int64_t>(samples.size()), sample_rate, side,
                             scratch);
}
