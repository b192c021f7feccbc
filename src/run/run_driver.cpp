/*
 * Hands a long-term run on whole, and otherwise opens and starts one window_run and passes it
 * through run_in_order, whose callbacks take work, make it on a worker and keep the result.
 */
#include "run_driver.hpp"

#include "long_term_run.hpp"
#include "ordered_pipeline.hpp"
#include "window_run.hpp"

#include <limits>

run_outcome run_windows(const run_settings& settings, const machine_limits& machine,
                        std::ostream& out, std::ostream& err, std::istream& in) {
    std::vector<worker_buffers> buffers;
    return run_windows(settings, machine, out, err, in, {buffers, {}});
}

run_outcome run_windows(const run_settings& settings, const machine_limits& machine,
                        std::ostream& out, std::ostream& err, std::istream& in,
                        const caller_parts& parts) {
    if (settings.long_term) {
        return run_long_term(settings, machine, out, err, in);
    }
    window_run run{settings, machine, out, err, parts.buffers, parts.stop_check};
    // Outside the try block: when the list cannot be opened, the exception leaves without finish
    // being called.
    run.open_list(in);
    try {
        run.start();
        run_in_order(
            std::numeric_limits<std::int64_t>::max(), run.worker_num(),
            [&run](std::int64_t) { return run.take(); },
            [&run](const window_work& work, std::size_t worker) { return run.make(work, worker); },
            [&run](std::int64_t, made_window made) { run.keep(std::move(made)); },
            [](const window_work& work) { return work.job->plan.images_at_once; });
    } catch (...) {
        // finish is given the failure before the rethrow, so its work is done by the time the
        // caller sees the exception.
        run.finish(std::current_exception());
        throw;
    }
    run.finish(nullptr);
    return run.outcome();
}
