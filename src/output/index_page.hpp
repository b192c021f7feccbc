#pragma once

#include "page_parts.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A window of the run as the page lists it.
struct page_window {
    std::int64_t cur_start_second = 0;
    std::int64_t cur_end_second = 0;
    std::string file_name; // in the page's own folder
    bool kept = false;     // found from an earlier run and listed (-k)
};

// Everything the page of one recording shows; every text as it is (the page
// escapes it), every path unencoded (the page percent-encodes it).
struct recording_page {
    std::string name;                                          // as given or listed
    std::vector<std::pair<std::string, std::string>> settings; // label, value
    // Path from the page's folder to the recording, '/'-separated; empty
    // when the page offers no player, and audio_note says why.
    std::string audio_path;
    std::string audio_note;
    bool pictures = true; // false: the windows are arrays, linked, not shown
    // Of every picture; thumbnails show the picture alone, beside the
    // page's own scales, and the full-size view a legend's whole canvas.
    picture_frame frame;
    std::vector<page_tick> frequency_ticks;
    std::string frequency_caption;
    std::vector<std::string> colour_stops; // "#rrggbb" of levels 0 .. 255 (bottom to top)
    std::vector<page_tick> level_ticks;
    std::string level_caption;
    std::vector<page_window> windows; // in window order
    std::string nothing_pictured;     // why there is no window, when there is none
    std::string failure;              // why the recording's run stopped, if it did
    std::int64_t unwritten_num = 0;   // pictures that could not be written
};

// How many of a recording's first pictures a batch's top page shows: a
// row of them, each at most 96 pixels square, fits beside the name and
// count in a window 1280 pixels wide, and says what the recording sounds
// like without making the page a second copy of every recording's page.
constexpr std::size_t batch_thumbnail_num = 6;

// A recording of a batch as the batch's top page lists it.
struct batch_row {
    std::string name;   // as listed
    std::string folder; // its pictures' folder below the top page's, '/'-separated; empty: none
    std::int64_t picture_num = 0;
    std::string note; // its failure, or why nothing was pictured; empty when all went well
    bool failed = false;
    // Its first pictures (at most batch_thumbnail_num), file names in
    // `folder`; none for arrays.
    std::vector<page_window> thumbnails;
    picture_frame frame; // of those pictures
};

// A batch's top page: the list's name, a row per recording in list order,
// `failure`, why the run stopped, and `note`, why there is no row, unless
// they are empty; `arrays`: the run wrote arrays, not pictures.
struct batch_page {
    std::string list_name;
    std::vector<batch_row> rows;
    std::string failure;
    std::string note;
    bool arrays = false;
};

// The whole HTML page of one recording: static, self-contained (inline style
// and script, no external resource), readable without script; the script
// adds a full-size view and the arrow keys. No name reaches the page but as
// escaped text or a percent-encoded URL.
std::string recording_page_html(const recording_page& page);

// The top page of a batch: one row per recording, its name linking its
// folder's page, with its picture count, any failure, and its first
// pictures as thumbnails (lazily loaded) linking the same page. As static,
// self-contained and escaped as a recording's page, and without script.
std::string batch_page_html(const batch_page& page);

// "00:03:00": hours of at least two digits, more when needed.
std::string clock_time(std::int64_t second);

// "00:03:00-00:03:03": hours of at least two digits, more when needed.
std::string clock_span(std::int64_t from_second, std::int64_t to_second);
