/*
 * Lays out and draws the axes, title and colour bar around a spectrogram. plan_legend measures the
 * rendered captions and labels, derives the canvas geometry from their widths, then paints four
 * bands that surround the picture. For each window draw_window_legend copies the top and bottom
 * bands into a scratch and adds the title and time marks, leaving the layout unchanged. legend_row
 * then assembles canvas rows from the scratch and the layout's side bands, so the scratch must be
 * drawn before rows are asked for.
 */
#include "legend_canvas.hpp"

#include "frequency_ticks.hpp"
#include "index_page.hpp"
#include "number_text.hpp"
#include "scale_text.hpp"
#include "shown_text.hpp"
#include "time_ticks.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr rgb_colour paper = {255, 255, 255};
constexpr rgb_colour ink = {0, 0, 0};

text_image text_of(const font_face& face, const std::string& text) {
    return render_text(face, code_points_of(text));
}

// The canvas row of a mark `from_top` of the picture's height down.
int row_of(double from_top, int side) {
    // The half pixel turns a position into the row whose centre is nearest. With 256 rows, 0.5
    // gives 127.5 and rounds to 128; the two edges, 0.0 and 1.0, round to -1 and 256 and need the
    // clamp to land on rows 0 and 255.
    const double row = std::round(from_top * side - 0.5);
    return static_cast<int>(std::clamp(row, 0.0, static_cast<double>(side - 1)));
}

// The colour bar's level at row r of `side` rows, 255 at the top: each
// row shows the level of its centre.
int bar_level(int r, int side) {
    // With 512 rows each level fills two: rows 0 and 1 give 255.75 and 255.25, both level 255, and
    // row 511 gives 0.25, level 0.
    const double level = std::floor((side - r - 0.5) * 256.0 / side);
    return static_cast<int>(std::clamp(level, 0.0, 255.0));
}

// The level is narrowed to a byte or used as an index unchecked, so it must already lie in 0 to
// 255, as bar_level's clamp ensures.
rgb_colour level_colour(colour_map map, int level) {
    if (map == colour_map::gray) {
        const auto grey = static_cast<std::uint8_t>(level);
        return {grey, grey, grey};
    }
    const auto& colour = colours_of(map)[static_cast<std::size_t>(level)];
    return {colour[0], colour[1], colour[2]};
}

// Everything the pictures of a recording share, drawn on `band`, which
// lies at canvas column x0, row y0; what falls outside it is left out.
struct shared_drawing {
    // A reference, so draw sees the layout as it stands when called: plan_legend creates this
    // object early to measure its texts, and must finish the geometry before the first draw.
    const legend_layout& layout;
    colour_map map;
    text_image frequency_caption;
    text_image level_caption;
    // Runs parallel to the layout's frequency_marks, as level_labels does to level_marks; draw
    // pairs them by index, so a mark and its label must be added together.
    std::vector<text_image> frequency_labels;
    std::vector<text_image> level_labels;
    int pad = 0;

    // Works in canvas coordinates throughout and subtracts the band's origin just before painting.
    // The same drawing can thus be repeated for each band, and a label or caption that crosses
    // from one band into another joins up without a seam.
    void draw(pixel_band& band, int x0, int y0) const {
        const legend_layout& l = layout;
        const int line = l.font->line_height;
        const auto rectangle = [&](int x, int y, int width, int height, rgb_colour colour) {
            fill_rectangle(band, x - x0, y - y0, width, height, colour);
        };
        const auto text = [&](const text_image& image, int x, int y, bool upright) {
            draw_text(band, image, x - x0, y - y0, ink, upright);
        };
        // The picture's frame and the colour bar's.
        rectangle(l.plot_left - 1, l.plot_top - 1, l.side + 2, 1, ink);
        rectangle(l.plot_left - 1, l.plot_top + l.side, l.side + 2, 1, ink);
        rectangle(l.plot_left - 1, l.plot_top, 1, l.side, ink);
        rectangle(l.plot_left + l.side, l.plot_top, 1, l.side, ink);
        rectangle(l.bar_left - 1, l.plot_top - 1, l.bar_width + 2, 1, ink);
        rectangle(l.bar_left - 1, l.plot_top + l.side, l.bar_width + 2, 1, ink);
        rectangle(l.bar_left - 1, l.plot_top, 1, l.side, ink);
        rectangle(l.bar_left + l.bar_width, l.plot_top, 1, l.side, ink);
        // The bar's rows are painted one by one, so a band that does not contain the bar's first
        // column, such as the left one, skips the loop.
        if (x0 <= l.bar_left && l.bar_left < x0 + band.cols) {
            for (int r = 0; r < l.side; ++r) {
                rectangle(l.bar_left, l.plot_top + r, l.bar_width, 1,
                          level_colour(map, bar_level(r, l.side)));
            }
        }
        for (std::size_t i = 0; i < l.frequency_marks.size(); ++i) {
            const int row = l.frequency_marks[i].at;
            rectangle(l.plot_left - 1 - l.tick, row, l.tick, 1, ink);
            const text_image& label = frequency_labels[i];
            // Frequency labels are right-aligned against their tick lines, so the label's own
            // width is subtracted; half a line height centres the text on the mark's row.
            text(label, l.plot_left - 1 - l.tick - l.gap - label.width, row - line / 2, false);
        }
        for (std::size_t i = 0; i < l.level_marks.size(); ++i) {
            const int row = l.level_marks[i].at;
            rectangle(l.bar_left + l.bar_width + 1, row, l.tick, 1, ink);
            text(level_labels[i], l.bar_left + l.bar_width + 1 + l.tick + l.gap, row - line / 2,
                 false);
        }
        const int middle = l.plot_top + l.side / 2;
        // An upright caption runs along the canvas's height, so its width is what gets centred on
        // the picture's middle row.
        text(frequency_caption, pad, middle - frequency_caption.width / 2, true);
        text(level_caption, l.cols - pad - line, middle - level_caption.width / 2, true);
    }
};

// A time in seconds with `decimals` digits after the point: "3.2".
std::string seconds_label(double second, int decimals) {
    return number_text(second, ("%." + std::to_string(decimals) + "f").c_str());
}

// What the title shows after the name: the window's span, and on a scale
// below each picture's own peak that peak's level.
std::string title_end(const legend_layout& l, std::int64_t from_second, std::int64_t to_second,
                      double top_power) {
    std::string text = "  " + clock_span(from_second, to_second);
    if (l.scale.below_top) {
        text += "  " + peak_text(l.scale, l.full_scale, top_power);
    }
    return text;
}

// The time axis's caption, in the unit of its labels.
std::string time_caption(std::int64_t from_second, std::int64_t to_second) {
    // Uses the same test on the same span as time_marks, so the unit named here matches the labels
    // drawn.
    return marked_on_a_clock(to_second - from_second) ? "time (hh:mm:ss)" : "time (s)";
}

int widest(const std::vector<text_image>& images) {
    int width = 0;
    for (const auto& image : images) {
        width = std::max(width, image.width);
    }
    return width;
}

} // namespace

int legend_font_height(int side) {
    // A side of 512 gives 14; the limits take hold at sides of 396 and 792.
    return std::clamp(static_cast<int>(std::lround(side / 36.0)), 11, 22);
}

legend_layout plan_legend(std::shared_ptr<const font_face> font, const std::string& name, int side,
                          const frequency_axis& axis, const image_style& style, bool full_scale,
                          std::int64_t last_second) {
    legend_layout l;
    // Taken before the pointer is moved into the layout, which then keeps the font alive; the
    // reference stays valid because moving a shared pointer does not move the font. The pointer
    // must not be null.
    const font_face& face = *font;
    l.font = std::move(font);
    l.side = side;
    l.channels = style.colours == colour_map::gray ? 1 : 3;
    l.scale = style.scale;
    l.full_scale = full_scale;
    const int line = face.line_height;
    const int pad = std::max(3, line / 3);
    l.gap = std::max(2, line / 5);
    l.tick = std::max(3, line / 3);
    l.bar_width = std::max(6, line);

    shared_drawing drawing{l, style.colours, {}, {}, {}, {}, pad};
    drawing.frequency_caption = text_of(face, frequency_caption(axis.axis_scale));
    drawing.level_caption = text_of(face, level_caption(style.scale, full_scale));
    // The least distance between frequency marks, as a fraction of the picture's height: one text
    // line and a gap.
    const double least_gap = static_cast<double>(line + l.gap) / side;
    for (const page_tick& mark : frequency_marks(axis, least_gap)) {
        l.frequency_marks.push_back({row_of(mark.from_top, side), mark.label});
        drawing.frequency_labels.push_back(text_of(face, mark.label));
    }
    // A level mark less than a line height above the last one kept is dropped together with its
    // label, so that labels do not overlap. The lowest mark is always kept.
    for (const page_tick& mark : level_marks(style.scale)) {
        const int row = row_of(mark.from_top, side);
        // Marks come lowest first, from the bottom row up.
        if (l.level_marks.empty() || l.level_marks.back().at - row >= line) {
            l.level_marks.push_back({row, mark.label});
            drawing.level_labels.push_back(text_of(face, mark.label));
        }
    }
    l.clock_width = text_width(face, code_points_of(clock_time(last_second)));
    const int longest_caption =
        std::max(drawing.frequency_caption.width, drawing.level_caption.width);
    // How far a caption longer than the picture sticks out at each end, rounded up: a caption of
    // 131 beside a side of 100 needs 16 rows above and below.
    const int overhang = std::max(0, (longest_caption - side + 1) / 2);

    // The first sum is, from the canvas edge inwards, the upright caption, the labels, the tick
    // and the frame's pixel. The alternative is half a clock label, since the label at the
    // window's start is centred on the picture's left edge.
    l.plot_left =
        std::max(pad + line + l.gap + widest(drawing.frequency_labels) + l.gap + l.tick + 1,
                 l.clock_width / 2 + pad);
    l.title_top = pad;
    l.plot_top = pad + line + l.gap + std::max(line / 2 + 1, overhang) + 1;
    // Marks were placed before plot_top was known, because their labels had to be measured first.
    // From here on they hold canvas rows, which draw expects.
    for (auto* marks : {&l.frequency_marks, &l.level_marks}) {
        for (legend_mark& mark : *marks) {
            mark.at += l.plot_top; // rows of the picture so far
        }
    }
    const int bottom = std::max(1 + l.tick + l.gap + 2 * line + l.gap + pad, overhang + 1);
    l.bar_left = l.plot_left + l.side + 1 + 2 * l.gap + 1;
    // Width from the picture's right edge to the canvas's, so the part left of that edge is
    // subtracted again. It too must hold half a clock label, for the one centred on the window's
    // end.
    int right = l.bar_left + l.bar_width + 1 + l.tick + l.gap + widest(drawing.level_labels) +
                l.gap + line + pad - (l.plot_left + l.side);
    right = std::max(right, l.clock_width / 2 + pad);
    l.cols = l.plot_left + side + right;
    l.rows = l.plot_top + side + bottom;
    // Room for the window's span, whatever the name.
    // A peak's level is as wide as this one's at most, but for powers far
    // beyond any sound's.
    const double widest_peak = 1e-88 / l.scale.power_factor;
    const std::u32string span = code_points_of(title_end(l, last_second, last_second, widest_peak));
    const int span_width = text_width(face, span);
    // Widening moves only the right edge: the picture and the bar stay put, while the level
    // caption, placed from cols, moves outwards. It also keeps the width left for the name below
    // from going negative.
    if (l.cols < span_width + 2 * pad) {
        l.cols = span_width + 2 * pad;
    }
    l.name = render_text(
        face, fitted_text(face, code_points_of(shown_text(name)), l.cols - 2 * pad - span_width));

    const int right_left = l.plot_left + side;
    l.top = blank_band(l.plot_top, l.cols, l.channels, paper);
    l.bottom = blank_band(bottom, l.cols, l.channels, paper);
    l.left = blank_band(side, l.plot_left, l.channels, paper);
    l.right = blank_band(side, l.cols - right_left, l.channels, paper);
    // All geometry is final by now. Each call passes the canvas position of its band's top left
    // pixel.
    drawing.draw(l.top, 0, 0);
    drawing.draw(l.bottom, 0, l.plot_top + side);
    drawing.draw(l.left, 0, l.plot_top);
    drawing.draw(l.right, right_left, l.plot_top);
    return l;
}

std::vector<legend_mark> time_marks(const legend_layout& layout, std::int64_t from_second,
                                    std::int64_t to_second) {
    const std::int64_t span = to_second - from_second;
    const bool clock = marked_on_a_clock(span);
    // Pixels per second; the span must be above zero. The window's end falls on column plot_left +
    // side, the frame's column just right of the picture.
    const double per_second = layout.side / static_cast<double>(span);
    const auto column = [&](double second) {
        return layout.plot_left + static_cast<int>(std::lround(
                                      (second - static_cast<double>(from_second)) * per_second));
    };
    // Labels stand a label's width apart, so that each reads alone, and no
    // nearer than a clock's labels would, so that short labels (the first
    // second's) do not crowd the axis.
    const auto room_for = [&layout](int label_width) {
        return std::max(2 * label_width, layout.clock_width + 2 * layout.gap);
    };
    double step = 0.0;
    int room = 0; // between two labels' middles
    int decimals = 0;
    if (clock) {
        room = room_for(layout.clock_width);
        // Room divided by pixels per second is the room in seconds: 100 pixels at 2.5 pixels a
        // second ask for a step of 40 seconds.
        step = time_step(room / per_second, true);
    } else {
        // The labels widen with the digits a finer step needs: the finest
        // step whose widest label still leaves room.
        for (step = 0.01;; step = time_step(step * 1.5, false)) {
            decimals = step_decimals(step);
            // The window's end is its largest time, so its label has the most digits before the
            // point. A step as long as the span ends the search even when labels lack room, since
            // no mark between would be left.
            const std::string widest = seconds_label(static_cast<double>(to_second), decimals);
            room = room_for(text_width(*layout.font, code_points_of(widest)));
            if (step * per_second >= room || step >= static_cast<double>(span)) {
                break;
            }
        }
    }
    const auto label = [&](double second) {
        return clock ? clock_time(static_cast<std::int64_t>(second))
                     : seconds_label(second, decimals);
    };
    const auto from = static_cast<double>(from_second);
    const auto to = static_cast<double>(to_second);
    std::vector<legend_mark> marks{{column(from), label(from)}};
    const int end = column(to);
    for (const double second : times_between(from_second, to_second, step)) {
        const int at = column(second);
        // Checked against the last mark kept and against the end, so a round time close to the end
        // gives way to the end's own mark.
        if (at - marks.back().at >= room && end - at >= room) {
            marks.push_back({at, label(second)});
        }
    }
    // An end too near the start for a label of its own is marked unlabelled.
    marks.push_back({end, end - marks[0].at >= room ? label(to) : ""});
    return marks;
}

void draw_window_legend(const legend_layout& layout, std::int64_t from_second,
                        std::int64_t to_second, double top_power, legend_scratch& scratch) {
    const font_face& face = *layout.font;
    // Fresh copies wipe the previous window's title and time marks from a reused scratch.
    scratch.top = layout.top;
    scratch.bottom = layout.bottom;
    const text_image span = text_of(face, title_end(layout, from_second, to_second, top_power));
    // Name and span are centred as one text, the span following directly after the name; its
    // leading spaces separate the two.
    const int title_left = (layout.cols - layout.name.width - span.width) / 2;
    draw_text(scratch.top, layout.name, title_left, layout.title_top, ink);
    draw_text(scratch.top, span, title_left + layout.name.width, layout.title_top, ink);
    const int line = face.line_height;
    for (const legend_mark& mark : time_marks(layout, from_second, to_second)) {
        // The bottom band starts at canvas column 0, so a mark's column needs no shift. Its row 0
        // holds the picture's lower frame line, hence the start at row 1.
        fill_rectangle(scratch.bottom, mark.at, 1, 1, layout.tick, ink);
        if (!mark.label.empty()) {
            const text_image label = text_of(face, mark.label);
            draw_text(scratch.bottom, label, mark.at - label.width / 2,
                      1 + layout.tick + layout.gap, ink);
        }
    }
    const text_image caption = text_of(face, time_caption(from_second, to_second));
    draw_text(scratch.bottom, caption, layout.plot_left + layout.side / 2 - caption.width / 2,
              1 + layout.tick + layout.gap + line + layout.gap, ink);
}

int legend_row(const legend_layout& layout, const legend_scratch& scratch, int y,
               std::uint8_t* out) {
    // With plot_top 40 and side 512, rows 0 to 39 come from the top band, 40 to 551 hold picture
    // rows 0 to 511, and 552 is the bottom band's row 0.
    if (y < layout.plot_top) {
        std::memcpy(out, scratch.top.row(y), scratch.top.row_bytes());
        return -1;
    }
    const int plot_row = y - layout.plot_top;
    if (plot_row >= layout.side) {
        const pixel_band& bottom = scratch.bottom;
        std::memcpy(out, bottom.row(plot_row - layout.side), bottom.row_bytes());
        return -1;
    }
    std::memcpy(out, layout.left.row(plot_row), layout.left.row_bytes());
    // Skips side x channels bytes, which stay as they were in `out` until the caller writes the
    // picture's row there.
    std::memcpy(out + layout.left.row_bytes() +
                    static_cast<std::size_t>(layout.side) *
                        static_cast<std::size_t>(layout.channels),
                layout.right.row(plot_row), layout.right.row_bytes());
    return plot_row;
}
