#pragma once

#include <string>
#include <vector>

// What every page of a run shares: its head (the policy that keeps any
// script or request but the page's own out), its style, and its scales.
// Every text is escaped here; callers pass it as it is.

// A mark on one of the page's scales: where it lies, as a fraction of the
// scale's height from its top (0 to 1), and its text.
struct page_tick {
    double from_top = 0.0;
    std::string label;
};

// How a run's pictures are drawn: `side` pixels square, alone, or inside a
// legend (--legend) on a canvas of `legend_cols` x `legend_rows` pixels
// (0: none) with the picture's top left pixel at `plot_left`, `plot_top`.
// Thumbnails show the picture alone: a legend's text, shrunk, is unreadable.
struct picture_frame {
    int side = 0;
    int legend_cols = 0;
    int legend_rows = 0;
    int plot_left = 0;
    int plot_top = 0;
};

// A thumbnail of a picture of `frame` at `file_url` (percent-encoded),
// `shown` pixels square, lazily loaded, with `alt` (escaped here): the
// picture alone, cut out of its legend's canvas by the page's style where
// it has one, so that no extra file is needed for it.
std::string thumbnail_html(const picture_frame& frame, const std::string& file_url,
                           const std::string& alt, int shown);

// The page from its doctype to the opening <body>, titled `title`, with the
// common style and then `more_style` (a <style> element, or empty).
std::string page_start_html(const std::string& title, const std::string& more_style = "");

// "12.5000%": a fraction as a CSS percentage.
std::string css_percent(double fraction);

// A scale's ticks, each placed from the top of the scale's box, its label
// also kept in data-label for readers of the page.
std::string ticks_html(const std::vector<page_tick>& ticks);

// A frequency axis of `height` (a CSS length) with its caption below, so
// that the scale's top is the pictures' top.
std::string frequency_scale_html(const std::vector<page_tick>& ticks, const std::string& caption,
                                 const std::string& height);

// A colour bar of `height` from `stops` ("#rrggbb", lowest level first),
// its ticks and its caption.
std::string colour_bar_html(const std::vector<std::string>& stops,
                            const std::vector<page_tick>& ticks, const std::string& caption,
                            const std::string& height);
