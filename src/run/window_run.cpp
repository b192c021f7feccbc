#include "window_run.hpp"

#include <algorithm>

namespace {

// Workers of a batch per core: beyond a few, they only wait for the cores.
constexpr std::size_t batch_workers_per_core = 4;

} // namespace

window_run::window_run(const run_settings& given, const machine_limits& limits,
                       std::ostream& out_stream, std::ostream& err_stream,
                       std::vector<worker_buffers>& kept_buffers, window_source::check stop_check)
    : settings(given), diagnostics{err_stream, {}}, recordings{given, limits},
      source{given, [this] { return open_next(); }, receivers, std::move(stop_check)},
      files{given, out_stream, diagnostics}, buffers(kept_buffers) {
    buffers.resize(std::max<std::size_t>(1, buffers.size()));
    metadata = &receivers.emplace<metadata_files>(settings, diagnostics);
    pages = &receivers.emplace<overview_pages>(settings, diagnostics);
    messages = &receivers.emplace<run_messages>(settings, diagnostics);
}

void window_run::open_list(std::istream& in) {
    if (settings.batch) {
        recordings.open_list(in);
        receivers.tell(list_opened{recordings.list_inputs});
    }
}

void window_run::start() {
    // A batch's workers are fitted to memory as its first recording's
    // windows need it, not to that recording's window count (each later
    // recording's own fit bounds how many of its images are in flight), and
    // are no more than keep every core busy while some wait for their reads.
    if (const recording_job* first = source.at_hand()) {
        workers = settings.batch ? std::min(first->plan.memory_worker_num,
                                            batch_workers_per_core * recordings.machine.core_num)
                                 : first->plan.worker_num;
        // Those of an earlier run with more workers go; the others are kept.
        buffers.resize(std::max<std::size_t>(1, workers));
    }
}

void window_run::keep(made_window made) {
    recording_job& job = *made.job;
    if (job.failed) {
        return; // a batch's recording whose earlier window failed
    }
    if (made.failure) {
        source.fail(job, made.failure);
        job.failed = true;
        return;
    }
    if (made.exists || files.write(made)) {
        files.list(made);
        receivers.tell(window_kept{job, made.span, made.exists, made.top_power});
    } else {
        receivers.tell(window_lost{job, made.span});
    }
}

void window_run::finish(const std::exception_ptr& failure) {
    receivers.tell(windows_ended{failure});
    receivers.tell(run_finished{failure});
    files.say_alike_failures();
}

run_outcome window_run::outcome() const {
    return {files.written_num,
            files.failed_write_num + pages->failed_write_num() + metadata->failed_write_num(),
            messages->failed_recording_num(), messages->damaged_recording_num()};
}

// The next recording; once none is left, a batch whose list named none says
// why.
std::optional<opened_recording> window_run::open_next() {
    auto opened = recordings.open_next();
    if (!opened) {
        const std::string why = recordings.why_nothing_is_listed();
        if (!why.empty()) {
            receivers.tell(nothing_listed{why});
        }
    }
    return opened;
}
