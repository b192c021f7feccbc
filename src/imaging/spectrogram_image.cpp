#include "spectrogram_image.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Colours the stretched levels and turns them upright (row 0, 0 Hz, goes to
// the bottom) in one pass.
void upright_colour_image(const matrix<std::uint8_t>& stretched, const colour_table& colours,
                          bgr_image& out_image) {
    out_image.resize(stretched.rows, stretched.cols);
    for (int r = 0; r < stretched.rows; ++r) {
        const std::uint8_t* level = stretched.row(r);
        std::uint8_t* pixel = out_image.row(stretched.rows - 1 - r);
        // Four bytes per store, the fourth overwritten by the next pixel; the
        // last pixel of a row gets exactly three, so nothing spills past it.
        const int cols = stretched.cols;
        for (int c = 0; c + 1 < cols; ++c) {
            std::memcpy(pixel + 3 * c, colours[level[c]].data(), 4);
        }
        std::memcpy(pixel + 3 * (cols - 1), colours[level[cols - 1]].data(), 3);
    }
}

void upright_grey_image(const matrix<std::uint8_t>& stretched, matrix<std::uint8_t>& out_image) {
    out_image.resize(stretched.rows, stretched.cols);
    for (int r = 0; r < stretched.rows; ++r) {
        std::memcpy(out_image.row(stretched.rows - 1 - r), stretched.row(r),
                    static_cast<std::size_t>(stretched.cols));
    }
}

} // namespace

image_made spectrogram_image(const sample_source& read, const window_analysis& analysis,
                             int sample_rate, int side, const image_style& style,
                             image_scratch& scratch) {
    const matrix<std::uint8_t>& levels =
        window_levels(read, analysis, sample_rate, style.scale, scratch.levels);
    stretch_bilinear(levels, side, side, scratch.stretched, scratch.stretch);
    if (style.colours == colour_map::gray) {
        upright_grey_image(scratch.stretched, scratch.grey);
        return {nullptr, &scratch.grey};
    }
    upright_colour_image(scratch.stretched, colours_of(style.colours), scratch.image);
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
