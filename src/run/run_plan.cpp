#include "run_plan.hpp"

#include "large_pages.hpp"
#include "legend_canvas.hpp"
#include "number_text.hpp"
#include "ordered_pipeline.hpp"
#include "refusal.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// "1.5 GiB", "24.3 EiB": enough to see how far a request is beyond reach.
std::string memory_text(double bytes) {
    const char* const units[] = {"MiB", "GiB", "TiB", "PiB", "EiB"};
    double amount = bytes / (1024.0 * 1024.0);
    std::size_t unit = 0;
    while (amount >= 1024.0 && unit + 1 < std::size(units)) {
        amount /= 1024.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
    return text;
}

// "22050 Hz", "172.265625 Hz".
std::string hertz_text(double hertz) {
    return number_text(hertz, "%.10g") + " Hz";
}

} // namespace

window_analysis plan_analysis(const run_settings& settings, std::int64_t window_frame_num,
                              int sample_rate) {
    assert(window_frame_num >= 1 && settings.segment >= 1 && settings.segment <= INT_MAX);
    const int segment = static_cast<int>(settings.segment);
    const std::optional<int> overlap =
        settings.overlap ? std::optional<int>(static_cast<int>(*settings.overlap)) : std::nullopt;
    // Counted before the layout holds it in an int: one-sample hops over a
    // long window are more segments than a level matrix can have.
    if (window_frame_num >= settings.segment) {
        const std::int64_t hop = settings.segment - settings.overlap.value_or(settings.segment / 8);
        const std::int64_t segment_num = (window_frame_num - (settings.segment - hop)) / hop;
        if (segment_num > INT_MAX) {
            refuse("a window of " + std::to_string(window_frame_num) + " frames gives " +
                   std::to_string(segment_num) + " segments of " + std::to_string(segment) +
                   " samples " + std::to_string(hop) + " apart, more than " +
                   std::to_string(INT_MAX) + ": use a longer --segment or a shorter --overlap");
        }
    }
    window_analysis analysis;
    analysis.layout = layout_segments(static_cast<std::size_t>(window_frame_num), segment, overlap);
    const int length = analysis.layout.length;

    const double rate = sample_rate;
    const double half_rate = rate / 2.0;
    const std::string rate_text = " at the recording's sample rate of " + hertz_text(rate);
    const double min_hertz = settings.min_frequency;
    const double max_hertz = settings.max_frequency.value_or(half_rate);
    if (max_hertz > half_rate) {
        refuse("--max-frequency " + hertz_text(max_hertz) + " is above half the recording's " +
               "sample rate of " + hertz_text(rate) + ": it must be at most " +
               hertz_text(half_rate));
    }
    if (min_hertz >= max_hertz) {
        refuse("--min-frequency " + hertz_text(min_hertz) +
               " must be below the highest frequency " + hertz_text(max_hertz) + rate_text);
    }
    const frequency_axis bins = linear_axis(length, sample_rate, min_hertz, max_hertz);
    if (bins.row_num == 0) {
        refuse("the frequencies from " + hertz_text(min_hertz) + " to " + hertz_text(max_hertz) +
               " hold no frequency bin: bins are " + hertz_text(bin_hertz(1, sample_rate, length)) +
               " apart" + rate_text + " with segments of " + std::to_string(length) + " samples");
    }
    if (settings.axis_scale == frequency_scale::linear) {
        analysis.axis = bins;
        return analysis;
    }
    analysis.axis =
        filter_bank_axis(settings.axis_scale, static_cast<int>(settings.bands.value_or(128)),
                         length, sample_rate, min_hertz, max_hertz);
    if (analysis.axis.row_num == 0) {
        // Only a log axis from 0 Hz, which starts above it, can be empty:
        // its start comes down with longer segments, or is given.
        const double first_bin = analysis.axis.min_hertz;
        std::vector<std::string> fixes;
        const std::int64_t needed = static_cast<std::int64_t>(std::floor(rate / max_hertz)) + 1;
        if (needed <= window_frame_num && needed <= INT_MAX) {
            fixes.push_back("--segment " + std::to_string(needed) + " or longer");
        }
        fixes.push_back("a --min-frequency above 0 Hz");
        if (settings.max_frequency && first_bin < half_rate) {
            fixes.push_back("a --max-frequency above " + hertz_text(first_bin));
        }
        std::string advice = fixes[0];
        for (std::size_t i = 1; i < fixes.size(); ++i) {
            advice += (i + 1 == fixes.size() ? ", or " : ", ") + fixes[i];
        }
        refuse("a log axis from 0 Hz starts at the first bin above it, " + hertz_text(first_bin) +
               rate_text + " with segments of " + std::to_string(length) +
               " samples, which is not below its highest frequency, " + hertz_text(max_hertz) +
               ": use " + advice);
    }
    return analysis;
}

std::string why_nothing_is_pictured(const run_settings& settings,
                                    const recording_properties& recording) {
    const std::string start = std::to_string(settings.start);
    const std::string step = std::to_string(settings.step_seconds);
    if (settings.number < 1) {
        return "at most " + std::to_string(settings.number) + " images were asked for";
    }
    const double duration =
        static_cast<double>(recording.frame_num) / static_cast<double>(recording.sample_rate);
    if (settings.end > 0 && settings.end <= settings.start) {
        return "the span ends at second " + std::to_string(settings.end) +
               ", not after its start at second " + start;
    }
    if (static_cast<double>(settings.start) >= duration) {
        return "the recording lasts " + seconds_text(duration) + " s: it has nothing from second " +
               start + " on";
    }
    if (settings.end > 0 && static_cast<double>(settings.end) < duration) {
        return "the span from second " + start + " to second " + std::to_string(settings.end) +
               " is shorter than one " + step + "-second window";
    }
    return "the recording lasts " + seconds_text(duration) + " s: no whole " + step +
           "-second window from second " + start;
}

double image_memory_bytes(std::int64_t frame_num, std::int64_t side, bool samples_held,
                          bool powers_held) {
    // The rows and segments take memory, whatever frequencies they stand
    // for: any rate gives the same.
    constexpr int any_rate = 44100;
    return image_memory_bytes(frame_num, side, samples_held, powers_held,
                              default_analysis(std::max<std::int64_t>(frame_num, 1), any_rate),
                              output_format::png);
}

double image_memory_bytes(std::int64_t frame_num, std::int64_t side, bool samples_held,
                          bool powers_held, const window_analysis& analysis, output_format format) {
    // Per frame: the level matrix, a byte for each row every hop frames (at
    // least 129 every 224), and on a scale below the image's top the powers
    // of those rows too, 8 bytes each; for an array a float and its 4 bytes
    // in the file instead. The samples are read a batch of segments at a
    // time. Per pixel: the filtered rows (3 bytes), the compressed stream
    // and the PNG bytes (3 each at most), rows of pixels being drawn one at
    // a time; a grey image needs less. Fixed: the batch's samples,
    // segments and spectra, and a block of frames, and the rounding of each
    // of the eleven buffers a worker keeps to whole large pages. Doubles:
    // the products overflow no integer type for any size the command line
    // accepts.
    const bool array = format == output_format::npy;
    const segment_layout& layout = analysis.layout;
    const double rows_per_frame =
        std::max(129.0 / 224.0,
                 static_cast<double>(analysis.axis.row_num) / static_cast<double>(layout.hop));
    const double bytes_per_row = array ? 8.0 : 1.0 + (powers_held ? 8.0 : 0.0);
    const double per_frame = rows_per_frame * bytes_per_row + (samples_held ? 8.0 : 0.0);
    const double pixels = array ? 0.0 : static_cast<double>(side) * static_cast<double>(side);
    // Segments longer than 256 samples: a transform, taper and a batch of
    // samples and spectra, each a few doubles per sample of a segment; and
    // a filter bank's weights, at most two per bin, and its bands.
    const double length = static_cast<double>(layout.length);
    const double segment_bytes = length > 256.0 ? 64.0 * length : 0.0;
    const double bank_bytes =
        analysis.axis.bands.empty()
            ? 0.0
            : 16.0 * length + 64.0 * static_cast<double>(analysis.axis.row_num);
    const double fixed = 4.0 * 1024.0 * 1024.0 + 11.0 * static_cast<double>(large_page_rounding) +
                         segment_bytes + bank_bytes;
    return per_frame * static_cast<double>(frame_num) + 9.0 * pixels + fixed;
}

run_plan plan_run(const run_settings& settings, const recording_properties& recording,
                  const machine_limits& machine) {
    if (settings.step_seconds < 1) {
        refuse("seconds per image must be at least 1, got " +
               std::to_string(settings.step_seconds));
    }
    if (settings.start < 0) {
        refuse("start second must not be negative, got " + std::to_string(settings.start));
    }
    // A stream of unknown length bounds no window: one whose frames cannot
    // be counted in 64 bits is refused before anything is read. A file's
    // windows lie within it, and one past its end pictures nothing.
    const std::int64_t last_second = last_countable_second(recording.sample_rate);
    if (recording.frame_num < 0 && settings.step_seconds > last_second) {
        refuse("seconds per image must be between 1 and " + std::to_string(last_second) + " at " +
               std::to_string(recording.sample_rate) + " Hz, got " +
               std::to_string(settings.step_seconds));
    }
    if (recording.frame_num < 0 && settings.start > last_second - settings.step_seconds) {
        refuse("start second must be between 0 and " +
               std::to_string(last_second - settings.step_seconds) + " for " +
               std::to_string(settings.step_seconds) + "-second windows at " +
               std::to_string(recording.sample_rate) + " Hz, got " +
               std::to_string(settings.start));
    }
    if (settings.channel < 0 || settings.channel >= recording.channel_num) {
        refuse("channel " + std::to_string(settings.channel) + " is not in the recording: it has " +
               std::to_string(recording.channel_num) +
               (recording.channel_num == 1
                    ? " channel (0)"
                    : " channels (0 to " + std::to_string(recording.channel_num - 1) + ")"));
    }
    run_plan plan;
    plan.channel = static_cast<int>(settings.channel);
    plan.style.colours = settings.colormap;
    plan.style.scale = settings.levels;
    if (settings.full_scale) { // a power of 2 squared: exact, see level_scale
        plan.style.scale.power_factor = 1.0 / (recording.full_scale * recording.full_scale);
    }
    plan.windows = plan_windows(settings, recording.frame_num, recording.sample_rate);
    const std::int64_t max_image_num = plan.windows.max_image_num;
    std::size_t worker_num =
        settings.jobs > 0 ? static_cast<std::size_t>(settings.jobs) : machine.core_num;
    if (max_image_num == 0) {
        plan.nothing_pictured = why_nothing_is_pictured(settings, recording);
        plan.memory_worker_num = worker_num; // no image to fit
        return plan;
    }

    plan.format = settings.format;
    if (plan.format == output_format::png) { // an array has no size
        if (settings.size < 1 || settings.size > INT_MAX) {
            refuse("image size must be between 1 and " + std::to_string(INT_MAX) + ", got " +
                   std::to_string(settings.size));
        }
        plan.side = static_cast<int>(settings.size);
    }

    // Each window lies within the recording, or within what a stream of
    // unknown length can count, so this product cannot overflow.
    const std::int64_t window_frame_num = settings.step_seconds * recording.sample_rate;
    plan.analysis = plan_analysis(settings, window_frame_num, recording.sample_rate);
    // A legend's canvas grows by margins of fewer than 24 of its font's
    // heights in all, even where a caption longer than the picture is tall
    // widens the margins above and below it.
    const std::int64_t canvas_side =
        settings.legend && plan.format == output_format::png
            ? plan.side + std::int64_t{24} * legend_font_height(plan.side)
            : plan.side;
    const double one_image =
        image_memory_bytes(window_frame_num, canvas_side, recording.is_stream,
                           plan.style.scale.below_top && plan.format == output_format::png,
                           plan.analysis, plan.format);
    const double memory = static_cast<double>(machine.memory_bytes);
    if (one_image > memory) {
        refuse((plan.format == output_format::npy
                    ? std::string("an array")
                    : "an image of size " + std::to_string(settings.size)) +
               " from a window of " + std::to_string(settings.step_seconds) + " s (" +
               std::to_string(window_frame_num) + " frames) needs about " + memory_text(one_image) +
               " of memory, more than the " + memory_text(memory) + " this process may use");
    }

    // Fewer images at once rather than a run the kernel kills for memory.
    const auto run_memory = [&](std::size_t workers) {
        return static_cast<double>(max_in_flight(workers)) * one_image +
               static_cast<double>(workers) * static_cast<double>(machine.thread_bytes);
    };
    while (worker_num > 1 && run_memory(worker_num) > memory) {
        --worker_num;
    }
    worker_num = std::max<std::size_t>(worker_num, 1);
    plan.memory_worker_num = worker_num;
    plan.images_at_once = max_in_flight(worker_num);
    plan.worker_num = std::min<std::size_t>(worker_num, static_cast<std::size_t>(max_image_num));
    return plan;
}
