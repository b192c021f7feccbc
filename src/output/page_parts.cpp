/*
 * Builds the HTML fragments that pages are put together from: the page's start, scales with ticks,
 * and thumbnails. The functions return strings and keep no state. The fragments depend on the
 * stylesheet below through their class names and the --scale-height property, which the scale
 * functions set inline. Titles, labels, captions and alternative texts are escaped on the way in,
 * while heights, colours, file URLs and extra style are inserted as they are and must already be
 * valid there.
 */
#include "page_parts.hpp"

#include "number_text.hpp"
#include "web_text.hpp"

namespace {

// No script but the page's own, no plugin, form or request from script: a
// name that slipped past escaping could still not load code from elsewhere
// or send anything. Pictures and sound are not restricted, since browsers
// match file: URLs against a policy each in their own way.
const char* const page_head_common =
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'unsafe-inline'; "
    "object-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'\">\n"
    "<link rel=\"icon\" href=\"data:,\">\n";

// Both scales take their height from --scale-height, and border-box keeps the bar's border inside
// it, so that ticks placed by percentage line up with the colours. --thumb is read but not set
// here, so a page with a window grid has to define it. The raw string ends at the first closing
// parenthesis followed by a double quote, which no rule may contain.
const char* const page_style = R"(<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1em 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0 0 .4em; overflow-wrap: anywhere; }
table.settings { border-collapse: collapse; margin-bottom: .8em; }
table.settings th { text-align: left; font-weight: normal; color: #666; padding: 0 1em 0 0; }
table.settings td { padding: 0; overflow-wrap: anywhere; }
p.note { color: #7a4a00; }
p.failure { color: #b00020; font-weight: bold; }
.overview { display: flex; align-items: flex-start; gap: 6px; }
.legend { display: flex; flex-direction: column; gap: 14px; flex: none; }
.scale-box { display: flex; flex-direction: column; align-items: flex-end; }
.caption { font-size: 11px; color: #555; max-width: 9em; text-align: right; margin-top: 8px; }
.scale { position: relative; height: var(--scale-height); width: 64px; }
.scale.bar { width: 16px; margin-right: 0; border: 1px solid #888; box-sizing: border-box; }
.bar-row { display: flex; align-items: flex-start; }
.bar-ticks { position: relative; height: var(--scale-height); width: 56px; }
.tick { position: absolute; right: 0; width: 8px; height: 0; border-top: 1px solid #333; }
.tick span { position: absolute; right: 11px; top: -0.7em; font-size: 11px; white-space: nowrap; }
.bar-ticks .tick { right: auto; left: 0; }
.bar-ticks .tick span { right: auto; left: 11px; }
ol.grid { list-style: none; display: flex; flex-wrap: wrap; gap: 10px 8px; margin: 0; padding: 0; }
li.window { width: var(--thumb); }
li.window img { display: block; width: var(--thumb); height: var(--thumb); image-rendering: auto; }
li.window .label { font: 12px ui-monospace, monospace; text-align: center; }
li.window .kept { color: #666; font-size: 11px; }
li.window audio { width: var(--thumb); height: 28px; }
ol.arrays { font: 13px ui-monospace, monospace; }
#viewer { position: fixed; inset: 0; background: #1c1c1c; color: #eee; overflow: auto;
          padding: 12px; box-sizing: border-box; z-index: 10; }
#viewer[hidden] { display: none; }
#viewer .bar-line { display: flex; gap: 12px; align-items: center; margin-bottom: 8px; }
#viewer .label { font: 15px ui-monospace, monospace; }
#viewer .tick { border-top-color: #eee; }
#viewer .caption { color: #bbb; }
#viewer .full { display: flex; align-items: flex-start; gap: 6px; }
#viewer img { display: block; }
.crop { display: block; position: relative; overflow: hidden; flex: none; }
.crop img { position: absolute; max-width: none; }
table.batch { border-collapse: collapse; }
table.batch th { white-space: nowrap; }
table.batch th, table.batch td { text-align: left; vertical-align: top; padding: 4px 1em 4px 0; border-bottom: 1px solid #ddd; overflow-wrap: anywhere; }
table.batch td.name { max-width: 28em; }
table.batch td.count { text-align: right; }
table.batch .note { font-size: 12px; color: #666; }
table.batch tr.failed .note { color: #b00020; }
table.batch a.thumbnails { display: flex; gap: 4px; }
table.batch a.thumbnails img { display: block; }
</style>
)";

} // namespace

// The fraction is not clamped, so a value outside 0 to 1 places its mark outside the scale.
std::string css_percent(double fraction) {
    return number_text(100.0 * fraction, "%.4f") + "%";
}

std::string ticks_html(const std::vector<page_tick>& ticks) {
    std::string html;
    for (const auto& tick : ticks) {
        // The tick is a line of no height at its percentage; the style raises its text by 0.7em,
        // half the 1.4 line height, to centre it on that line. Ticks are positioned absolutely, so
        // their order in the list does not change where they lie.
        html += "<div class=\"tick\" style=\"top:" + css_percent(tick.from_top) +
                "\" data-label=\"" + html_escaped(tick.label) + "\"><span>" +
                html_escaped(tick.label) + "</span></div>";
    }
    return html;
}

std::string frequency_scale_html(const std::vector<page_tick>& ticks, const std::string& caption,
                                 const std::string& height) {
    // The caption goes below, so that the scale's top is the pictures' top.
    return "<div class=\"scale-box frequency\"><div class=\"scale frequency-ticks\" "
           "style=\"--scale-height:" +
           height + "\">" + ticks_html(ticks) + "</div><div class=\"caption\">" +
           html_escaped(caption) + "</div></div>";
}

std::string colour_bar_html(const std::vector<std::string>& stops,
                            const std::vector<page_tick>& ticks, const std::string& caption,
                            const std::string& height) {
    std::string gradient;
    for (const auto& stop : stops) {
        // Each stop brings its own comma because the direction comes first: two stops give
        // linear-gradient(to top,#000000,#ffffff), with the first, lowest level at the bottom.
        gradient += "," + stop;
    }
    return "<div class=\"scale-box colour-bar\"><div class=\"bar-row\" style=\"--scale-height:" +
           height + "\"><div class=\"scale bar\" style=\"background:linear-gradient(to top" +
           gradient + ")\"></div><div class=\"bar-ticks\">" + ticks_html(ticks) +
           "</div></div><div class=\"caption\">" + html_escaped(caption) + "</div></div>";
}

std::string thumbnail_html(const picture_frame& frame, const std::string& file_url,
                           const std::string& alt, int shown) {
    const std::string size = std::to_string(shown);
    // Ends inside the open width attribute, so that each branch below can finish it with its own
    // size.
    const std::string start =
        "<img src=\"" + file_url + "\" alt=\"" + html_escaped(alt) + "\" loading=\"lazy\" width=\"";
    if (frame.legend_cols <= 0) {
        return start + size + "\" height=\"" + size + "\">";
    }
    // The whole canvas at the scale that makes the picture `shown` pixels
    // wide, moved so that the picture fills the box that clips the rest.
    // Shrunk, it is a pixel larger each way, so that what shrinking blends
    // in from the axes beside it falls outside the box.
    const int margin = shown < frame.side ? 1 : 0;
    // The cast keeps the division from truncating, and side must not be 0 here. A side of 512
    // shown at 128 gives 130 / 512 = 0.25390625, and a plot_left of 64 then gives a left of -16.25
    // - 1 = -17.25 pixels: the picture spans -1 to 129 and the box shows 0 to 128.
    const double scale = static_cast<double>(shown + 2 * margin) / frame.side;
    const auto px = [](double pixels) { return number_text(pixels, "%.3f") + "px"; };
    // The width and height attributes give the canvas's full size, which the inline style
    // overrides with the scaled one. The offsets count from the crop box, which the stylesheet
    // makes the positioning parent.
    return "<span class=\"crop\" style=\"width:" + size + "px;height:" + size + "px\">" + start +
           std::to_string(frame.legend_cols) + "\" height=\"" + std::to_string(frame.legend_rows) +
           "\" style=\"width:" + px(frame.legend_cols * scale) +
           ";height:" + px(frame.legend_rows * scale) +
           ";left:" + px(-frame.plot_left * scale - margin) +
           ";top:" + px(-frame.plot_top * scale - margin) + "\"></span>";
}

// Leaves the body open for the caller to fill and close. more_style comes after the common style,
// so that its rules win where both are equally specific.
std::string page_start_html(const std::string& title, const std::string& more_style) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n" + std::string(page_head_common) +
           "<title>" + html_escaped(title) + "</title>\n" + page_style + more_style +
           "</head>\n<body>\n";
}
