#pragma once

#include "run_settings.hpp"
#include "window_source.hpp"

#include <cstdint>
#include <memory>
#include <optional>

// The first window of `job`'s plan (made with `settings`), taken from the
// program's window source as a run takes it (a stream decoded from its start
// up to it, `stop_check` run on the way) and made as `form` on the calling
// thread with `buffers`. Nothing when the recording holds no such window.
// Throws the window's failure (std::runtime_error naming the recording when
// a read fails), or what `stop_check` throws.
std::optional<made_window> first_window(std::shared_ptr<recording_job> job,
                                        const run_settings& settings, window_form form,
                                        worker_buffers& buffers,
                                        const window_source::check& stop_check);

// How many windows the window source gives of `job`'s plan, none made: a
// stream is decoded to its end, or to the plan's last window, `stop_check`
// run on the way. Throws std::runtime_error naming the recording when
// decoding fails, or what `stop_check` throws.
std::int64_t window_num(std::shared_ptr<recording_job> job, const run_settings& settings,
                        const window_source::check& stop_check);
