#include "spectrogram_image.hpp"

#include "jet_colour_map.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Colours the stretched levels and turns them upright (row 0, 0 Hz, goes to
// the bottom) in one pass.
void upright_jet_image(const matrix<std::uint8_t>& stretched, bgr_image& out_image) {
    out_image.resize(stretched.rows, stretched.cols);
    for (int r = 0; r < stretched.rows; ++r) {
        const std::uint8_t* level = stretched.row(r);
        std::uint8_t* pixel = out_image.row(stretched.rows - 1 - r);
        // Four bytes per store, the fourth overwritten by the next pixel; the
        // last pixel of a row gets exactly three, so nothing spills past it.
        const int cols = stretched.cols;
        for (int c = 0; c + 1 < cols; ++c) {
            std::memcpy(pixel + 3 * c, jet_colours[level[c]].data(), 4);
        }
        std::memcpy(pixel + 3 * (cols - 1), jet_colours[level[cols - 1]].data(), 3);
    }
}

} // namespace

const bgr_image& spectrogram_image(const sample_source& read, std::int64_t frame_num,
                                   int sample_rate, int side, image_scratch& scratch) {
    const matrix<std::uint8_t>& levels =
        window_levels(read, frame_num, sample_rate, scratch.levels);
    stretch_bilinear(levels, side, side, scratch.stretched, scratch.stretch);
    upright_jet_image(scratch.stretched, scratch.image);
    return scratch.image;
}

bgr_image make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side) {
    image_scratch scratch;
    const auto read = [&samples](std::int64_t offset, std::int64_t count, double* out) {
        std::copy_n(samples.begin() + offset, count, out);
    };
    return spectrogram_image(read, static_cast<std::int64_t>(samples.size()), sample_rate, side,
                             scratch);
}
