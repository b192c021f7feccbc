#pragma once

#include "legend_canvas.hpp"
#include "machine_limits.hpp"
#include "power_batches.hpp"
#include "recording_reader.hpp"
#include "run_settings.hpp"
#include "spectrogram_image.hpp"
#include "window_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A run decided: every value checked against the settings, the recording and
// the machine, so that the stages after it need no checks of their own, and
// everything they show resolved, so that they read nothing else.
struct run_plan {
    recording_properties recording; // what it was planned for
    window_plan windows;
    int side = 1;               // width and height of every image, in pixels
    int channel = 0;            // the recording's channel pictured
    image_style style;          // its level scale with the recording's full scale applied
    bool full_scale = false;    // the levels are of powers of the recording's full scale
    std::size_t worker_num = 1; // images made at once: 1 to max_image_num
    // Images made at once that memory allows, however many windows there
    // are: what a batch's workers are fitted to.
    std::size_t memory_worker_num = 1;
    // Images of this recording that fit in memory at once, made or waiting,
    // whatever the number of windows: what bounds it among other recordings.
    std::size_t images_at_once = 1;
    std::string nothing_pictured;    // why there is no window, when there is none
    window_analysis analysis;        // the segments and frequency rows of every window
    std::optional<std::string> like; // the --like preset the analysis started from
    output_format format = output_format::png;
    // With a legend font, of pictures, once there is a window: laid out for
    // the recording, its canvas what memory was counted for.
    std::shared_ptr<const legend_layout> legend;
};

// The font a run's legends are drawn in, loaded once for all its
// recordings: null unless `settings` ask for legends on pictures. Throws
// std::runtime_error when it cannot be read.
std::shared_ptr<const font_face> load_legend_font(const run_settings& settings);

// The one place a run's settings are refused, after the output directory is
// created and the recording opened: a channel the recording does not have,
// a step below 1, a negative start, a size
// outside 1 .. INT_MAX (pictures only), a frequency range that the
// recording's sample rate does not hold, or an image (inside its legend,
// with `legend_font`) too large for `machine`'s memory, each with a message
// that names the setting and its range. Settings that only a run with
// images needs (size, frequencies, memory) are not refused when there is
// none. With `legend_font` (load_legend_font's), pictures get a legend
// titled `name`. Throws std::runtime_error.
run_plan plan_run(const run_settings& settings, const recording_properties& recording,
                  const machine_limits& machine, const std::string& name = "",
                  const std::shared_ptr<const font_face>& legend_font = nullptr);

// The first reason, with its figures, that a recording of the given length
// gives no window with these settings.
std::string why_nothing_is_pictured(const run_settings& settings,
                                    const recording_properties& recording);

// What a run holds in memory at its peak, in bytes, as resident memory
// counts it.
struct memory_use {
    double process = 0.0;    // the program, its libraries and the recording's reader, once
    double per_worker = 0.0; // each worker's buffers, kept from window to window
    double per_image = 0.0;  // each image in flight: a stream's samples, the file's bytes
    // Each worker's buffers reserved beyond what they touch: address space,
    // not resident memory.
    double per_worker_reserved = 0.0;
};

// What making images of windows of `frame_num` frames analysed as
// `analysis` into `format` (an image of `side`, handed to the encoder in
// `canvas`, or alone where it has no columns; an array has none) holds:
// with `samples_held`, each window's samples are held whole, and those a
// lead-in or a background's context reads around it (a stream's are); with `powers_held`, its
// powers are (a level scale below the image's top needs them all before the first level).
memory_use image_memory(std::int64_t frame_num, std::int64_t side, bool samples_held,
                        bool powers_held, const window_analysis& analysis, output_format format,
                        canvas_size canvas = {});

// The peak of a run of `worker_num` workers, each costing `thread_bytes` of
// memory besides its buffers, with max_in_flight(worker_num) images in
// flight; with `address_space`, of the address space it reserves rather
// than the memory it touches.
double run_memory_bytes(const memory_use& use, std::size_t worker_num,
                        std::uint64_t thread_bytes = 0, bool address_space = false);

// The peak of a run that makes one image at a time (run_memory_bytes of
// image_memory with one worker), for a window of `frame_num` frames and an
// image of `side` with default_analysis.
double image_memory_bytes(std::int64_t frame_num, std::int64_t side, bool samples_held = false,
                          bool powers_held = false);

// The same for windows of `analysis` made into `format`.
double image_memory_bytes(std::int64_t frame_num, std::int64_t side, bool samples_held,
                          bool powers_held, const window_analysis& analysis, output_format format);

// The segments and frequency rows of windows of `window_frame_num` frames at
// `sample_rate`, or the reason, with the recording's rate and the range it
// holds, why the settings' frequencies give none. Throws std::runtime_error.
window_analysis plan_analysis(const run_settings& settings, std::int64_t window_frame_num,
                              int sample_rate);
