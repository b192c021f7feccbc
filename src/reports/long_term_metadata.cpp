/*
 * Writes the JSON text that describes a long-term run: its settings, the recordings on the
 * timeline and what each picture holds. long_term_metadata_text builds the top level and calls
 * picture_json for every picture of the timeline, which in turn gathers that picture's recordings,
 * gaps and partial columns. Positions are kept as whole frames and turned into text or seconds
 * only when written, so neighbouring spans share the same edges. Spans are half-open in frames and
 * times, while column numbers are inclusive and count from the picture's own first column. The
 * text is assembled by hand, so commas and brackets are the responsibility of each function.
 */
#include "long_term_metadata.hpp"

#include "axis_values.hpp"
#include "long_term_picture.hpp"
#include "metadata_file.hpp"
#include "settings_description.hpp"

#include <algorithm>

// Declared extern in the header, which gives this const pointer external linkage; without that
// declaration it would be private to this source file.
const char* const long_term_metadata_name = "metadata.json";

namespace {

// Where a frame of the timeline lies: its clock time, or its second.
std::string frame_text(const long_term_timeline& timeline, std::int64_t frame) {
    const std::int64_t rate = timeline.sample_rate;
    // Rounds down for negative frames too, where plain division would round towards zero. At 1000
    // frames a second, frame -250 gives -((250 + 999) / 1000) = -1, which leaves a rest of 750.
    const std::int64_t whole = frame >= 0 ? frame / rate : -((-frame + rate - 1) / rate);
    const std::int64_t rest = frame - whole * rate;
    std::string fraction;
    if (rest != 0) {
        // The rest is below one second, so its number starts with a 0 before the point; dropping
        // that character turns 0.75 into .75, ready to follow the whole seconds. This relies on
        // json_number writing plain decimals.
        fraction = json_number(static_cast<double>(rest) / static_cast<double>(rate)).substr(1);
    }
    if (!timeline.origin) {
        return json_string(std::to_string(whole) + fraction);
    }
    return json_string(iso_text(*timeline.origin + whole) + fraction);
}

// Lists all recordings in timeline order. Each end is the first frame after the recording, so one
// that follows without a pause starts at the very time the last one ended.
std::string recordings_json(const long_term_timeline& timeline) {
    std::string text = "[";
    for (const placed_recording& placed : timeline.recordings) {
        // The text holds only the opening bracket until an entry is added, so a size above 1 means
        // a comma is due. The other lists here use the same test.
        text += std::string(text.size() > 1 ? ",\n    " : "\n    ") + "{" +
                json_name_members("name", placed.name) +
                ", \"start\": " + frame_text(timeline, placed.first_frame) +
                ", \"end\": " + frame_text(timeline, placed.first_frame + placed.frame_num) +
                ", \"start_from\": " +
                (placed.start_source.empty() ? "null" : json_string(placed.start_source)) +
                ", \"frames\": " + json_number(static_cast<double>(placed.frame_num)) + "}";
    }
    return text + "\n  ]";
}

// The recordings a picture holds, with the columns and times of each.
std::string picture_recordings(const long_term_timeline& timeline, std::int64_t picture) {
    const std::int64_t per_picture = timeline.bins_per_picture;
    const std::int64_t from = bin_first_frame(timeline, picture * per_picture);
    const std::int64_t to = bin_first_frame(timeline, (picture + 1) * per_picture);
    std::string text = "[";
    for (const placed_recording& placed : timeline.recordings) {
        // The overlap of the picture's frames with the recording's. A recording that runs across
        // the edge of a picture is therefore listed in both pictures, each time with its own part.
        const std::int64_t begin = std::max(from, placed.first_frame);
        const std::int64_t end = std::min(to, placed.first_frame + placed.frame_num);
        if (begin >= end) {
            continue;
        }
        const std::int64_t first_column = bin_of_frame(timeline, begin) - picture * per_picture;
        // end is exclusive, so the last frame held is end - 1. With bins of 100 frames, a part
        // covering frames 0 to 200 ends in column 1; looking up frame 200 itself would name column
        // 2, which it never touches.
        const std::int64_t last_column = bin_of_frame(timeline, end - 1) - picture * per_picture;
        text += std::string(text.size() > 1 ? ", " : "") + "{" +
                json_name_members("name", placed.name) +
                ", \"first_column\": " + json_number(static_cast<double>(first_column)) +
                ", \"last_column\": " + json_number(static_cast<double>(last_column)) +
                ", \"from\": " + frame_text(timeline, begin) +
                ", \"to\": " + frame_text(timeline, end) + ", \"offset_seconds\": " +
                json_number(static_cast<double>(begin - placed.first_frame) /
                            static_cast<double>(timeline.sample_rate)) +
                "}";
    }
    return text + "]";
}

// Runs of columns with no segment, and columns with some audio but not all.
void gaps_and_partials(const long_term_timeline& timeline, std::int64_t picture,
                       const segment_layout& layout, std::string& gaps, std::string& partial) {
    const std::int64_t per_picture = timeline.bins_per_picture;
    const std::int64_t first_bin = picture * per_picture;
    // One entry for each column of this picture, indexed from 0, so first_bin is added back
    // wherever a bin of the whole timeline is needed.
    const std::vector<bin_coverage> coverage =
        coverage_of(timeline, first_bin, per_picture, layout);
    gaps = "[";
    partial = "[";
    for (std::int64_t c = 0; c < per_picture; ++c) {
        const bin_coverage& covered = coverage[static_cast<std::size_t>(c)];
        // This test comes first, so a column whose audio is too short for a single segment counts
        // as a gap and is not listed as partial.
        if (covered.segment_num == 0) {
            std::int64_t last = c;
            while (last + 1 < per_picture &&
                   coverage[static_cast<std::size_t>(last + 1)].segment_num == 0) {
                ++last;
            }
            // The end time is where the column after the run starts. For a run that reaches the
            // right edge, that is the first bin of the next picture.
            gaps +=
                std::string(gaps.size() > 1 ? ", " : "") +
                "{\"first_column\": " + json_number(static_cast<double>(c)) +
                ", \"last_column\": " + json_number(static_cast<double>(last)) +
                ", \"from\": " + frame_text(timeline, bin_first_frame(timeline, first_bin + c)) +
                ", \"to\": " +
                frame_text(timeline, bin_first_frame(timeline, first_bin + last + 1)) + "}";
            // Continues after the run: with columns 3 to 5 empty, one entry is written and the
            // loop's increment moves on to column 6.
            c = last;
            continue;
        }
        // Measured from the edges of this very column, because a bin's length is a ratio of
        // seconds and need not come to the same whole number of frames each time.
        const std::int64_t bin_frames =
            bin_first_frame(timeline, first_bin + c + 1) - bin_first_frame(timeline, first_bin + c);
        if (covered.frame_num < bin_frames) {
            partial +=
                std::string(partial.size() > 1 ? ", " : "") +
                "{\"column\": " + json_number(static_cast<double>(c)) + ", \"audio_seconds\": " +
                json_number(static_cast<double>(covered.frame_num) /
                            static_cast<double>(timeline.sample_rate)) +
                ", \"segments\": " + json_number(static_cast<double>(covered.segment_num)) + "}";
        }
    }
    gaps += "]";
    partial += "]";
}

// Gives one object of the pictures list. The picture's end is written as the start of the next
// picture's first bin, so the spans of successive pictures meet exactly.
std::string picture_json(const long_term_timeline& timeline, const long_term_plan& plan,
                         std::int64_t picture) {
    const std::int64_t per_picture = timeline.bins_per_picture;
    std::string columns = "[";
    for (std::int64_t c = 0; c < per_picture; ++c) {
        columns += std::string(c == 0 ? "" : ", ") +
                   json_string(bin_start_text(timeline, picture * per_picture + c));
    }
    std::string gaps;
    std::string partial;
    // Fills both strings in one pass over the coverage, and has to run before the return
    // expression that inserts them.
    gaps_and_partials(timeline, picture, plan.analysis.layout, gaps, partial);
    return "{\"file\": " + json_string(picture_name(timeline, picture, plan.extension)) +
           ",\n     \"from\": " + json_string(bin_start_text(timeline, picture * per_picture)) +
           ", \"to\": " + json_string(bin_start_text(timeline, (picture + 1) * per_picture)) +
           ",\n     \"recordings\": " + picture_recordings(timeline, picture) +
           ",\n     \"gaps\": " + gaps + ",\n     \"partial_columns\": " + partial +
           ",\n     \"column_starts\": " + columns + "]}";
}

} // namespace

// The percentile case leaves the switch because its text depends on a value: a percentile of 95
// gives "p95".
std::string statistic_text(const bin_statistic& statistic) {
    switch (statistic.kind) {
    case bin_statistic_kind::mean:
        return "mean";
    case bin_statistic_kind::median:
        return "median";
    case bin_statistic_kind::min:
        return "min";
    case bin_statistic_kind::max:
        return "max";
    case bin_statistic_kind::percentile:
        break;
    }
    return "p" + json_number(statistic.percentile);
}

std::string long_term_metadata_text(const long_term_timeline& timeline,
                                    const long_term_plan& plan) {
    const bool npy = plan.format == output_format::npy;
    std::string text = "{\n";
    // Adds one top-level member. The value must already be JSON, so plain text goes through
    // json_string first, while numbers, lists and objects go in as they are. A comma always
    // follows, which means this cannot write the last member.
    const auto field = [&text](const std::string& name, const std::string& value) {
        text += "  " + json_string(name) + ": " + value + ",\n";
    };
    field("program", json_string("sonoslice"));
    field("long_term", "true");
    field("sample_rate", json_number(plan.sample_rate));
    field("channel", json_number(plan.channel));
    field("picture_seconds", json_number(static_cast<double>(timeline.step_seconds)));
    // The bin is held as a fraction and divided only here: 1 over 4 is written as a quarter of a
    // second.
    field("bin_seconds", json_number(static_cast<double>(timeline.bin_numerator) /
                                     static_cast<double>(timeline.bin_denominator)));
    field("columns_per_picture", json_number(static_cast<double>(timeline.bins_per_picture)));
    field("statistic", json_string(statistic_text(plan.statistic)));
    field("clock", json_string(timeline.origin ? "the recorder's, ISO 8601 without a time zone"
                                               : "seconds from the first recording's start"));
    field("format", json_string(npy ? "npy" : "png"));
    field("analysis", analysis_json(plan.analysis, plan.like, plan.full_scale));
    field("values", json_string(values_description(plan.format, plan.style, plan.full_scale)));
    field("levels", levels_json(plan.format, plan.style, plan.full_scale));
    field("gaps", json_string(npy ? "columns with no segment of audio are NaN"
                                  : "columns with no segment of audio are magenta, " +
                                        std::string("a colour no level takes")));
    field("gap_colour", "[" + json_number(gap_colour[0]) + ", " + json_number(gap_colour[1]) +
                            ", " + json_number(gap_colour[2]) + "]");
    field("row_hertz", json_list(row_frequencies(plan.analysis, plan.sample_rate)));
    field("recordings", recordings_json(timeline));
    std::string pictures = "[";
    // Goes by the timeline's own list, so picture numbers may skip, and a number left out has no
    // entry.
    for (const std::int64_t picture : timeline.pictures) {
        pictures += std::string(pictures.size() > 1 ? ",\n    " : "\n    ") +
                    picture_json(timeline, plan, picture);
    }
    // Written without field because it closes the object, and JSON allows no comma after the last
    // member.
    text += "  \"pictures\": " + pictures + "\n  ]\n}\n";
    return text;
}
