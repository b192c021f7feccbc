#include "window_source.hpp"

#include "npy_encoder.hpp"
#include "picture_bytes.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::shared_ptr<recording_job> job_of(const std::string& name, recording source,
                                      const run_plan& plan) {
    auto job = std::make_shared<recording_job>();
    job->name = name;
    job->is_stream = source.properties.is_stream;
    job->decoded_from_fresh = decoder_state_matters(source);
    job->frame_num = source.properties.frame_num;
    job->source = std::move(source);
    job->plan = plan;
    job->lead_frames.keep = pcen_handed_windows(plan.analysis);
    return job;
}

void read_file_samples(recording_job& job, std::int64_t start_index, std::int64_t frame_num,
                       double* out, frame_block& frames) {
    const std::lock_guard<std::mutex> lock(job.reading);
    if (job.decoded_from_fresh) {
        job.source = open_recording(job.source.path);
    }
    read_channel(job.source, job.plan.channel, start_index, frame_num, out, frames);
}

namespace {

// The samples a window's lead-in or context reads before it at most.
std::int64_t samples_before(const window_analysis& analysis) {
    return std::max(pcen_lead_samples(analysis), background_context_samples(analysis));
}

// A window's turn on its recording's board of lead-in frames (with
// --pcen): begun as it is made, ended however its making ends, so that no
// window after it waits for frames it will not hand over.
struct lead_in_turn {
    recording_job& job;
    std::int64_t number = 0; // on the recording's grid of windows
    bool taking_part = false;
    window_neighbours neighbours;

    lead_in_turn(recording_job& of, const window& span) : job(of) {
        const std::int64_t length = span.end_index - span.start_index;
        number = span.start_index / length;
        neighbours.windows_before = number;
        taking_part = job.lead_frames.keep > 0;
        if (!taking_part) {
            return;
        }
        job.lead_frames.begin(number);
        neighbours.hand_over = [this](std::shared_ptr<const matrix<double>> rows) {
            job.lead_frames.hand_over(number, std::move(rows));
        };
        neighbours.handed_over = [this](int back, bool wait) {
            return wait ? job.lead_frames.wait_for(number - back)
                        : job.lead_frames.handed(number - back);
        };
    }
    ~lead_in_turn() {
        if (taking_part) {
            job.lead_frames.end(number);
        }
    }
    lead_in_turn(const lead_in_turn&) = delete;
    lead_in_turn& operator=(const lead_in_turn&) = delete;
};

std::vector<std::uint8_t> file_bytes(const sample_source& read, const run_plan& plan,
                                     const window_analysis& analysis, int sample_rate,
                                     const window& span, worker_buffers& own) {
    if (plan.format == output_format::npy) {
        return encode_npy(window_decibels(read, analysis, sample_rate,
                                          plan.style.scale.power_factor, own.decibels));
    }
    if (plan.legend) {
        return legend_picture_bytes(read, analysis, sample_rate, plan.style, *plan.legend,
                                    span.cur_start_second, span.cur_end_second, own.image,
                                    own.legend, own.png);
    }
    return picture_bytes(read, analysis, sample_rate, plan.side, plan.style, own.image, own.png);
}

void fill_decibels(made_window& made, const matrix<float>& decibels) {
    made.rows = decibels.rows;
    made.cols = decibels.cols;
    made.decibels.assign(decibels.values.data(),
                         decibels.values.data() + static_cast<std::size_t>(decibels.rows) *
                                                      static_cast<std::size_t>(decibels.cols));
}

void fill_pixels(made_window& made, const image_rows& rows, int side, image_scratch& image) {
    made.rows = side;
    made.cols = side;
    made.channels = rows.channels;
    const std::size_t row_bytes =
        static_cast<std::size_t>(side) * static_cast<std::size_t>(made.channels);
    made.bytes.resize(row_bytes * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        image_row(rows, y, image, made.bytes.data() + static_cast<std::size_t>(y) * row_bytes);
    }
}

} // namespace

made_window make_window(const sample_source& read, const run_plan& plan,
                        const window_analysis& analysis, int sample_rate, window_form form,
                        worker_buffers& buffers) {
    made_window made;
    if (form == window_form::decibels) {
        fill_decibels(made, window_decibels(read, analysis, sample_rate,
                                            plan.style.scale.power_factor, buffers.decibels));
    } else if (form == window_form::pixels) {
        fill_pixels(
            made, prepare_image(read, analysis, sample_rate, plan.side, plan.style, buffers.image),
            plan.side, buffers.image);
    }
    return made;
}

window_source::window_source(const run_settings& given, opener open_next, run_receivers& told,
                             check stop_check)
    : settings(given), open(std::move(open_next)), receivers(told), stopped(std::move(stop_check)) {
}

made_window window_source::make(const window_work& work, window_form form,
                                worker_buffers& buffers) {
    made_window made;
    if (!work.exists) {
        recording_job& job = *work.job;
        // A file holds every sample before the window and after it; a
        // stream's come first in work.samples, as many as were kept, and
        // last, as many as were read ahead.
        const bool file = work.samples.empty();
        const std::int64_t before = file ? work.span.start_index : work.before;
        const std::int64_t after =
            file ? std::max<std::int64_t>(0, job.frame_num - work.span.end_index) : work.after;
        sample_source read(
            [&](std::int64_t offset, std::int64_t count, double* into) {
                if (work.samples.empty()) {
                    read_file_samples(job, work.span.start_index + offset, count, into,
                                      buffers.frames);
                } else {
                    std::copy_n(work.samples.begin() + (work.before + offset), count, into);
                }
            },
            before, after);
        const lead_in_turn turn(job, work.span);
        read.neighbours = &turn.neighbours;
        const int sample_rate = static_cast<int>(job.plan.windows.sample_rate);
        try {
            if (form == window_form::file) {
                made.bytes =
                    file_bytes(read, job.plan, job.plan.analysis, sample_rate, work.span, buffers);
                made.top_power = buffers.image.levels.top_power;
            } else {
                made = make_window(read, job.plan, job.plan.analysis, sample_rate, form, buffers);
            }
        } catch (...) {
            made.failure = std::current_exception();
        }
    }
    made.job = work.job;
    made.span = work.span;
    made.exists = work.exists;
    return made;
}

const recording_job* window_source::at_hand() {
    if (!opened_first) {
        opened_first = true;
        current = open_next_recording();
    }
    return current.get();
}

std::optional<window_work> window_source::take() {
    if (stopped) {
        stopped();
    }
    for (at_hand(); current; current = open_next_recording()) {
        if (auto work = next_window_of(current)) {
            ++taken_num;
            return work;
        }
        receivers.tell(windows_taken{*current, taken_num, goes_on(*current)});
    }
    return std::nullopt;
}

void window_source::fail(const recording_job& job, const std::exception_ptr& failure) {
    receivers.tell(recording_failed{job, failure});
    if (!settings.batch) {
        std::rethrow_exception(failure);
    }
}

std::shared_ptr<recording_job> window_source::open_next_recording() {
    taken_num = 0;
    while (auto opened = open()) {
        if (opened->job) {
            opened->job->number = opened_num++;
            try {
                receivers.tell(recording_opened{*opened->job});
                return opened->job;
            } catch (const std::exception&) {
                opened->refusal.failure = std::current_exception();
            }
        }
        receivers.tell(opened->refusal);
        if (!settings.batch) {
            std::rethrow_exception(opened->refusal.failure);
        }
    }
    return nullptr;
}

std::optional<window_work>
window_source::next_window_of(const std::shared_ptr<recording_job>& shared) {
    recording_job& job = *shared;
    if (job.next_window == 0 && job.plan.windows.max_image_num == 0) {
        nothing_pictured(job, job.plan.nothing_pictured);
        return std::nullopt;
    }
    for (;;) {
        if (job.failed || job.next_window >= job.plan.windows.max_image_num) {
            return std::nullopt;
        }
        window_work work{shared, window_at(job.plan.windows, job.next_window++), {}, 0, false};
        work.exists = settings.skip_existing && final_file_exists(work.span.out_file_name);
        const stream_window read =
            job.is_stream ? read_stream_window(job, work) : stream_window::whole;
        if (read == stream_window::ended) {
            return std::nullopt;
        }
        if (read == stream_window::whole) {
            return work;
        }
    }
}

// A stream is read here, in order, as its samples arrive; a window that the
// input ends inside is not pictured, and ends the recording; one that lost
// audio to damage is not pictured, and each place of damage is told.
stream_window window_source::read_stream_window(recording_job& job, window_work& work) {
    const std::int64_t frame_num = work.span.end_index - work.span.start_index;
    stream_window read = stream_window::ended;
    try {
        read =
            skip_stream_to(job, std::max<std::int64_t>(0, work.span.start_index -
                                                              samples_before(job.plan.analysis)));
        if (read != stream_window::ended) {
            read = read_stream_before(job, work);
        }
        if (read != stream_window::ended) {
            read = read_stream_own(job, work, frame_num);
            keep_before_next(job, work);
        }
        tell_damage(job);
        if (read != stream_window::ended && background_context_samples(job.plan.analysis) > 0) {
            read_stream_ahead(job, work);
        }
    } catch (const windows_stopped&) {
        throw;
    } catch (const std::exception&) {
        tell_damage(job);
        job.looked_beyond = true; // nothing beyond a failure is read
        fail(job, std::current_exception());
        return stream_window::ended;
    }
    if (read == stream_window::ended) {
        job.looked_beyond = true; // it ended inside the window
        receivers.tell(recording_cut_short{job, stream_frames_read(job.source)});
        if (job.next_window == 1) { // the first window was not whole
            // Only now is it known how long the stream lasted.
            recording_properties heard = job.source.properties;
            heard.frame_num = stream_frames_read(job.source);
            nothing_pictured(job, why_nothing_is_pictured(settings, heard));
        }
        return read;
    }
    if (work.exists) {
        work.samples = {};
    }
    return read;
}

// Decodes a stream up to frame `index` in stretches, so that the check runs
// between them however far the window lies: what is decoded there is
// dropped, as reading the window from its start would drop it.
stream_window window_source::skip_stream_to(recording_job& job, std::int64_t index) {
    constexpr std::int64_t stretch = std::int64_t{1} << 18;
    if (!stopped) {
        return stream_window::whole;
    }
    for (std::int64_t at = stream_frames_read(job.source); at < index;) {
        stopped();
        at = std::min(index, at + stretch);
        if (read_stream_channel(job.source, job.plan.channel, at, 0, nullptr, stream_frames) ==
            stream_window::ended) {
            return stream_window::ended;
        }
    }
    return stream_window::whole;
}

// The samples a lead-in reads before the window: kept from the window
// before it, or read on the way to the first. Lost audio reads as 0 there,
// as it does in a window.
stream_window window_source::read_stream_before(recording_job& job, window_work& work) {
    const std::int64_t start = work.span.start_index;
    const std::int64_t from = std::max<std::int64_t>(0, start - samples_before(job.plan.analysis));
    work.samples.clear();
    // Room for the samples before, the window's and those read ahead at
    // once, not grown (and doubled) as they come.
    work.samples.reserve(static_cast<std::size_t>(samples_before(job.plan.analysis) +
                                                  (work.span.end_index - start) +
                                                  background_context_samples(job.plan.analysis)));
    if (kept_end == start && kept_number == job.number) {
        const std::int64_t held =
            std::min(start - from, static_cast<std::int64_t>(kept_before.size()));
        work.samples.assign(kept_before.end() - held, kept_before.end());
        work.before = held;
        return stream_window::whole;
    }
    work.before = start - from;
    work.samples.resize(static_cast<std::size_t>(work.before));
    return work.before == 0 ? stream_window::whole
                            : read_stream_channel(job.source, job.plan.channel, from, work.before,
                                                  work.samples.data(), stream_frames);
}

// The window's own samples, after those before it: read now, or as they
// were read ahead with the window before it (its damage told now, its
// failure thrown now).
stream_window window_source::read_stream_own(recording_job& job, window_work& work,
                                             std::int64_t frame_num) {
    work.samples.resize(static_cast<std::size_t>(work.before + frame_num));
    double* own = work.samples.data() + work.before;
    if (ahead.number != job.number || ahead.start != work.span.start_index) {
        return read_stream_channel(job.source, job.plan.channel, work.span.start_index, frame_num,
                                   own, stream_frames);
    }
    ahead.number = -1;
    std::copy(ahead.samples.begin(), ahead.samples.end(), own);
    for (std::string& line : ahead.damage) {
        receivers.tell(recording_damaged{job, std::move(line)});
    }
    if (ahead.failure) {
        std::rethrow_exception(ahead.failure);
    }
    return ahead.read;
}

// Reads the window after this one for this one's context, as far as the
// stream holds it, and appends it to work.samples; how that read went is
// kept for that window's turn, so that a failure or damage there neither
// stops nor spoils this one.
void window_source::read_stream_ahead(recording_job& job, window_work& work) {
    const std::int64_t frame_num = work.span.end_index - work.span.start_index;
    ahead.number = job.number;
    ahead.start = work.span.end_index;
    ahead.samples.resize(static_cast<std::size_t>(frame_num));
    ahead.failure = nullptr;
    try {
        ahead.read = read_stream_channel(job.source, job.plan.channel, ahead.start, frame_num,
                                         ahead.samples.data(), stream_frames);
    } catch (const std::exception&) {
        ahead.read = stream_window::ended;
        ahead.failure = std::current_exception();
    }
    ahead.damage = take_damage(job.source);
    // Past its end a stream holds nothing; after a failure nothing is trusted.
    const std::int64_t held =
        ahead.failure ? 0
        : ahead.read == stream_window::ended
            ? std::clamp<std::int64_t>(stream_frames_read(job.source) - ahead.start, 0, frame_num)
            : frame_num;
    ahead.samples.resize(static_cast<std::size_t>(held));
    work.after = work.exists ? 0 : held;
    if (!work.exists) {
        work.samples.insert(work.samples.end(), ahead.samples.begin(), ahead.samples.end());
    }
}

// Keeps what the next window's lead-in or context reads of this one's samples.
void window_source::keep_before_next(const recording_job& job, const window_work& work) {
    const auto need = static_cast<std::size_t>(samples_before(job.plan.analysis));
    const std::size_t held = std::min(need, work.samples.size());
    kept_before.assign(work.samples.end() - static_cast<std::ptrdiff_t>(held), work.samples.end());
    kept_end = work.span.end_index;
    kept_number = job.number;
}

void window_source::tell_damage(recording_job& job) {
    for (std::string& line : take_damage(job.source)) {
        receivers.tell(recording_damaged{job, std::move(line)});
    }
}

// A stream that the default -n stops (and no -e) is read one window further, once, to
// tell whether the recording goes on; how far is not read, nor a failure
// there reported.
bool window_source::goes_on(recording_job& job) {
    const window_plan& windows = job.plan.windows;
    if (!job.is_stream || job.failed || job.looked_beyond || windows.max_image_num == 0 ||
        windows.max_image_num != settings.number || settings.number_given || settings.end > 0) {
        return false;
    }
    job.looked_beyond = true;
    // No window ends past the last second whose frame position is countable.
    const std::int64_t room =
        (last_countable_second(windows.sample_rate) - windows.start) / windows.step_seconds;
    if (windows.max_image_num >= room) {
        return false;
    }
    const window next = window_at(windows, windows.max_image_num);
    if (ahead.number == job.number && ahead.start == next.start_index) {
        // Read ahead already, for the last window's context; its damage or
        // failure is not reported, as none beyond the last window is.
        ahead.number = -1;
        return !ahead.failure && ahead.read != stream_window::ended;
    }
    constexpr std::int64_t chunk = 1 << 16;
    try {
        for (std::int64_t at = next.start_index; at < next.end_index; at += chunk) {
            const std::int64_t count = std::min(chunk, next.end_index - at);
            beyond.resize(static_cast<std::size_t>(count));
            if (read_stream_channel(job.source, job.plan.channel, at, count, beyond.data(),
                                    stream_frames) == stream_window::ended) {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void window_source::nothing_pictured(const recording_job& job, const std::string& why) {
    receivers.tell(::nothing_pictured{job, why});
}
