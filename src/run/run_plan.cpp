#include "run_plan.hpp"

#include "large_pages.hpp"
#include "ordered_pipeline.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw std::runtime_error(message);
}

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

std::string seconds_text(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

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
        return "the recording lasts " + seconds_text(duration) + ": it has nothing from second " +
               start + " on";
    }
    if (settings.end > 0 && static_cast<double>(settings.end) < duration) {
        return "the span from second " + start + " to second " + std::to_string(settings.end) +
               " is shorter than one " + step + "-second window";
    }
    return "the recording lasts " + seconds_text(duration) + ": no whole " + step +
           "-second window from second " + start;
}

double image_memory_bytes(std::int64_t frame_num, std::int64_t side, bool samples_held,
                          bool powers_held) {
    // Per frame: the level matrix, a byte for each of 129 bins every 224
    // frames, and on a scale below the image's top the powers of those bins
    // too, 8 bytes each; the samples are read a batch of segments at a time.
    // Per pixel: the stretched levels (1 byte), the coloured image (3), its
    // filtered rows (3), the compressed stream and the PNG bytes (3 each at
    // most); a grey image needs less. Fixed: the batch's samples, segments
    // and spectra, and a block of frames, and the rounding of each of the
    // eleven buffers a worker keeps
    // to whole large pages. Doubles: the products overflow no integer type
    // for any size the command line accepts.
    const double per_frame =
        129.0 / 224.0 + (samples_held ? 8.0 : 0.0) + (powers_held ? 8.0 * 129.0 / 224.0 : 0.0);
    const double pixels = static_cast<double>(side) * static_cast<double>(side);
    const double fixed = 4.0 * 1024.0 * 1024.0 + 11.0 * static_cast<double>(large_page_rounding);
    return per_frame * static_cast<double>(frame_num) + 13.0 * pixels + fixed;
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

    if (settings.size < 1 || settings.size > INT_MAX) {
        refuse("image size must be between 1 and " + std::to_string(INT_MAX) + ", got " +
               std::to_string(settings.size));
    }
    plan.side = static_cast<int>(settings.size);

    // Each window lies within the recording, or within what a stream of
    // unknown length can count, so this product cannot overflow.
    const std::int64_t window_frame_num = settings.step_seconds * recording.sample_rate;
    const double one_image = image_memory_bytes(window_frame_num, settings.size,
                                                recording.is_stream, plan.style.scale.below_top);
    const double memory = static_cast<double>(machine.memory_bytes);
    if (one_image > memory) {
        refuse("an image of size " + std::to_string(settings.size) + " from a window of " +
               std::to_string(settings.step_seconds) + " s (" + std::to_string(window_frame_num) +
               " frames) needs about " + memory_text(one_image) + " of memory, more than the " +
               memory_text(memory) + " this process may use");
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
