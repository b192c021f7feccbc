// One window of a file without a worker pool: what a dataset's random access
// needs, at the cost of that window (of a stream, of decoding up to it).
#include "file_window.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

std::optional<made_window> read_and_make(recording& source, const run_plan& plan,
                                         const window& span, window_kind kind) {
    window_buffers buffers;
    std::vector<double> samples;
    if (source.properties.is_stream) {
        samples.resize(static_cast<std::size_t>(span.end_index - span.start_index));
        if (!read_stream_channel(source, plan.channel, span.start_index,
                                 span.end_index - span.start_index, samples.data(),
                                 buffers.frames)) {
            return std::nullopt;
        }
    }
    const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
        if (!samples.empty()) {
            std::copy_n(samples.begin() + offset, count, into);
        } else {
            read_channel(source, plan.channel, span.start_index + offset, count, into,
                         buffers.frames);
        }
    };
    made_window made = make_window(read, plan, plan.analysis,
                                   static_cast<int>(plan.windows.sample_rate), kind, buffers);
    made.start_second = span.cur_start_second;
    made.end_second = span.cur_end_second;
    return made;
}

std::int64_t stream_window_num(recording& source, const run_plan& plan) {
    frame_block frames;
    std::vector<double> samples;
    std::int64_t count = 0;
    for (; count < plan.windows.max_image_num; ++count) {
        const window span = window_at(plan.windows, count);
        samples.resize(static_cast<std::size_t>(span.end_index - span.start_index));
        if (!read_stream_channel(source, plan.channel, span.start_index,
                                 span.end_index - span.start_index, samples.data(), frames)) {
            break;
        }
    }
    return count;
}
