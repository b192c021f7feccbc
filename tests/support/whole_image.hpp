#pragma once

// Whole images, for tests, benchmarks and fuzzers that hold an image to
// another library's or look at its pixels: the program itself draws each
// picture a row at a time straight into its PNG encoder.

#include "large_pages.hpp"
#include "png_encoder.hpp"
#include "spectrogram_image.hpp"

#include <cstdint>
#include <vector>

// An image of rows x cols pixels of three bytes each: red, green, blue.
struct rgb_image {
    int rows = 0;
    int cols = 0;
    large_vector<std::uint8_t> bytes;

    void resize(int row_num, int col_num) {
        rows = row_num;
        cols = col_num;
        bytes.resize(static_cast<std::size_t>(row_num) * row_bytes());
    }
    std::size_t row_bytes() const { return 3 * static_cast<std::size_t>(cols); }
    std::uint8_t* row(int r) { return bytes.data() + static_cast<std::size_t>(r) * row_bytes(); }
    const std::uint8_t* row(int r) const {
        return bytes.data() + static_cast<std::size_t>(r) * row_bytes();
    }
};

// The samples a source supplies from `samples`, which must outlive it.
sample_source source_of(const std::vector<double>& samples);

// What making whole images reuses from image to image.
struct whole_image_scratch {
    image_scratch rows;
    rgb_image image;
    matrix<std::uint8_t> grey;
};

// An image made: grey, one level per pixel, for the gray map; red, green,
// blue for the others. Exactly one is set; it points into the scratch that
// made it.
struct image_made {
    const rgb_image* colour = nullptr;
    const matrix<std::uint8_t>* grey = nullptr;
};

// The whole image of a window, every row as prepare_image and image_row
// give it, into `scratch`.
image_made spectrogram_image(const sample_source& read, const window_analysis& analysis,
                             int sample_rate, int side, const image_style& style,
                             whole_image_scratch& scratch);

// spectrogram_image of a window of `frame_num` samples (at least one) with
// default_analysis.
image_made spectrogram_image(const sample_source& read, std::int64_t frame_num, int sample_rate,
                             int side, const image_style& style, whole_image_scratch& scratch);

// The jet image on the fixed scale of a window of `frame_num` samples (at
// least one) with default_analysis, into scratch.image.
const rgb_image& spectrogram_image(const sample_source& read, std::int64_t frame_num,
                                   int sample_rate, int side, whole_image_scratch& scratch);

// The jet image on the fixed scale of samples held in memory, as a value.
rgb_image make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side);

// The PNG file of a whole image, as encode_png makes it from its rows.
std::vector<std::uint8_t> encode_png(const rgb_image& image, png_scratch& scratch,
                                     const png_method& method = picture_png_method());
std::vector<std::uint8_t> encode_png(const matrix<std::uint8_t>& grey, png_scratch& scratch,
                                     const png_method& method = picture_png_method());

// The PNG file of whichever image was made.
std::vector<std::uint8_t> encode_png(const image_made& image, png_scratch& scratch,
                                     const png_method& method = picture_png_method());
