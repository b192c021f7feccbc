/*
 * Lays a deployment's recordings on one timeline counted in frames and answers questions about its
 * bins and pictures. place_recordings filters by format, then either sorts by clock or chains end
 * to end, and last lists the pictures the recordings reach; what it drops goes to the caller's
 * `left` with a reason. The other functions only read the timeline, so it must be placed first.
 * bin_first_frame and bin_of_frame convert in opposite directions, and both the picture list and
 * the coverage rest on their agreeing.
 */
#include "long_term_timeline.hpp"

#include "window_plan.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

// Products of frames, rates and bin seconds exceed 64 bits only in 128.
__extension__ typedef __int128 wide;

// Leaves off the recordings that do not share the first one's rate and
// channels, and those of no frames.
std::vector<listed_recording> same_format(const std::vector<listed_recording>& listed,
                                          std::vector<left_off>& left) {
    std::vector<listed_recording> kept;
    for (const listed_recording& entry : listed) {
        // Tested before the format, so that an empty recording never becomes kept.front(), the
        // reference for those after it.
        if (entry.frame_num <= 0) {
            left.push_back({entry.name, "it holds no audio"});
        } else if (!kept.empty() && (entry.sample_rate != kept.front().sample_rate ||
                                     entry.channel_num != kept.front().channel_num)) {
            left.push_back({entry.name, "it has " + std::to_string(entry.sample_rate) + " Hz and " +
                                            std::to_string(entry.channel_num) +
                                            " channels, the deployment's first recording '" +
                                            kept.front().name + "' " +
                                            std::to_string(kept.front().sample_rate) + " Hz and " +
                                            std::to_string(kept.front().channel_num)});
        } else {
            kept.push_back(entry);
        }
    }
    return kept;
}

// The start of the picture holding clock time `time`: a multiple of the
// step since that day's midnight.
clock_seconds picture_origin(clock_seconds time, std::int64_t step_seconds) {
    // The double remainder keeps the time of day within 0 to 86399 for negative times too: -1
    // gives 86399 and so midnight at -86400, where a plain % would give 0.
    const clock_seconds midnight = time - ((time % 86400) + 86400) % 86400;
    // Integer division rounds down to the step: 5400 s after midnight with a step of 3600 gives
    // 3600. A step longer than a day gives midnight itself.
    return midnight + (time - midnight) / step_seconds * step_seconds;
}

// On the clock: in time order, overlapping ones left off.
void place_on_clock(std::vector<listed_recording> kept, long_term_timeline& timeline,
                    std::vector<left_off>& left) {
    std::vector<listed_recording> timed;
    for (listed_recording& entry : kept) {
        if (entry.start.time) {
            timed.push_back(std::move(entry));
        } else {
            left.push_back({entry.name, "it has no start time (no bext or GUANO time, and no "
                                        "YYYYMMDD_HHMMSS in its name), unlike the others"});
        }
    }
    // Stable, so that of two recordings starting at the same second the one listed first is kept
    // and the other is left off below as overlapping.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const listed_recording& a, const listed_recording& b) {
                         return *a.start.time < *b.start.time;
                     });
    // The earliest start sets the origin, so no first_frame is negative. front() needs a timed
    // recording, which holds because place_recordings comes here only when some start is known.
    timeline.origin = picture_origin(*timed.front().start.time, timeline.step_seconds);
    const std::int64_t rate = timeline.sample_rate;
    for (const listed_recording& entry : timed) {
        placed_recording placed{
            entry.name,       entry.frame_num,    (*entry.start.time - *timeline.origin) * rate,
            entry.start.time, entry.start.source, entry.full_scale,
            entry.why_silent};
        if (!timeline.recordings.empty()) {
            const placed_recording& before = timeline.recordings.back();
            // Compared with the last recording placed, not the last one seen, so one that was left
            // off blocks nothing after it. A recording that begins exactly where the earlier one
            // ends is kept.
            if (placed.first_frame < before.first_frame + before.frame_num) {
                left.push_back({entry.name, "it begins at " + iso_text(*entry.start.time) +
                                                ", before '" + before.name + "' (from " +
                                                iso_text(*before.start) + ") ends"});
                continue;
            }
        }
        timeline.recordings.push_back(placed);
    }
}

} // namespace

long_term_timeline place_recordings(const std::vector<listed_recording>& listed,
                                    const long_term_setting& setting, std::int64_t step_seconds,
                                    std::vector<left_off>& left) {
    long_term_timeline timeline;
    timeline.bin_numerator = setting.numerator;
    timeline.bin_denominator = setting.denominator;
    timeline.step_seconds = step_seconds;
    // A 60 s step with bins of 1/4 s gives 60 * 4 / 1 = 240. A step without a whole number of bins
    // would be truncated here, and pictures would drift from the seconds in their names.
    timeline.bins_per_picture = step_seconds * setting.denominator / setting.numerator;
    std::vector<listed_recording> kept = same_format(listed, left);
    if (kept.empty()) {
        return timeline;
    }
    timeline.sample_rate = kept.front().sample_rate;
    timeline.channel_num = kept.front().channel_num;
    const bool any_time = std::any_of(kept.begin(), kept.end(), [](const listed_recording& e) {
        return e.start.time.has_value();
    });
    if (any_time) {
        place_on_clock(std::move(kept), timeline, left);
    } else {
        // The origin stays unset on this path, which is what makes picture_name and bin_start_text
        // count in seconds.
        std::int64_t next = 0;
        for (const listed_recording& entry : kept) {
            timeline.recordings.push_back({entry.name, entry.frame_num, next, std::nullopt, "",
                                           entry.full_scale, entry.why_silent});
            next += entry.frame_num;
        }
    }
    const std::int64_t per_picture = timeline.bins_per_picture;
    for (const placed_recording& placed : timeline.recordings) {
        const std::int64_t first = bin_of_frame(timeline, placed.first_frame) / per_picture;
        // Uses the last frame held, not the one after it: 600 frames at 10 Hz with 1 s bins end in
        // bin 59, so a picture of 60 bins is not followed by an empty one.
        const std::int64_t last =
            bin_of_frame(timeline, placed.first_frame + placed.frame_num - 1) / per_picture;
        for (std::int64_t p = first; p <= last; ++p) {
            // Recordings ascend without overlapping, so comparing with the last entry is enough to
            // list a picture once when several recordings share it.
            if (timeline.pictures.empty() || timeline.pictures.back() < p) {
                timeline.pictures.push_back(p);
            }
        }
    }
    return timeline;
}

std::int64_t bin_first_frame(const long_term_timeline& timeline, std::int64_t bin) {
    // Multiplying before dividing rounds each bin on its own, so errors do not add up: bins of 1/4
    // s at 22050 Hz begin at frames 0, 5512, 11025, 16537 and 22050.
    const wide product = static_cast<wide>(bin) * timeline.bin_numerator * timeline.sample_rate;
    return static_cast<std::int64_t>(product / timeline.bin_denominator);
}

std::int64_t bin_of_frame(const long_term_timeline& timeline, std::int64_t frame) {
    // The last bin whose first frame is at or before `frame`: b with
    // b * n * rate / d < frame + 1, that is b < (frame + 1) d / (n rate).
    const wide per = static_cast<wide>(timeline.bin_numerator) * timeline.sample_rate;
    const wide limit = static_cast<wide>(frame + 1) * timeline.bin_denominator;
    // The quotient rounded up, less one, is the greatest b strictly below the limit. With the same
    // 1/4 s bins, frame 5511 gives 22048 / 22050, rounded up to 1, so bin 0; frame 5512 gives
    // 22052 / 22050, rounded up to 2, so bin 1.
    return static_cast<std::int64_t>((limit + per - 1) / per) - 1;
}

std::string picture_name(const long_term_timeline& timeline, std::int64_t picture,
                         const std::string& extension) {
    const std::int64_t from = picture * timeline.step_seconds;
    const std::int64_t to = from + timeline.step_seconds;
    if (!timeline.origin) {
        return image_name(from, to, extension);
    }
    return "from_" + name_text(*timeline.origin + from) + "_to_" +
           name_text(*timeline.origin + to) + extension;
}

std::string bin_start_text(const long_term_timeline& timeline, std::int64_t bin) {
    const wide seconds = static_cast<wide>(bin) * timeline.bin_numerator;
    const std::int64_t whole = static_cast<std::int64_t>(seconds / timeline.bin_denominator);
    const std::int64_t part = static_cast<std::int64_t>(seconds % timeline.bin_denominator);
    std::string fraction;
    if (part != 0) {
        // The denominator divides 10^9: the fraction is 9 decimals, exactly.
        const std::string digits = std::to_string(part * (1000000000 / timeline.bin_denominator));
        // Leading zeros restore the decimal place: 5/1000 gives 5000000, padded to 005000000 and
        // trimmed to .005. As part is below the denominator, there are at most 9 digits and the
        // padding cannot go negative.
        fraction = "." + std::string(9 - digits.size(), '0') + digits;
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
    }
    if (!timeline.origin) {
        return std::to_string(whole) + fraction;
    }
    return iso_text(*timeline.origin + whole) + fraction;
}

std::int64_t stretch_segment_num(std::int64_t frame_num, const segment_layout& layout) {
    if (frame_num < layout.length) {
        return 0;
    }
    return layout_segments(static_cast<std::size_t>(frame_num), layout.length, layout.overlap,
                           layout.pad > 0)
        .segment_num;
}

std::vector<bin_coverage> coverage_of(const long_term_timeline& timeline, std::int64_t first_bin,
                                      std::int64_t count, const segment_layout& layout) {
    std::vector<bin_coverage> coverage(static_cast<std::size_t>(count));
    const std::int64_t from = bin_first_frame(timeline, first_bin);
    const std::int64_t to = bin_first_frame(timeline, first_bin + count);
    for (const placed_recording& placed : timeline.recordings) {
        // Clips the recording to the bins asked for; one wholly outside them gets begin >= end and
        // skips the loop.
        const std::int64_t begin = std::max(from, placed.first_frame);
        const std::int64_t end = std::min(to, placed.first_frame + placed.frame_num);
        for (std::int64_t frame = begin; frame < end;) {
            const std::int64_t bin = bin_of_frame(timeline, frame);
            // bin_of_frame returns the last bin beginning at or before the frame, so the next bin
            // begins after it and each pass moves forward.
            const std::int64_t stop = std::min(end, bin_first_frame(timeline, bin + 1));
            bin_coverage& covered = coverage[static_cast<std::size_t>(bin - first_bin)];
            covered.frame_num += stop - frame;
            // Each stretch is cut on its own, so no segment crosses a bin's edge or a gap: two
            // stretches of 4 frames in one bin add up to 8 frames, yet give no segment of length
            // 5.
            covered.segment_num += stretch_segment_num(stop - frame, layout);
            frame = stop;
        }
    }
    return coverage;
}
