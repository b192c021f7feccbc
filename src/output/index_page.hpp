#pragma once

#include "page_parts.hpp"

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
    int side = 0;         // of every picture, in pixels
    // Pictures drawn inside legends (--legend): their canvas, in pixels,
    // and the page draws no scales of its own; 0 for bare pictures.
    int legend_cols = 0;
    int legend_rows = 0;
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

// A recording of a batch as the batch's top page lists it.
struct batch_row {
    std::string name;   // as listed
    std::string folder; // its pictures' folder below the top page's, '/'-separated; empty: none
    std::int64_t picture_num = 0;
    std::string note; // its failure, or why nothing was pictured; empty when all went well
    bool failed = false;
};

// The whole HTML page of one recording: static, self-contained (inline style
// and script, no external resource), readable without script; the script
// adds a full-size view and the arrow keys. No name reaches the page but as
// escaped text or a percent-encoded URL.
std::string recording_page_html(const recording_page& page);

// The top page of a batch over the list `list_name`: one row per recording,
// linking its folder's page, with its picture count and any failure, and
// `failure`, why the run stopped, and `note`, why it has no row, unless they
// are empty.
std::string batch_page_html(const std::string& list_name, const std::vector<batch_row>& rows,
                            const std::string& failure, const std::string& note = "");

// "00:03:00": hours of at least two digits, more when needed.
std::string clock_time(std::int64_t second);

// "00:03:00-00:03:03": hours of at least two digits, more when needed.
std::string clock_span(std::int64_t from_second, std::int64_t to_second);
