// Arbitrary argument lists (arguments separated by NUL bytes) as the options
// of a run over one small recording: whatever the parser accepts is planned,
// and every window the plan gives is made into its picture or array, so that
// no combination of options reaches an unchecked value past the plan.

#include "argument_list.hpp"
#include "command_line.hpp"
#include "npy_encoder.hpp"
#include "picture_bytes.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "wav_fixture.hpp"
#include "window_decibels.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Pictures above this side only cost time here: every size has been held
// to the same pixels by the tests.
constexpr std::int64_t largest_side = 96;

// A 4-second stereo recording at 8 kHz, written once into memory.
std::string recording_path() {
    static const std::string path = [] {
        const int fd = ::memfd_create("recording", 0);
        const std::string bytes = tone_wav(8000, 4.0, 440.0, false);
        if (fd < 0 ||
            ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            __builtin_trap();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_settings settings;
    try {
        const command_line parsed = parse_command_line(argument_list(data, size, "rec.wav"));
        if (parsed.help_requested || parsed.version_requested) {
            return 0;
        }
        settings = parsed.settings;
    } catch (const usage_error&) {
        return 0;
    }
    settings.size = std::min(settings.size, largest_side);
    machine_limits machine;
    machine.memory_bytes = std::uint64_t{1} << 30;
    // Kept from input to input, as a worker keeps them from window to window.
    static image_scratch image;
    static png_scratch png;
    static decibel_scratch decibels;
    static frame_block frames;
    try {
        recording source = open_recording(recording_path());
        const run_plan plan = plan_run(settings, source.properties, machine);
        const int rate = source.properties.sample_rate;
        for (std::int64_t i = 0; i < plan.windows.max_image_num; ++i) {
            const window w = window_at(plan.windows, i);
            const sample_source read = [&](std::int64_t offset, std::int64_t count, double* out) {
                read_channel(source, plan.channel, w.start_index + offset, count, out, frames);
            };
            const std::vector<std::uint8_t> bytes =
                plan.format == output_format::npy
                    ? encode_npy(window_decibels(read, plan.analysis, rate,
                                                 plan.style.scale.power_factor, decibels))
                    : picture_bytes(read, plan.analysis, rate, plan.side, plan.style, image, png);
            if (bytes.size() < 8) {
                __builtin_trap();
            }
        }
    } catch (const std::runtime_error&) {
        // A setting the recording cannot be pictured with is refused clearly.
    }
    return 0;
}
