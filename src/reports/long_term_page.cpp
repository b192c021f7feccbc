/*
 * Builds the deployment_page that describes a long-term run for its web page: settings, axes,
 * colours and one entry per picture with its recordings and gaps. long_term_page first fills what
 * the pictures share, then resolves the audio paths once, then walks the timeline's pictures. The
 * audio paths run parallel to the timeline's recordings and are looked up by the same index. Spans
 * are worked out in whole frames and become seconds from the picture's start, which shown_time
 * turns into clock times or times from the deployment's start.
 */
#include "long_term_page.hpp"

#include "index_page.hpp"
#include "long_term_metadata.hpp"
#include "long_term_picture.hpp"
#include "number_text.hpp"
#include "overview_pages.hpp"
#include "scale_text.hpp"
#include "web_text.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Pictures are shown at most this tall; taller ones are scaled down.
constexpr int most_shown_rows = 320;

// Frequency labels nearer than this many pixels would overlap.
constexpr double least_tick_pixels = 15.0;

// Steps of the time axis, each a multiple of the one before, so that the
// marks of a coarser step are among those of every finer one.
constexpr double tick_steps[] = {0.1,     0.5,     1.0,     5.0,     10.0,   30.0,
                                 60.0,    300.0,   900.0,   1800.0,  3600.0, 10800.0,
                                 21600.0, 43200.0, 86400.0, 604800.0};

// Marks no nearer than a picture's width over this many, without script.
constexpr double marks_without_script = 96.0;
// The same kind of limit for marks that carry a label. For a picture of 86400 s, 12 labels allow
// steps from 7200 s up, so 10800 s is taken and gives 8 labels.
constexpr double labels_without_script = 12.0;
// No more marks than this on the axis, at any zoom.
constexpr double most_marks = 1500.0;

// "5", "0.25": a bin's seconds, exactly.
std::string bin_seconds_text(const long_term_timeline& timeline) {
    long_term_timeline bins; // off the clock, so that its first bin's end reads as seconds
    bins.bin_numerator = timeline.bin_numerator;
    bins.bin_denominator = timeline.bin_denominator;
    // Bin 0 starts at second 0, so the start of bin 1 is the length of one bin: a numerator of 1
    // over a denominator of 4 gives 0.25.
    return bin_start_text(bins, 1);
}

// "03:00:00", "00:00:00.5": seconds as hours, minutes and seconds.
std::string offset_text(double seconds) {
    // Rounded to whole milliseconds before it is split, so that a value just under a full second
    // carries over into the seconds rather than showing as a long fraction.
    const long long milliseconds = std::llround(seconds * 1000.0);
    std::string text = clock_time(milliseconds / 1000);
    if (milliseconds % 1000 != 0) {
        // Adding 1000 and dropping the first digit keeps the leading zeros: 50 ms becomes 1050,
        // then 050, and loses its last zero to read .05. The trimming loop stops in time because
        // the remainder is not 0.
        text += "." + std::to_string(1000 + milliseconds % 1000).substr(1);
        while (text.back() == '0') {
            text.pop_back();
        }
    }
    return text;
}

// Lays out the marks of the time axis for a picture of span seconds. Each mark carries the
// coarsest step it falls on, besides flags for what is shown and labelled without script. For
// 86400 s the usable steps run from 60 to 43200 s, marks are shown every 900 s and labels every
// 10800 s.
std::vector<time_tick> time_ticks(double span) {
    std::vector<double> steps;
    for (const double step : tick_steps) {
        // A step is of use if it divides the span into at least 2 and at most most_marks parts.
        // For 86400 s a step of 30 s would make 2880 parts and is dropped, while 60 s makes 1440
        // and stays.
        if (span / step <= most_marks && span / step >= 2.0) {
            steps.push_back(step);
        }
    }
    // Happens for a span below 0.2 s, where even the finest step fits less than twice. Taking back
    // or front of the empty list below would be undefined.
    if (steps.empty()) {
        return {};
    }
    double label_step = steps.back();
    double mark_step = steps.back();
    // Runs from coarse to fine, so the last step that still meets a limit wins, and that is the
    // finest one. If none meets it, the coarsest step set above stays: 1100000 s divided by 86400
    // is 12.7, over the limit of 12, yet labels are still set every 86400 s.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        label_step = span / *step <= labels_without_script ? *step : label_step;
        mark_step = span / *step <= marks_without_script ? *step : mark_step;
    }
    std::vector<time_tick> ticks;
    // In tenths of a second, so that multiples are exact.
    const auto tenths = [](double seconds) { return std::llround(seconds * 10.0); };
    // Marks are laid at the finest usable step and the coarser ones picked out among them. The
    // right edge itself gets no mark.
    for (long long at = 0; at < tenths(span); at += tenths(steps.front())) {
        time_tick tick;
        tick.from_left = static_cast<double>(at) / 10.0 / span;
        tick.label = offset_text(static_cast<double>(at) / 10.0);
        // Steps rise, so the last one that divides the position is kept. In a picture of 86400 s,
        // 01:30:00 is 5400 s and ends up with 1800, so it is shown but has no label; position 0
        // divides by every step and takes the coarsest.
        for (const double step : steps) {
            tick.step_seconds = at % tenths(step) == 0 ? step : tick.step_seconds;
        }
        tick.shown = tick.step_seconds >= mark_step;
        tick.labelled = tick.step_seconds >= label_step;
        // With labels a minute or more apart the seconds say nothing, so 03:00:00 is shortened to
        // 03:00. A label that does not end in :00 keeps its full text.
        const bool minutes = label_step >= 60.0 && tick.label.size() > 3 &&
                             tick.label.compare(tick.label.size() - 3, 3, ":00") == 0;
        tick.shown_label = minutes ? tick.label.substr(0, tick.label.size() - 3) : tick.label;
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

// "Wed": the day of the week of clock time `time`.
std::string weekday(clock_seconds time) {
    static const char* const names[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    // Subtracting 86399 makes the division round down before 1970: second -1 gives day -1, not day
    // 0.
    const std::int64_t day = (time >= 0 ? time : time - 86399) / 86400; // 1970-01-01: a Thursday
    // The remainder of a negative day is negative in C++, so 7 is added before the second
    // remainder. Day -1 becomes index 6, "Wed", the day before the Thursday at index 0.
    return names[((day % 7) + 7) % 7];
}

// "2024-06-12 Wed" for the days of pictures first .. end - 1 that are days,
// "2024-06-12 13:00:00 to 14:00:00" otherwise; seconds from the
// deployment's start without a clock.
std::string span_label(const long_term_timeline& timeline, std::int64_t first, std::int64_t end) {
    const std::int64_t from = first * timeline.step_seconds;
    const std::int64_t to = end * timeline.step_seconds;
    if (!timeline.origin) {
        return clock_span(from, to);
    }
    std::string start = iso_text(*timeline.origin + from);
    std::string stop = iso_text(*timeline.origin + to);
    // The end is the start of the day after, so one day is taken off to name the last day covered.
    // Pictures of one day from midnight get a single date and its weekday; pictures of seven days
    // get the first and last date.
    if (timeline.step_seconds % 86400 == 0) {
        const std::string last = iso_text(*timeline.origin + to - 86400).substr(0, 10);
        return last == start.substr(0, 10)
                   ? start.substr(0, 10) + " " + weekday(*timeline.origin + from)
                   : start.substr(0, 10) + " to " + last;
    }
    // Character 10 of the ISO text is the T between date and time, and the ten characters before
    // it are the date. The comparison below leaves out the second date when both are the same.
    start[10] = ' ';
    stop[10] = ' ';
    return start + " to " + (stop.compare(0, 10, start, 0, 10) == 0 ? stop.substr(11) : stop);
}

// Seconds from the picture's start as the page shows a time: of the day on
// the clock, else from the deployment's start.
std::string shown_time(const long_term_timeline& timeline, std::int64_t picture, double seconds) {
    if (!timeline.origin) {
        return offset_text(static_cast<double>(picture * timeline.step_seconds) + seconds);
    }
    // Second of the day at which the picture starts. The added 86400 keeps it from 0 to 86399 for
    // clock times before 1970 as well.
    const std::int64_t start =
        ((*timeline.origin + picture * timeline.step_seconds) % 86400 + 86400) % 86400;
    // A span that ends at midnight ends at 24:00:00.
    const double at = std::fmod(static_cast<double>(start) + seconds, 86400.0);
    // A start of 82800 s plus 3600 s comes to 86400, whose remainder is 0, and is shown as
    // 24:00:00. A sum of exactly 0 is the start of the picture's own day and stays 00:00:00.
    return offset_text(at == 0.0 && static_cast<double>(start) + seconds > 0.0 ? 86400.0 : at);
}

// The recordings picture `picture` holds, with their players.
std::vector<picture_recording> recordings_of(const long_term_timeline& timeline,
                                             std::int64_t picture,
                                             const std::vector<std::string>& paths) {
    const std::int64_t per_picture = timeline.bins_per_picture;
    const std::int64_t from = bin_first_frame(timeline, picture * per_picture);
    const std::int64_t to = bin_first_frame(timeline, (picture + 1) * per_picture);
    const double rate = static_cast<double>(timeline.sample_rate);
    std::vector<picture_recording> held;
    for (std::size_t i = 0; i < timeline.recordings.size(); ++i) {
        const placed_recording& placed = timeline.recordings[i];
        // Keeps the part of the recording that lies inside the picture. One that only touches an
        // edge has begin equal to end and is skipped.
        const std::int64_t begin = std::max(from, placed.first_frame);
        const std::int64_t end = std::min(to, placed.first_frame + placed.frame_num);
        if (begin >= end) {
            continue;
        }
        picture_recording recording;
        recording.name = placed.name;
        // paths must have one entry for each recording of the timeline, in the same order;
        // audio_paths builds it so.
        recording.audio_path = paths[i];
        recording.audio_note = placed.why_silent.empty()
                                   ? "its path cannot be resolved from the page's folder"
                                   : placed.why_silent;
        // These two count from the picture's start, while offset_seconds counts from the
        // recording's. A recording that began 600 s before the picture has from_seconds 0 and
        // offset_seconds 600, the point in the audio that matches the picture's left edge.
        recording.from_seconds = static_cast<double>(begin - from) / rate;
        recording.to_seconds = static_cast<double>(end - from) / rate;
        recording.offset_seconds = static_cast<double>(begin - placed.first_frame) / rate;
        recording.span_text = shown_time(timeline, picture, recording.from_seconds) + "-" +
                              shown_time(timeline, picture, recording.to_seconds);
        held.push_back(std::move(recording));
    }
    return held;
}

// Runs of the picture's columns with no segment of audio.
std::vector<picture_gap> gaps_of(const long_term_timeline& timeline, std::int64_t picture,
                                 const segment_layout& layout) {
    const std::int64_t per_picture = timeline.bins_per_picture;
    // Asks for the same coverage and applies the same test as the metadata does, so the page and
    // the JSON file name the same columns as gaps.
    const std::vector<bin_coverage> coverage =
        coverage_of(timeline, picture * per_picture, per_picture, layout);
    const auto empty = [&coverage](std::int64_t c) {
        return coverage[static_cast<std::size_t>(c)].segment_num == 0;
    };
    const std::int64_t first_frame = bin_first_frame(timeline, picture * per_picture);
    // Also called with the column after the last, where it gives the end of the picture; this is
    // fine because it reads bin edges and not the coverage list.
    const auto seconds_at = [&timeline, picture, per_picture, first_frame](std::int64_t column) {
        return static_cast<double>(bin_first_frame(timeline, picture * per_picture + column) -
                                   first_frame) /
               static_cast<double>(timeline.sample_rate);
    };
    std::vector<picture_gap> gaps;
    for (std::int64_t c = 0; c < per_picture; ++c) {
        if (!empty(c)) {
            continue;
        }
        picture_gap gap{c, c, ""};
        // The bound is tested before empty, which would otherwise index past the end of the
        // coverage.
        while (gap.last_column + 1 < per_picture && empty(gap.last_column + 1)) {
            ++gap.last_column;
        }
        gap.span_text = shown_time(timeline, picture, seconds_at(c)) + "-" +
                        shown_time(timeline, picture, seconds_at(gap.last_column + 1));
        // Skips the rest of the run, so that each gap is added once and not again from its second
        // column.
        c = gap.last_column;
        gaps.push_back(std::move(gap));
    }
    return gaps;
}

// Each recording's path from the page's folder, where a browser plays it.
std::vector<std::string> audio_paths(const long_term_timeline& timeline, const std::string& out_dir,
                                     std::vector<std::string>& notes) {
    std::vector<std::string> paths;
    std::map<std::string, std::int64_t> silent; // why, how many
    for (const placed_recording& placed : timeline.recordings) {
        // An entry is added even when there is no path. Leaving it out would shift the later ones
        // and pair recordings with the wrong audio.
        paths.push_back(placed.why_silent.empty() ? path_from_folder(placed.name, out_dir) : "");
        if (paths.back().empty()) {
            ++silent[placed.why_silent.empty()
                         ? "the recording's path cannot be resolved from the page's folder"
                         : placed.why_silent];
        }
    }
    // One note for each reason and not for each recording, so a long deployment with a single
    // cause gets one line with a count.
    for (const auto& [why, count] : silent) {
        notes.push_back(std::to_string(count) + (count == 1 ? " recording" : " recordings") +
                        " without a player: " + why);
    }
    return paths;
}

// Returns pairs of a name and its text. The lines on colours and level scale apply to PNG output
// alone; arrays get one line on their layout in their place.
std::vector<std::pair<std::string, std::string>> page_settings(const long_term_timeline& timeline,
                                                               const long_term_plan& plan) {
    const std::size_t count = timeline.recordings.size();
    const std::string bin = bin_seconds_text(timeline);
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("recordings",
                       std::to_string(count) + (count == 1 ? " recording" : " recordings") +
                           (timeline.origin ? " on the recorders' clock"
                                            : " end to end from second 0 (no start times)") +
                           ", " + std::to_string(timeline.sample_rate) + " Hz, channel " +
                           std::to_string(plan.channel));
    // For seven pictures of a day in bins of a minute this reads: 7 of 86400 s, each 1440 columns
    // of 60 s, followed by the statistic.
    lines.emplace_back("pictures", std::to_string(timeline.pictures.size()) + " of " +
                                       std::to_string(timeline.step_seconds) + " s, each " +
                                       std::to_string(timeline.bins_per_picture) + " columns of " +
                                       bin + " s: the " + statistic_text(plan.statistic) +
                                       " of its segments' spectra");
    if (plan.format == output_format::png) {
        lines.emplace_back("colour map", colour_map_name(plan.style.colours));
        lines.emplace_back("level scale", level_scale_text(plan.style.scale, plan.full_scale));
        lines.emplace_back("gaps", "columns without audio are magenta (" + hex_colour(gap_colour) +
                                       "), a colour no level takes");
    } else {
        lines.emplace_back("arrays", "NumPy files of dB, rows by columns; NaN without audio");
    }
    lines.emplace_back("frequency axis",
                       frequency_axis_text(plan.analysis.axis, plan.analysis.layout.length));
    lines.emplace_back("spectra", spectra_text(plan.analysis));
    return lines;
}

} // namespace

deployment_page long_term_page(const run_settings& settings, const long_term_timeline& timeline,
                               const long_term_plan& plan) {
    deployment_page page;
    // Outside a batch the first recording gives the title, so the timeline must hold at least one.
    page.title = !settings.batch                ? timeline.recordings.front().name
                 : settings.wav_filename == "-" ? "recordings listed on standard input"
                                                : settings.wav_filename;
    page.settings = page_settings(timeline, plan);
    page.pictures = plan.format == output_format::png;
    page.columns = timeline.bins_per_picture;
    page.rows = plan.rows;
    page.shown_rows = std::min(plan.rows, most_shown_rows);
    page.bin_seconds = bin_seconds_text(timeline);
    page.clock = timeline.origin.has_value();
    const frequency_axis& axis = plan.analysis.axis;
    page.frequency_caption = frequency_caption(axis.axis_scale);
    // The least distance is passed as a share of the shown height: 15 pixels of 320 are about
    // 0.047, while a picture of 100 rows needs 0.15 and so gets fewer labels.
    page.frequency_ticks =
        frequency_marks(axis, least_tick_pixels / static_cast<double>(page.shown_rows));
    page.colour_stops = colour_bar_text(plan.style.colours);
    page.level_ticks = level_marks(plan.style.scale);
    page.level_caption = level_caption(plan.style.scale, plan.full_scale);
    page.gap_colour = hex_colour(gap_colour);
    page.time_ticks = time_ticks(static_cast<double>(timeline.step_seconds));
    // A mark can stand for a time of day in every picture alike only if each picture lasts exactly
    // one day on a clock.
    page.time_caption = timeline.origin && timeline.step_seconds == 86400
                            ? "time of day"
                            : "time from each picture's start";
    // Called once before the loop, since it also adds the notes on recordings without a player,
    // which would repeat if it ran for each picture.
    const std::vector<std::string> paths =
        audio_paths(timeline, settings.out_dir, page.audio_notes);
    for (std::size_t i = 0; i < timeline.pictures.size(); ++i) {
        const std::int64_t picture = timeline.pictures[i];
        deployment_picture shown;
        shown.file_name = picture_name(timeline, picture, plan.extension);
        shown.label = span_label(timeline, picture, picture + 1);
        shown.start = bin_start_text(timeline, picture * timeline.bins_per_picture);
        // Names the stretch left out between two listed pictures: after 3 comes 6, so the label
        // covers 4 up to but not including 6. The list has to be in rising order for this to work.
        if (i > 0 && timeline.pictures[i - 1] + 1 < picture) {
            shown.missing_before = span_label(timeline, timeline.pictures[i - 1] + 1, picture);
        }
        shown.recordings = recordings_of(timeline, picture, paths);
        shown.gaps = gaps_of(timeline, picture, plan.analysis.layout);
        page.deployment.push_back(std::move(shown));
    }
    return page;
}
