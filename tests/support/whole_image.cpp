/*
 * Builds whole spectrogram pictures in memory out of the row-by-row routines, and encodes finished
 * pictures as PNG. The shorter spectrogram_image overloads fill in a default analysis and style
 * and end in the one that does the work: it prepares the image, then renders its rows into the
 * scratch by channel count. What it returns points into that scratch, so a picture lasts only
 * until the scratch is used again or destroyed.
 */
#include "whole_image.hpp"

#include <algorithm>

sample_source source_of(const std::vector<double>& samples) {
    // The vector is held by reference and must outlive the source; offset + count must not pass
    // its end.
    return [&samples](std::int64_t offset, std::int64_t count, double* out) {
        std::copy_n(samples.begin() + offset, count, out);
    };
}

image_made spectrogram_image(const sample_source& read, const window_analysis& analysis,
                             int sample_rate, int side, const image_style& style,
                             whole_image_scratch& scratch) {
    const image_rows image = prepare_image(read, analysis, sample_rate, side, style, scratch.rows);
    if (image.channels == 1) {
        scratch.grey.resize(side, side);
        for (int y = 0; y < side; ++y) {
            image_row(image, y, scratch.rows, scratch.grey.row(y));
        }
        return {nullptr, &scratch.grey};
    }
    scratch.image.resize(side, side);
    for (int y = 0; y < side; ++y) {
        image_row(image, y, scratch.rows, scratch.image.row(y));
    }
    return {&scratch.image, nullptr};
}

image_made spectrogram_image(const sample_source& read, std::int64_t frame_num, int sample_rate,
                             int side, const image_style& style, whole_image_scratch& scratch) {
    return spectrogram_image(read, default_analysis(frame_num, sample_rate), sample_rate, side,
                             style, scratch);
}

const rgb_image& spectrogram_image(const sample_source& read, std::int64_t frame_num,
                                   int sample_rate, int side, whole_image_scratch& scratch) {
    // The default style must give a colour picture, as colour is null for a grey one.
    return *spectrogram_image(read, frame_num, sample_rate, side, image_style{}, scratch).colour;
}

rgb_image make_spectrogram_image(const std::vector<double>& samples, int sample_rate, int side) {
    whole_image_scratch scratch;
    // Returning by value copies the picture out before the local scratch it lies in is destroyed.
    return spectrogram_image(source_of(samples), static_cast<std::int64_t>(samples.size()),
                             sample_rate, side, scratch);
}

std::vector<std::uint8_t> encode_png(const rgb_image& image, png_scratch& scratch,
                                     const png_method& method) {
    const auto source = [&image](int y, std::uint8_t* out) {
        std::copy_n(image.row(y), image.row_bytes(), out);
    };
    return encode_png(image.rows, image.cols, 3, source, scratch, method);
}

std::vector<std::uint8_t> encode_png(const matrix<std::uint8_t>& grey, png_scratch& scratch,
                                     const png_method& method) {
    const auto source = [&grey](int y, std::uint8_t* out) {
        std::copy_n(grey.row(y), grey.cols, out);
    };
    return encode_png(grey.rows, grey.cols, 1, source, scratch, method);
}

std::vector<std::uint8_t> encode_png(const image_made& image, png_scratch& scratch,
                                     const png_method& method) {
    // One pointer of the two is set, so a null grey means colour is there to read.
    return image.grey != nullptr ? encode_png(*image.grey, scratch, method)
                                 : encode_png(*image.colour, scratch, method);
}
