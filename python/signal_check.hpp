#pragma once

#include "window_source.hpp"

// A check for signals for work done without the interpreter's lock, run on
// the thread that released it: at most every 50 ms it takes the lock and
// runs Python's signal handlers. When one raises (KeyboardInterrupt for
// Ctrl-C), it throws windows_stopped, the handler's Python error left set on
// this thread, to be raised once the lock is held again:
// pybind11::error_already_set. Seldom enough that a short call never takes
// the lock, often enough that Ctrl-C ends a long one at once.
window_source::check signal_check();
