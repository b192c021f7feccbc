#pragma once

#include "power_spectrogram.hpp"
#include "run_settings.hpp"
#include "start_time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A long-term run's recordings on one timeline, counted in frames from its
// origin: the start of its first picture, a round clock time of the
// picture's span (midnight for a day, the hour for an hour, a multiple of
// the span since midnight otherwise), or second 0 when no recording has a
// start time and they lie end to end. Bins and pictures are numbered from
// the origin; bin b begins at frame floor(b * seconds * rate), in whole
// numbers, so that bins of decimal seconds never drift.

struct placed_recording {
    std::string name;                   // as given or listed
    std::int64_t frame_num = 0;         // frames it holds
    std::int64_t first_frame = 0;       // on the timeline
    std::optional<clock_seconds> start; // on the recorder's clock
    std::string start_source;           // where the start came from: "bext", "GUANO", "file name"
    double full_scale = 1.0;            // of its encoding, as recording_properties states it
    std::string why_silent;             // why a browser cannot play it from its path; "": one can
};

struct long_term_timeline {
    std::int64_t sample_rate = 1;
    std::int64_t channel_num = 1;
    std::int64_t bin_numerator = 1; // seconds per bin: numerator / denominator
    std::int64_t bin_denominator = 1;
    std::int64_t bins_per_picture = 1;
    std::int64_t step_seconds = 1;
    std::optional<clock_seconds> origin;      // none: pictures named by seconds from 0
    std::vector<placed_recording> recordings; // in time order, none overlapping
    std::vector<std::int64_t> pictures;       // those that hold audio, ascending
};

// A recording as the run found it, before it is placed.
struct listed_recording {
    std::string name;
    std::int64_t frame_num = 0;
    int sample_rate = 0;
    int channel_num = 0;
    double full_scale = 1.0;
    start_time start;
    std::string why_silent; // why a browser cannot play it from its path; "": one can
};

// A recording left off the timeline, and why.
struct left_off {
    std::string name;
    std::string why;
};

// Places `listed` (in list order) with bins and pictures of `setting` and
// `step_seconds`: the first one's rate and channel count are the
// deployment's, and any of another is left off; with any start time known,
// those without one are left off, and those that begin before the one
// before them ends (in time order) too; with none, all lie end to end in
// list order. Recordings of no frames are left off. Needs a step holding a
// whole number of bins.
long_term_timeline place_recordings(const std::vector<listed_recording>& listed,
                                    const long_term_setting& setting, std::int64_t step_seconds,
                                    std::vector<left_off>& left);

// The first frame of bin `bin` on the timeline.
std::int64_t bin_first_frame(const long_term_timeline& timeline, std::int64_t bin);

// The bin holding frame `frame` of the timeline.
std::int64_t bin_of_frame(const long_term_timeline& timeline, std::int64_t frame);

// The file name of picture `picture`: "from_20240612T000000_to_20240613T000000"
// on the clock, else "from_0000_to_0060" as windows are named; then `extension`.
std::string picture_name(const long_term_timeline& timeline, std::int64_t picture,
                         const std::string& extension);

// The start of bin `bin` as ISO 8601 on the recorder's clock
// ("2024-06-12T01:30:05", with the decimals of the bin's seconds where it
// has them), or as seconds from the origin ("3605", "0.25") without a clock.
std::string bin_start_text(const long_term_timeline& timeline, std::int64_t bin);

// What the audio of one bin gives: how many of its frames recordings hold,
// and how many segments of `layout`'s length, overlap and centring they
// cut into (a stretch shorter than a segment gives none).
struct bin_coverage {
    std::int64_t frame_num = 0;
    std::int64_t segment_num = 0;
};

// The coverage of bins first_bin .. first_bin + count - 1, recording by
// recording.
std::vector<bin_coverage> coverage_of(const long_term_timeline& timeline, std::int64_t first_bin,
                                      std::int64_t count, const segment_layout& layout);

// The segments a stretch of `frame_num` contiguous frames gives with the
// length, overlap and centring of `layout`: none when it is shorter than a
// segment.
std::int64_t stretch_segment_num(std::int64_t frame_num, const segment_layout& layout);
