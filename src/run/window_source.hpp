#pragma once

#include "frame_block.hpp"
#include "legend_canvas.hpp"
#include "output_file.hpp"
#include "pcen_batches.hpp"
#include "png_encoder.hpp"
#include "recording_job.hpp"
#include "recording_reader.hpp"
#include "run_events.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"
#include "spectrogram_image.hpp"
#include "window_decibels.hpp"
#include "window_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The one source of windows, for the program and the Python module alike:
// recordings opened one after another, each window taken in order on the
// calling thread (a stream's samples read there as they arrive), then made
// on any worker with that worker's own buffers.
//
// Reading policy: one reader per recording, its reads serialised by the
// recording's lock. The windows are read from the very file that was opened
// and checked (reopening by path could read another file put there since),
// with one descriptor per recording whatever the number of workers; reading
// is a small part of a window's cost beside its spectra and compression. A
// FLAC file, whose damaged frames read differently after different seeks,
// is opened afresh for each read so that a window gets the same samples, or
// the same failure, at any number of jobs.

// The job of `source`, already opened and planned as `plan`, called `name`.
std::shared_ptr<recording_job> job_of(const std::string& name, recording source,
                                      const run_plan& plan);

// What each worker keeps from window to window.
struct worker_buffers {
    frame_block frames;
    image_scratch image;
    png_scratch png;
    decibel_scratch decibels;
    legend_scratch legend;
};

// What a window is made into: its file's bytes (PNG, with the plan's legend
// when it has one, or .npy as the plan's format says), a picture's pixels,
// or an array's decibels.
enum class window_form { file, pixels, decibels };

// A window to make, with its samples when they come from a stream.
struct window_work {
    std::shared_ptr<recording_job> job;
    window span;
    std::vector<double> samples; // a stream's: the `before` samples kept before it, then its own
    std::int64_t before = 0;
    bool exists = false; // its final file exists and is kept (-k): not made
};

// A window made, or why it could not be.
struct made_window {
    std::shared_ptr<recording_job> job;
    window span;
    bool exists = false;
    std::exception_ptr failure;
    // A picture's file on a scale below its top: its largest power (before
    // the scale's power_factor), 0 when it has none.
    double top_power = 0.0;
    // window_form::file: the file's bytes; ::pixels: rows x cols x channels
    // bytes (red, green, blue; one channel for grey), row after row.
    std::vector<std::uint8_t> bytes;
    // window_form::decibels: rows x cols, row 0 the lowest frequency.
    std::vector<float> decibels;
    int rows = 0;
    int cols = 0;
    int channels = 0;
};

// The window of `analysis` that `read` supplies at `sample_rate`, in `plan`'s
// side and style, as `form` says, by `buffers`. Throws what reading or
// making throws (std::runtime_error, std::bad_alloc).
made_window make_window(const sample_source& read, const run_plan& plan,
                        const window_analysis& analysis, int sample_rate, window_form form,
                        worker_buffers& buffers);

// Reads `frame_num` frames of the job's channel from `start_index` on into
// `out`, for a recording that is a file, from any worker, under the job's
// lock. What it gives, or the failure it throws (std::runtime_error),
// depends on the file and the frames alone, not on reads before it.
void read_file_samples(recording_job& job, std::int64_t start_index, std::int64_t frame_num,
                       double* out, frame_block& frames);

// Thrown by a window source's check to end the windows at once, at the
// taker's wish (an interrupted call): no failure of the recording at hand.
struct windows_stopped : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};

struct window_source {
    // The next recording, opened or refused; nothing when none is left.
    using opener = std::function<std::optional<opened_recording>()>;
    // Run on the taking thread before each window is taken and between
    // stretches of a stream decoded on the way to a window: windows_stopped,
    // or whatever it throws, ends the take with it. None: nothing to check.
    using check = std::function<void()>;

    // Recordings come from `open_next`; what happens to them is told to
    // `receivers`. With settings.batch a recording that is refused or fails
    // is told and the next one follows; a single run's failure is told, then
    // thrown. `stop_check` is run as its type says.
    window_source(const run_settings& given, opener open_next, run_receivers& told,
                  check stop_check = {});

    // The next window of the recording at hand, or else of the next one that
    // has any; nothing when no recording is left. Throws what ends the run.
    // The taking thread's alone.
    std::optional<window_work> take();

    // The recording whose window is taken next (opening it if none is at
    // hand); null when none is left. The taking thread's alone.
    const recording_job* at_hand();

    // `work` made as `form` with `buffers` (a worker's own), its failure in
    // made_window::failure. Any thread.
    static made_window make(const window_work& work, window_form form, worker_buffers& buffers);

    // Tells the receivers that `job` failed for `failure`; rethrows it
    // unless settings.batch.
    void fail(const recording_job& job, const std::exception_ptr& failure);

  private:
    std::shared_ptr<recording_job> open_next_recording();
    std::optional<window_work> next_window_of(const std::shared_ptr<recording_job>& job);
    stream_window read_stream_window(recording_job& job, window_work& work);
    stream_window read_stream_before(recording_job& job, window_work& work);
    stream_window skip_stream_to(recording_job& job, std::int64_t index);
    void keep_before_next(const recording_job& job, const window_work& work);
    void tell_damage(recording_job& job);
    bool goes_on(recording_job& job);
    void nothing_pictured(const recording_job& job, const std::string& why);

    const run_settings& settings;
    opener open;
    run_receivers& receivers;
    check stopped;
    bool opened_first = false;
    std::int64_t opened_num = 0;
    std::shared_ptr<recording_job> current;
    std::int64_t taken_num = 0; // of the recording at hand
    frame_block stream_frames;  // for streams read in order
    std::vector<double> beyond; // samples past -n's last window
    // A stream's last samples before kept_end, of the recording numbered
    // kept_number, for the lead-in of the window that starts there.
    std::vector<double> kept_before;
    std::int64_t kept_end = -1;
    std::int64_t kept_number = -1;
};
