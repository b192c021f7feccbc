// Arbitrary bytes as a recording, through the reader, the check-and-plan
// stage and the image operation, at small sizes so that each input is quick.

#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "whole_image.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void make_image(recording& source, std::int64_t start_index, std::int64_t end_index, int side) {
    const auto samples = read_channel(source, 0, start_index, end_index);
    // Kept from input to input, as a worker keeps them from window to window.
    static whole_image_scratch image_buffers;
    static png_scratch png_buffers;
    const rgb_image& image =
        spectrogram_image(source_of(samples), static_cast<std::int64_t>(samples.size()),
                          source.properties.sample_rate, side, image_buffers);
    if (image.rows != side || image.cols != side ||
        image.bytes.size() != 3 * static_cast<std::size_t>(side) * static_cast<std::size_t>(side)) {
        __builtin_trap();
    }
    encode_png(image, png_buffers);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader opens paths; an in-memory file gives it one without disk I/O.
    static const int fd = ::memfd_create("recording", 0);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        __builtin_trap();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Within the fuzzer's own memory limit, so that a refusal is the answer
    // to a recording too large to picture, not an out-of-memory report.
    machine_limits machine;
    machine.memory_bytes = std::uint64_t{1} << 30;
    try {
        recording source = open_recording(path);
        // The windows a run of one second per image would make...
        run_settings settings;
        settings.step_seconds = 1;
        settings.number = 3;
        settings.size = size > 0 ? 1 + data[size - 1] % 24 : 8;
        const run_plan plan = plan_run(settings, source.properties, machine);
        for (std::int64_t i = 0; i < plan.windows.max_image_num; ++i) {
            const window w = window_at(plan.windows, i);
            make_image(source, w.start_index, w.end_index, plan.side);
        }
        // ...and the start of the recording as one window, which any rate gives.
        if (source.properties.frame_num > 0) {
            make_image(source, 0, std::min<std::int64_t>(source.properties.frame_num, 1 << 16),
                       static_cast<int>(settings.size));
        }
    } catch (const std::runtime_error&) {
        // A clear refusal is a correct outcome for hostile bytes.
    }
    return 0;
}
