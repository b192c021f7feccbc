#pragma once

#include "made_window.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "window_plan.hpp"

#include <cstdint>
#include <optional>

// Window `span` of `plan` made as `kind` from `source`, opened and not yet
// read, on the calling thread: a file's samples read where they lie, a
// stream's decoded from its start up to the window. Nothing when the
// stream ends before the window does. Throws std::runtime_error naming the
// recording when a read fails.
std::optional<made_window> read_and_make(recording& source, const run_plan& plan,
                                         const window& span, window_kind kind);

// How many of `plan`'s windows the stream `source` (opened, unread) holds
// whole: it is decoded to its end, or to the plan's last window. Throws
// std::runtime_error naming the recording when decoding fails.
std::int64_t stream_window_num(recording& source, const run_plan& plan);
