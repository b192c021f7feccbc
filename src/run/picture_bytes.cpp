/*
 * Both functions prepare the image once, then give the PNG encoder a callback that draws row y
 * into the buffer it is handed; the callbacks capture by reference, so they must not outlive the
 * encode_png call.
 */
#include "picture_bytes.hpp"

std::vector<std::uint8_t> picture_bytes(const sample_source& read, const window_analysis& analysis,
                                        int sample_rate, int side, const image_style& style,
                                        image_scratch& image, png_scratch& png) {
    const image_rows rows = prepare_image(read, analysis, sample_rate, side, style, image);
    const auto source = [&](int y, std::uint8_t* out) { image_row(rows, y, image, out); };
    return encode_png(side, side, rows.channels, source, png);
}

std::vector<std::uint8_t>
legend_picture_bytes(const sample_source& read, const window_analysis& analysis, int sample_rate,
                     const image_style& style, const legend_layout& legend,
                     std::int64_t from_second, std::int64_t to_second, image_scratch& image,
                     legend_scratch& drawn, png_scratch& png) {
    const image_rows rows = prepare_image(read, analysis, sample_rate, legend.side, style, image);
    draw_window_legend(legend, from_second, to_second, image.levels.top_power, drawn);
    // Rows are addressed in bytes, not pixels: a plot_left of 50 with 3 channels puts the plot's
    // first byte at 150.
    const std::size_t plot_offset =
        static_cast<std::size_t>(legend.plot_left) * static_cast<std::size_t>(legend.channels);
    const auto source = [&](int y, std::uint8_t* out) {
        const int plot_row = legend_row(legend, drawn, y, out);
        // A negative plot_row means the canvas row does not cross the plot, so only the legend's
        // pixels are written.
        if (plot_row >= 0) {
            image_row(rows, plot_row, image, out + plot_offset);
        }
    };
    return encode_png(legend.rows, legend.cols, rows.channels, source, png);
}
