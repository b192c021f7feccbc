// Prints the peak memory the plan reckons a run with the program's own
// arguments holds, in bytes, with the number of workers it plans: what
// bench/memory_estimate.py holds against the peak that run measures.
//
//     memory_estimate ARGUMENTS...   (as the program takes them; - reads standard input)

#include "command_line.hpp"
#include "ordered_pipeline.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const run_settings settings = parse_command_line(args).settings;
        const recording source = open_recording(settings.wav_filename);
        const machine_limits machine{settings.jobs > 0 ? static_cast<std::size_t>(settings.jobs)
                                                       : 1,
                                     std::uint64_t{1} << 50, 0};
        const run_plan plan = plan_run(settings, source.properties, machine, settings.wav_filename,
                                       load_legend_font(settings));
        const canvas_size canvas =
            plan.legend ? canvas_size{plan.legend->cols, plan.legend->rows} : canvas_size{};
        const std::int64_t frame_num = settings.step_seconds * source.properties.sample_rate;
        const memory_use use =
            image_memory(frame_num, plan.side, source.properties.is_stream,
                         plan.style.scale.below_top && plan.format == output_format::png,
                         plan.analysis, plan.format, canvas);
        std::printf("%.0f %zu\n", run_memory_bytes(use, plan.worker_num), plan.worker_num);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memory_estimate: %s\n", e.what());
        return 1;
    }
}
