// The image operation against the PNG encoding every image needs anyway:
// the first should cost a small fraction of the second.
//
//   build/bench/spectrogram_bench

#include "whole_image.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

// Three seconds at 44.1 kHz of a sweep, a tone and a noise burst in 16-bit scale.
std::vector<double> three_seconds() {
    const int rate = 44100;
    std::vector<double> x(3 * rate);
    std::uint32_t state = 1;
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * M_PI * (200.0 + 5000.0 * t) / rate;
        state = state * 1664525u + 1013904223u;
        const double noise = t > 1.0 && t < 1.5 ? (state >> 16) / 65536.0 - 0.5 : 0.0;
        x[i] =
            8000.0 * std::sin(phase) + 3000.0 * std::sin(2.0 * M_PI * 440.0 * t) + 10000.0 * noise;
    }
    return x;
}

// The three seconds, made once and kept for every benchmark.
const std::vector<double>& held_samples() {
    static const std::vector<double> samples = three_seconds();
    return samples;
}

const std::int64_t held_frame_num = static_cast<std::int64_t>(3 * 44100);

// As a worker makes images: its buffers kept from one window to the next.
void spectrogram_image_3s_44k_500(benchmark::State& state) {
    const sample_source read = source_of(held_samples());
    whole_image_scratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spectrogram_image(read, held_frame_num, 44100, 500, scratch));
    }
}
BENCHMARK(spectrogram_image_3s_44k_500)->Unit(benchmark::kMillisecond);

// The front end alone: samples to the level matrix, on the fixed scale and
// on a mel axis of 128 bands.
void window_levels_3s_44k(benchmark::State& state) {
    const sample_source read = source_of(held_samples());
    window_analysis analysis = default_analysis(held_frame_num, 44100);
    if (state.range(0) == 1) {
        analysis.axis = filter_bank_axis(frequency_scale::mel, 128, analysis.layout.length, 44100,
                                         0.0, 22050.0);
    }
    level_scratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            window_levels(read, analysis, 44100, level_scale{}, scratch).values.data());
    }
}
BENCHMARK(window_levels_3s_44k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void imencode_png_of_the_same_image(benchmark::State& state) {
    cv::setNumThreads(0);
    rgb_image ours = make_spectrogram_image(held_samples(), 44100, 500);
    const cv::Mat rgb(ours.rows, ours.cols, CV_8UC3, ours.bytes.data());
    cv::Mat image;
    cv::cvtColor(rgb, image, cv::COLOR_RGB2BGR); // OpenCV's order, as it writes it
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        cv::imencode(".png", image, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(imencode_png_of_the_same_image)->Unit(benchmark::kMillisecond);

void encode_png_of_the_same_image(benchmark::State& state) {
    const rgb_image image = make_spectrogram_image(held_samples(), 44100, 500);
    png_scratch scratch;
    for (auto _ : state) {
        const auto bytes = encode_png(image, scratch);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(encode_png_of_the_same_image)->Unit(benchmark::kMillisecond);

// The style of a benchmark whose argument is a colour_map.
image_style style_of_map(const benchmark::State& state) {
    image_style style;
    style.colours = static_cast<colour_map>(state.range(0));
    return style;
}

// The same window in each colour map (argument: colour_map), made only:
// the work of the colours themselves.
void spectrogram_image_per_colour_map(benchmark::State& state) {
    const sample_source read = source_of(held_samples());
    const image_style style = style_of_map(state);
    whole_image_scratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            spectrogram_image(read, held_frame_num, 44100, 500, style, scratch));
    }
}
BENCHMARK(spectrogram_image_per_colour_map)
    ->DenseRange(static_cast<int>(colour_map::jet), static_cast<int>(colour_map::turbo))
    ->Unit(benchmark::kMillisecond);

// The same, made and encoded: the PNG encoding's cost follows how well the
// colours compress, which differs from map to map.
void image_and_png_per_colour_map(benchmark::State& state) {
    const sample_source read = source_of(held_samples());
    const image_style style = style_of_map(state);
    whole_image_scratch scratch;
    png_scratch png;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto file =
            encode_png(spectrogram_image(read, held_frame_num, 44100, 500, style, scratch), png);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(image_and_png_per_colour_map)
    ->DenseRange(static_cast<int>(colour_map::jet), static_cast<int>(colour_map::turbo))
    ->Unit(benchmark::kMillisecond);

// The level matrix of a 3-second window stretched to 500 x 500: ours and
// the library's, which gives the same pixels.
matrix<std::uint8_t> three_second_levels() {
    level_scratch scratch;
    return window_levels(source_of(held_samples()), held_frame_num, 44100, scratch);
}

void stretch_bilinear_to_500(benchmark::State& state) {
    const matrix<std::uint8_t> levels = three_second_levels();
    stretch_scratch scratch;
    matrix<std::uint8_t> out;
    for (auto _ : state) {
        stretch_bilinear(levels, 500, 500, out, scratch);
        benchmark::DoNotOptimize(out.values.data());
    }
}
BENCHMARK(stretch_bilinear_to_500)->Unit(benchmark::kMillisecond);

void opencv_resize_to_500(benchmark::State& state) {
    cv::setNumThreads(0);
    matrix<std::uint8_t> levels = three_second_levels();
    const cv::Mat source(levels.rows, levels.cols, CV_8U, levels.values.data());
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(source, out, cv::Size(500, 500), 0.0, 0.0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(opencv_resize_to_500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
