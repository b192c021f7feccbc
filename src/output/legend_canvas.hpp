#pragma once

#include "font_face.hpp"
#include "frequency_axis.hpp"
#include "pixel_band.hpp"
#include "spectrogram_image.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A picture drawn inside a canvas that explains it: the frequency axis on
// the left, the time axis below, the title above, the colour bar on the
// right, each with its caption. The picture keeps its pixels and its size;
// the canvas is paper white with black ink, in grey for grey pictures.
//
// What every picture of a recording shares is drawn once, when the
// recording is planned (from glyphs rasterised when the font was loaded);
// a picture's own title and time labels are drawn into a worker's copy of
// the bands above and below it; then the canvas is handed to the encoder a
// row at a time, the picture's own rows set into it.

// The font's pixel height for pictures of `side` (at least 1): 11 to 22,
// growing with the picture.
int legend_font_height(int side);

// A mark of an axis: the canvas row (frequency, level) or column (time) it
// is drawn at, and its label.
struct legend_mark {
    int at = 0;
    std::string label;
};

// What a recording's legend shows, its bands drawn.
struct legend_layout {
    std::shared_ptr<const font_face> font;
    int side = 1;     // of the picture, in pixels
    int channels = 3; // 1 for grey pictures
    int rows = 1;     // of the canvas
    int cols = 1;
    int plot_top = 0; // the picture's top left pixel in the canvas
    int plot_left = 0;
    pixel_band top;    // rows 0 .. plot_top - 1, the whole width, before any title
    pixel_band bottom; // rows plot_top + side .. rows - 1, before any time mark
    pixel_band left;   // beside the picture's rows: columns 0 .. plot_left - 1
    pixel_band right;  // columns plot_left + side .. cols - 1
    std::vector<legend_mark> frequency_marks; // highest first
    std::vector<legend_mark> level_marks;     // lowest first
    int bar_left = 0;                         // the colour bar's columns
    int bar_width = 0;
    text_image name;     // the title's name, escaped and shortened to fit
    int title_top = 0;   // the title's row
    int tick = 0;        // length of a mark's line
    int gap = 0;         // between a mark's line and its label
    int clock_width = 0; // of the widest clock label
    // The colour bar's scale; on one below each picture's own peak, each
    // title ends with that peak's level.
    level_scale scale;
    bool full_scale = false;
};

// The legend of pictures of `side` (at least 1) of `style`, of a frequency
// `axis`, for the recording `name` (control characters shown as escapes,
// malformed UTF-8 as U+FFFD) whose windows end by `last_second` (at least
// 0); `full_scale` as run_settings'.
legend_layout plan_legend(std::shared_ptr<const font_face> font, const std::string& name, int side,
                          const frequency_axis& axis, const image_style& style, bool full_scale,
                          std::int64_t last_second);

// A worker's bands above and below the picture, with its window's title
// and time axis drawn in.
struct legend_scratch {
    pixel_band top;
    pixel_band bottom;
};

// The time axis's marks of the window from `from_second` to `to_second`
// (above it): its start and its end, and round times between, as many as
// their labels leave room for. A window under a minute is labelled in
// seconds from the recording's start, to the tenth or hundredth where the
// steps are that fine ("3.2"); a longer one on a clock ("00:01:30").
std::vector<legend_mark> time_marks(const legend_layout& layout, std::int64_t from_second,
                                    std::int64_t to_second);

// Draws the window's title and time axis, with the caption of its labels'
// unit, into `scratch`; `top_power` is the window's largest power, which
// the title shows on a scale below each picture's own peak.
void draw_window_legend(const legend_layout& layout, std::int64_t from_second,
                        std::int64_t to_second, double top_power, legend_scratch& scratch);

// Row y (0 at the top, below layout.rows) of the canvas, layout.cols x
// layout.channels bytes, into `out`, but for the picture's pixels; returns
// the picture's row to be set at out + plot_left x channels, or -1 when
// the row is all legend.
int legend_row(const legend_layout& layout, const legend_scratch& scratch, int y,
               std::uint8_t* out);
