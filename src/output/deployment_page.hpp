#pragma once

#include "page_parts.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The page of a deployment's long-term pictures: its pictures one under
// another on one time axis, each naming its recordings and gaps; a click on a
// column plays the recording that holds it from that second. Every text as
// it is (the page escapes it), every path unencoded (the page
// percent-encodes it).

// A mark of the time axis: where it lies, as a fraction of a picture's
// width from its left, its label, and the coarsest step (in seconds) it is
// a multiple of, so that the page's script shows and labels only the steps
// its width has room for; `shown` and `labelled` as the page is without
// script.
struct time_tick {
    double from_left = 0.0;
    std::string label;       // "03:00:00"
    std::string shown_label; // as shown without script: "03:00"
    double step_seconds = 0.0;
    bool shown = false;
    bool labelled = false;
};

// One recording's stretch within one picture.
struct picture_recording {
    std::string name; // as listed
    // Path from the page's folder to the recording, '/'-separated; empty
    // when the page offers no player for it, and audio_note says why.
    std::string audio_path;
    std::string audio_note;
    double from_seconds = 0.0;   // where its audio begins, from the picture's start
    double to_seconds = 0.0;     // where it ends
    double offset_seconds = 0.0; // into the recording at from_seconds
    std::string span_text;       // "00:20:00-00:30:00" as the page shows it
};

// A run of columns of a picture with no segment of audio.
struct picture_gap {
    std::int64_t first_column = 0;
    std::int64_t last_column = 0;
    std::string span_text;
};

struct deployment_picture {
    std::string file_name; // in the page's own folder
    std::string label;     // "2024-06-12", "2024-06-12 13:00", "00:00:00-01:00:00"
    // Its start for the page's script: "2024-06-12T00:00:00" on the clock,
    // or seconds from the deployment's start ("3600") without one.
    std::string start;
    // Spans before it without any audio, and so without a picture
    // ("2024-06-14 to 2024-06-15"); empty when it follows the one before.
    std::string missing_before;
    std::vector<picture_recording> recordings; // in time order
    std::vector<picture_gap> gaps;             // in column order
};

struct deployment_page {
    std::string title;                                         // the recording's or the list's name
    std::vector<std::pair<std::string, std::string>> settings; // label, value
    bool pictures = true; // false: arrays, linked and not shown
    std::int64_t columns = 1;
    int rows = 1;                         // of a picture, in pixels
    int shown_rows = 1;                   // as the page shows it
    std::string bin_seconds;              // exactly, as a decimal: "5", "0.25"
    bool clock = true;                    // starts are clock times, not seconds from 0
    std::vector<std::string> audio_notes; // why some recordings have no player
    std::vector<page_tick> frequency_ticks;
    std::string frequency_caption;
    std::vector<std::string> colour_stops; // "#rrggbb" of levels 0 .. 255
    std::vector<page_tick> level_ticks;
    std::string level_caption;
    std::string gap_colour; // "#rrggbb"
    std::vector<time_tick> time_ticks;
    std::string time_caption;
    std::vector<deployment_picture> deployment; // in time order
};

// The whole HTML page: static, self-contained (inline style and script, no
// external resource), readable without script; the script adds the player
// of a clicked column and the horizontal zoom, down to one screen pixel per
// column. No name reaches the page but as escaped text or a
// percent-encoded URL, and no data of the run becomes script.
std::string deployment_page_html(const deployment_page& page);
