#include "run_plan.hpp"

#include "background_batches.hpp"
#include "font_face.hpp"
#include "large_pages.hpp"
#include "legend_canvas.hpp"
#include "normalisation_plan.hpp"
#include "number_text.hpp"
#include "option_places.hpp"
#include "ordered_pipeline.hpp"
#include "pcen_batches.hpp"
#include "refusal.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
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

// The empty bands of the filter bank that `settings` asks for, with
// segments of `length` (clipped to the window) and `min_hertz`.
int empty_bands_of(const run_settings& settings, std::int64_t length, std::int64_t window_frame_num,
                   int sample_rate, double min_hertz) {
    const int clipped = static_cast<int>(std::min(length, window_frame_num));
    const double max_hertz = settings.max_frequency.value_or(sample_rate / 2.0);
    return filter_bank_axis(settings.axis_scale, static_cast<int>(settings.bands.value_or(128)),
                            clipped, sample_rate, min_hertz, max_hertz, settings.mel,
                            settings.mel_bank_norm)
        .empty_band_num;
}

// Segments short enough for time to read well, long enough for a mel axis's
// narrow low bands: 256 samples leave 13 to 34 of 128 mel bands without a
// bin at the usual rates.
constexpr std::int64_t first_mel_segment = 256;
constexpr std::int64_t last_mel_segment = 16384;
// A log axis from its first bin never fills its lowest bands, whatever the
// segment: its bands narrow without end towards 0 Hz. With 2048 samples and
// the lowest frequency whose bands all hold a bin it spans about six
// octaves at any rate.
constexpr std::int64_t log_segment = 2048;

// The segment of --like viewing at `sample_rate`: the multiple of 32
// samples nearest to 22 ms, at least 32 (1056 at 48 kHz, 960 at 44.1 kHz,
// 352 at 16 kHz): bins about 45 Hz apart, and columns 11 ms apart that
// follow a syllable, the length a product of small primes for the transform.
std::int64_t segment_for_rate(int sample_rate) {
    const std::int64_t step = 32;
    const std::int64_t steps = (std::int64_t{sample_rate} * 22 + 500 * step) / (1000 * step);
    return std::max<std::int64_t>(1, steps) * step;
}

// The segment and lowest frequency an analysis uses.
struct segment_and_floor {
    std::int64_t segment = default_segment;
    double min_hertz = 0.0;
};

// The least whole Hz from which a log axis with segments of `segment`
// fills every band, or 0 Hz where none below max_hertz / e does. Below
// max_hertz / e a band's width in Hz grows with its lowest edge, so the
// fewest empty bands lie above the least edge that fills them all: found
// by halving.
double least_filled_log_floor(const run_settings& settings, std::int64_t segment,
                              std::int64_t window_frame_num, int sample_rate) {
    const auto fills = [&](double hertz) {
        return empty_bands_of(settings, segment, window_frame_num, sample_rate, hertz) == 0;
    };
    double high = std::floor(sample_rate / 2.0 / std::exp(1.0));
    if (!(high >= 1.0 && fills(high))) {
        return 0.0;
    }
    double low = 0.0; // never fills: log2 of 0 Hz is no edge
    while (high - low > 1.0) {
        const double middle = std::floor((low + high) / 2.0);
        (middle > 0.0 && fills(middle) ? high : low) = middle;
    }
    return high;
}

// The segment and lowest frequency of `settings`, where given; where none of
// a mel or log axis's segment, bands and frequency range was, its own,
// chosen for the axis and the rate so that every band holds a frequency
// bin: the segment, and for a log axis the lowest frequency.
segment_and_floor analysed_segment(const run_settings& settings, std::int64_t window_frame_num,
                                   int sample_rate) {
    const std::int64_t unsaid_segment =
        settings.segment_from_rate ? segment_for_rate(sample_rate) : default_segment;
    segment_and_floor chosen{settings.segment.value_or(unsaid_segment),
                             settings.min_frequency.value_or(0.0)};
    const bool any_given = settings.segment || settings.segment_from_rate || settings.bands ||
                           settings.min_frequency || settings.max_frequency;
    if (settings.axis_scale == frequency_scale::linear || any_given) {
        return chosen;
    }
    if (settings.axis_scale == frequency_scale::mel) {
        std::int64_t length = first_mel_segment;
        while (length < last_mel_segment && length < window_frame_num &&
               empty_bands_of(settings, length, window_frame_num, sample_rate, 0.0) > 0) {
            length *= 2;
        }
        chosen.segment = length;
    } else {
        chosen.segment = log_segment;
        chosen.min_hertz =
            least_filled_log_floor(settings, log_segment, window_frame_num, sample_rate);
    }
    return chosen;
}

// The overlap `settings` ask of segments of `segment` samples: a hop's, a
// given overlap's, or half the segment; none: the estimator's own. The
// command line has checked that a hop and an overlap agree, and that they
// fit a segment it knows; the segment of the rate's own (--like viewing)
// is known only here, and a hop or overlap too long for it is refused.
std::optional<std::int64_t> overlap_asked(const run_settings& settings, std::int64_t segment,
                                          int sample_rate) {
    const bool rate_segment = settings.segment_from_rate && !settings.segment;
    const std::string too_long = " is too long for the segment of " + std::to_string(segment) +
                                 " samples that --like viewing takes at the recording's "
                                 "sample rate of " +
                                 hertz_text(sample_rate) + ": give --segment too";
    if (settings.hop) {
        if (rate_segment && *settings.hop > segment) {
            refuse(option_place(settings, "hop") + "--hop " + std::to_string(*settings.hop) +
                   too_long);
        }
        return segment - *settings.hop;
    }
    if (settings.overlap) {
        if (rate_segment && *settings.overlap >= segment) {
            refuse(option_place(settings, "overlap") + "--overlap " +
                   std::to_string(*settings.overlap) + too_long);
        }
        return settings.overlap;
    }
    if (settings.half_overlap) {
        return segment / 2;
    }
    return std::nullopt;
}

// Refuses hops that give a window more segments than a level matrix can
// hold, counted before the layout holds them in an int: one-sample hops
// over a long window.
void refuse_too_many_segments(std::int64_t window_frame_num, std::int64_t segment,
                              std::optional<std::int64_t> overlap, bool centred, bool hop_given) {
    if (window_frame_num < segment) {
        return;
    }
    const std::int64_t hop = segment - overlap.value_or(segment / 8);
    const std::int64_t pad = centred ? segment / 2 : 0;
    const std::int64_t segment_num = (window_frame_num + 2 * pad - (segment - hop)) / hop;
    if (segment_num > INT_MAX) {
        refuse("a window of " + std::to_string(window_frame_num) + " frames gives " +
               std::to_string(segment_num) + " segments of " + std::to_string(segment) +
               " samples " + std::to_string(hop) + " apart, more than " + std::to_string(INT_MAX) +
               (hop_given ? ": use a longer --hop" // a longer segment keeps its hop
                          : ": use a longer --segment or a shorter --overlap"));
    }
}

// The bins from `min_hertz` to `max_hertz`, refused where the rate does not
// hold them or they hold none (a refusal opens with where `settings` took
// the frequency from, when an options file gave it).
frequency_axis checked_bins(const run_settings& settings, int length, int sample_rate,
                            double min_hertz, double max_hertz) {
    const double rate = sample_rate;
    const double half_rate = rate / 2.0;
    const std::string rate_text = " at the recording's sample rate of " + hertz_text(rate);
    if (max_hertz > half_rate) {
        refuse(option_place(settings, "max-frequency") + "--max-frequency " +
               hertz_text(max_hertz) + " is above half the recording's " + "sample rate of " +
               hertz_text(rate) + ": it must be at most " + hertz_text(half_rate));
    }
    if (min_hertz >= max_hertz) {
        refuse(option_place(settings, "min-frequency") + "--min-frequency " +
               hertz_text(min_hertz) + " must be below the highest frequency " +
               hertz_text(max_hertz) + rate_text);
    }
    const frequency_axis bins = linear_axis(length, sample_rate, min_hertz, max_hertz);
    if (bins.row_num == 0) {
        refuse("the frequencies from " + hertz_text(min_hertz) + " to " + hertz_text(max_hertz) +
               " hold no frequency bin: bins are " + hertz_text(bin_hertz(1, sample_rate, length)) +
               " apart" + rate_text + " with segments of " + std::to_string(length) + " samples");
    }
    return bins;
}

// Refuses a log axis from 0 Hz that is empty, the only axis that can be:
// it starts above 0 Hz, at the first bin, which comes down with longer
// segments, or is given.
void refuse_empty_log_axis(const frequency_axis& axis, double max_hertz, int length,
                           const run_settings& settings, std::int64_t window_frame_num,
                           int sample_rate) {
    const double rate = sample_rate;
    const double first_bin = axis.min_hertz;
    std::vector<std::string> fixes;
    const std::int64_t needed = static_cast<std::int64_t>(std::floor(rate / max_hertz)) + 1;
    if (needed <= window_frame_num && needed <= INT_MAX) {
        fixes.push_back("--segment " + std::to_string(needed) + " or longer");
    }
    fixes.push_back("a --min-frequency above 0 Hz");
    if (settings.max_frequency && first_bin < rate / 2.0) {
        fixes.push_back("a --max-frequency above " + hertz_text(first_bin));
    }
    std::string advice = fixes[0];
    for (std::size_t i = 1; i < fixes.size(); ++i) {
        advice += (i + 1 == fixes.size() ? ", or " : ", ") + fixes[i];
    }
    refuse("a log axis from 0 Hz starts at the first bin above it, " + hertz_text(first_bin) +
           " at the recording's sample rate of " + hertz_text(rate) + " with segments of " +
           std::to_string(length) + " samples, which is not below its highest frequency, " +
           hertz_text(max_hertz) + ": use " + advice);
}

} // namespace

window_analysis plan_analysis(const run_settings& settings, std::int64_t window_frame_num,
                              int sample_rate) {
    const segment_and_floor chosen = analysed_segment(settings, window_frame_num, sample_rate);
    assert(window_frame_num >= 1 && chosen.segment >= 1 && chosen.segment <= INT_MAX);
    const int segment = static_cast<int>(chosen.segment);
    const std::optional<std::int64_t> asked_overlap =
        overlap_asked(settings, chosen.segment, sample_rate);
    const std::optional<int> overlap =
        asked_overlap ? std::optional<int>(static_cast<int>(*asked_overlap)) : std::nullopt;
    const bool centred = settings.estimator.centre != centring::none;
    refuse_too_many_segments(window_frame_num, chosen.segment, asked_overlap, centred,
                             settings.hop.has_value());
    window_analysis analysis;
    analysis.layout =
        layout_segments(static_cast<std::size_t>(window_frame_num), segment, overlap, centred);
    analysis.estimator = settings.estimator;
    const int length = analysis.layout.length;
    const double max_hertz = settings.max_frequency.value_or(sample_rate / 2.0);
    const frequency_axis bins =
        checked_bins(settings, length, sample_rate, chosen.min_hertz, max_hertz);
    if (settings.axis_scale == frequency_scale::linear) {
        analysis.axis = bins;
        return analysis;
    }
    analysis.axis = filter_bank_axis(
        settings.axis_scale, static_cast<int>(settings.bands.value_or(128)), length, sample_rate,
        chosen.min_hertz, max_hertz, settings.mel, settings.mel_bank_norm);
    if (analysis.axis.row_num == 0) {
        refuse_empty_log_axis(analysis.axis, max_hertz, length, settings, window_frame_num,
                              sample_rate);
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
    // A stream not yet read lasts, for all that is known, without end.
    const double duration =
        recording.frame_num < 0
            ? std::numeric_limits<double>::infinity()
            : static_cast<double>(recording.frame_num) / static_cast<double>(recording.sample_rate);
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

namespace {

// The process before its first image: the program, its libraries, the
// standard streams and a recording's reader with its block of frames.
constexpr double process_bytes = 7.0 * 1024.0 * 1024.0;

// What a buffer of `bytes` takes once touched: one of 256 KiB or more is
// mapped in whole large pages (see large_pages), which the kernel backs
// whole where it gives huge pages.
double buffer_bytes(double bytes) {
    const double page = static_cast<double>(large_page_rounding);
    return bytes < 256.0 * 1024.0 ? bytes : std::ceil(bytes / page) * page;
}

// What a worker holds to remove backgrounds (none unless it is on): the
// powers of a window's segments and of its statistic's frames (a frame in
// `stride` of the window and a window's length each side, whole runs at
// the ends), and a row of the latter selected among. A run of context
// frames is read into the batch the window's own segments use.
double background_memory(const window_analysis& analysis) {
    if (!analysis.background.on) {
        return 0.0;
    }
    const background_plan& plan = analysis.background;
    const double segments = analysis.layout.segment_num;
    const double counted = 3.0 * segments / plan.stride + 3.0 * plan.run;
    const double rows = analysis.axis.row_num;
    return buffer_bytes(8.0 * segments * rows) + buffer_bytes(8.0 * counted * rows) +
           buffer_bytes(16.0 * counted);
}

} // namespace

memory_use image_memory(std::int64_t frame_num, std::int64_t side, bool samples_held,
                        bool powers_held, const window_analysis& analysis, output_format format,
                        canvas_size canvas) {
    // Doubles: the products overflow no integer type for any size the
    // command line accepts.
    const bool array = format == output_format::npy;
    const segment_layout& layout = analysis.layout;
    const double length = static_cast<double>(layout.length);
    // A window's spectra: rows of the axis by the segments the window holds,
    // a level byte each for an image (and its power, 8 bytes, on a scale
    // below the image's top), a float for an array.
    const double cells =
        static_cast<double>(analysis.axis.row_num) * static_cast<double>(layout.segment_num);
    memory_use use;
    use.process = process_bytes;
    // Each worker: a batch of samples (64 segments of 256, fewer of longer
    // ones), a transform and its plan, the taper and a spectrum, a few
    // doubles per sample of a segment; a filter bank's weights, at most two
    // per bin, and its bands.
    const double segments = buffer_bytes(8.0 * (16384.0 + length)) + 52.0 * length;
    const double bank = analysis.axis.bands.empty()
                            ? 0.0
                            : 16.0 * length + 64.0 * static_cast<double>(analysis.axis.row_num);
    use.per_worker = segments + bank;
    if (array) {
        // The decibels as floats; the file's bytes, a float each, in flight.
        use.per_worker += buffer_bytes(4.0 * cells);
        use.per_image = 4.0 * cells + 128.0;
    } else {
        // The levels (and powers); the filtered rows of the canvas's
        // pixels, the compressor's memory (a large page), the stretch's
        // weights, and the compressed stream, of which only what it holds
        // is touched; a legend's bands above and below the picture. A
        // spectrogram's rows, filtered, compress to half or less; in flight
        // the PNG's bytes are as many.
        const double cols = static_cast<double>(canvas.cols > 0 ? canvas.cols : side);
        const double height = static_cast<double>(canvas.cols > 0 ? canvas.rows : side);
        const double pixels = cols * height;
        const double rows = 3.0 * pixels + height;
        const double legend_bands = 3.0 * cols * (height - static_cast<double>(side));
        use.per_worker += buffer_bytes(cells) + (powers_held ? buffer_bytes(8.0 * cells) : 0.0) +
                          buffer_bytes(rows) + buffer_bytes(rows / 2.0) +
                          static_cast<double>(large_page_rounding) +
                          32.0 * static_cast<double>(side) + legend_bands;
        use.per_image = rows / 2.0;
        use.per_worker_reserved = buffer_bytes(rows) - buffer_bytes(rows / 2.0);
    }
    // With --pcen, frames handed over are kept for the lead-ins they reach.
    use.per_worker += background_memory(analysis) + pcen_worker_bytes(analysis);
    use.process += static_cast<double>(pcen_handed_windows(analysis)) * pcen_handed_bytes(analysis);
    if (samples_held) {
        // With the samples before it that a stream keeps for its lead-in or
        // context, and those after it that it reads ahead for its context.
        use.per_image += 8.0 * static_cast<double>(frame_num + pcen_lead_samples(analysis) +
                                                   2 * background_context_samples(analysis));
        // The source's own: what it keeps of the window before and reads ahead.
        use.process += 8.0 * static_cast<double>(2 * background_context_samples(analysis));
    }
    return use;
}

double run_memory_bytes(const memory_use& use, std::size_t worker_num, std::uint64_t thread_bytes,
                        bool address_space) {
    const double worker = use.per_worker + static_cast<double>(thread_bytes) +
                          (address_space ? use.per_worker_reserved : 0.0);
    return use.process + static_cast<double>(worker_num) * worker +
           static_cast<double>(max_in_flight(worker_num)) * use.per_image;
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
    return run_memory_bytes(
        image_memory(frame_num, side, samples_held, powers_held, analysis, format), 1);
}

std::shared_ptr<const font_face> load_legend_font(const run_settings& settings) {
    if (!settings.legend || settings.format != output_format::png) { // arrays have no legend
        return nullptr;
    }
    // A size plan_run refuses still names a font: the refusal comes from
    // the plan, with the recording's figures.
    const int side = static_cast<int>(std::clamp<std::int64_t>(settings.size, 1, 1 << 20));
    return std::make_shared<const font_face>(load_font(legend_font_path, legend_font_height(side)));
}

namespace {

// Refuses a step, a start or a channel that no recording, or not this one,
// can be pictured with.
void check_span_and_channel(const run_settings& settings, const recording_properties& recording) {
    if (settings.step_seconds < 1) {
        refuse("seconds per image must be at least 1, got " +
               std::to_string(settings.step_seconds));
    }
    if (settings.start < 0) {
        refuse(option_place(settings, "start") + "start second must not be negative, got " +
               std::to_string(settings.start));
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
        refuse(option_place(settings, "start") + "start second must be between 0 and " +
               std::to_string(last_second - settings.step_seconds) + " for " +
               std::to_string(settings.step_seconds) + "-second windows at " +
               std::to_string(recording.sample_rate) + " Hz, got " +
               std::to_string(settings.start));
    }
    if (settings.channel < 0 || settings.channel >= recording.channel_num) {
        refuse(option_place(settings, "channel") + "channel " + std::to_string(settings.channel) +
               " is not in the recording: it has " + std::to_string(recording.channel_num) +
               (recording.channel_num == 1
                    ? " channel (0)"
                    : " channels (0 to " + std::to_string(recording.channel_num - 1) + ")"));
    }
}

// The second the plan's last window ends at.
std::int64_t last_window_end(const window_plan& windows) {
    return windows.start + windows.max_image_num * windows.step_seconds;
}

// Refuses an image that does not fit in memory alone, then fits the images
// made at once to what memory allows.
void fit_workers(run_plan& plan, const memory_use& use, std::size_t worker_num,
                 const machine_limits& machine, std::int64_t window_frame_num) {
    // A machine whose workers cost memory of their own is limited in address
    // space (see machine_limits): what buffers reserve counts there.
    const bool address_space = machine.thread_bytes > 0;
    const double one_image = run_memory_bytes(use, 1, 0, address_space);
    const double memory = static_cast<double>(machine.memory_bytes);
    if (one_image > memory) {
        refuse((plan.format == output_format::npy
                    ? std::string("an array")
                    : "an image of size " + std::to_string(plan.side)) +
               " from a window of " + std::to_string(plan.windows.step_seconds) + " s (" +
               std::to_string(window_frame_num) + " frames) needs about " + memory_text(one_image) +
               " of memory, more than the " + memory_text(memory) + " this process may use");
    }
    // Fewer images at once rather than a run the kernel kills for memory.
    while (worker_num > 1 &&
           run_memory_bytes(use, worker_num, machine.thread_bytes, address_space) > memory) {
        --worker_num;
    }
    worker_num = std::max<std::size_t>(worker_num, 1);
    plan.memory_worker_num = worker_num;
    plan.images_at_once = max_in_flight(worker_num);
    plan.worker_num =
        std::min<std::size_t>(worker_num, static_cast<std::size_t>(plan.windows.max_image_num));
}

// What plan_run decides before it knows whether there is a window.
run_plan plan_span(const run_settings& settings, const recording_properties& recording) {
    check_span_and_channel(settings, recording);
    run_plan plan;
    plan.recording = recording;
    plan.channel = static_cast<int>(settings.channel);
    plan.style.colours = settings.colormap;
    plan.style.scale = shown_levels(settings);
    plan.full_scale = settings.full_scale;
    if (settings.full_scale) { // a power of 2 squared: exact, see level_scale
        plan.style.scale.power_factor = 1.0 / (recording.full_scale * recording.full_scale);
    }
    plan.like = settings.like;
    plan.windows = plan_windows(settings, recording.frame_num, recording.sample_rate);
    return plan;
}

} // namespace

run_plan plan_run(const run_settings& settings, const recording_properties& recording,
                  const machine_limits& machine, const std::string& name,
                  const std::shared_ptr<const font_face>& legend_font) {
    run_plan plan = plan_span(settings, recording);
    const std::size_t worker_num =
        settings.jobs > 0 ? static_cast<std::size_t>(settings.jobs) : machine.core_num;
    plan.format = settings.format;
    if (plan.windows.max_image_num == 0) {
        plan.nothing_pictured = why_nothing_is_pictured(settings, recording);
        plan.memory_worker_num = worker_num; // no image to fit
        return plan;
    }
    if (plan.format == output_format::png) { // an array has no size
        if (settings.size < 1 || settings.size > INT_MAX) {
            refuse(option_place(settings, "size") + "image size must be between 1 and " +
                   std::to_string(INT_MAX) + ", got " + std::to_string(settings.size));
        }
        plan.side = static_cast<int>(settings.size);
    }
    // Each window lies within the recording, or within what a stream of
    // unknown length can count, so this product cannot overflow.
    const std::int64_t window_frame_num = settings.step_seconds * recording.sample_rate;
    plan.analysis = plan_analysis(settings, window_frame_num, recording.sample_rate);
    plan.analysis.pcen = plan_normalisation(settings, static_cast<double>(recording.sample_rate),
                                            plan.analysis.layout.hop, recording.full_scale);
    plan.analysis.background = plan_background(settings, plan.analysis.layout.segment_num);
    const bool legend = legend_font && plan.format == output_format::png;
    const canvas_size canvas =
        legend ? legend_canvas_size(*legend_font, plan.side, plan.analysis.axis, plan.style,
                                    plan.full_scale, last_window_end(plan.windows))
               : canvas_size{};
    const memory_use use =
        image_memory(window_frame_num, plan.side, recording.is_stream,
                     plan.style.scale.below_top && plan.format == output_format::png, plan.analysis,
                     plan.format, canvas);
    fit_workers(plan, use, worker_num, machine, window_frame_num);
    if (legend) { // drawn only once it is known to fit
        plan.legend = std::make_shared<const legend_layout>(
            plan_legend(legend_font, name, plan.side, plan.analysis.axis, plan.style,
                        plan.full_scale, last_window_end(plan.windows)));
    }
    return plan;
}
