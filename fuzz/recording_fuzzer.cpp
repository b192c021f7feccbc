// Arbitrary bytes as a recording, through the reader and the picture
// operation, at small sizes so that each input is quick.

#include "picture_file.hpp"
#include "recording_reader.hpp"
#include "spectrogram_image.hpp"
#include "window_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void picture(recording& source, std::int64_t start_index, std::int64_t end_index,
             std::int64_t size) {
    const auto samples = read_channel_0(source, start_index, end_index);
    const cv::Mat image = make_spectrogram_image(samples, source.sample_rate, size);
    if (image.rows != size || image.cols != size || image.type() != CV_8UC3) {
        __builtin_trap();
    }
    encode_png(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader opens paths; an in-memory file gives it one without disk I/O.
    static const int fd = ::memfd_create("recording", 0);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        __builtin_trap();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::int64_t picture_size = size > 0 ? 1 + data[size - 1] % 24 : 8;
    try {
        recording source = open_recording(path);
        // The windows a run of one second per picture would make...
        run_settings settings;
        settings.step_seconds = 1;
        settings.number = 3;
        const window_plan plan = plan_windows(settings, source.frame_num, source.sample_rate);
        for (std::int64_t i = 0; i < plan.max_image_num; ++i) {
            const window w = window_at(plan, i);
            picture(source, w.start_index, w.end_index, picture_size);
        }
        // ...and the start of the recording as one window, which any rate gives.
        if (source.frame_num > 0) {
            picture(source, 0, std::min<std::int64_t>(source.frame_num, 1 << 16), picture_size);
        }
    } catch (const std::runtime_error&) {
        // A clear refusal is a correct outcome for hostile bytes.
    }
    return 0;
}
