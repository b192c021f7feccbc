#include "pcen_batches.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>

int pcen_lead_windows(const window_analysis& analysis) {
    const std::int64_t frames = analysis.pcen.on ? analysis.pcen.lead_frames : 0;
    const std::int64_t per_window = analysis.layout.segment_num;
    if (frames <= 0 || per_window <= 0) {
        return 0;
    }
    return static_cast<int>((frames + per_window - 1) / per_window);
}

int pcen_lead_frames_of(const window_analysis& analysis, int back) {
    const std::int64_t per_window = analysis.layout.segment_num;
    const std::int64_t left =
        static_cast<std::int64_t>(analysis.pcen.lead_frames) - (back - 1) * per_window;
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, per_window));
}

std::int64_t pcen_lead_samples(const window_analysis& analysis) {
    const int windows = pcen_lead_windows(analysis);
    if (windows == 0) {
        return 0;
    }
    // The furthest window's first frame needed, within it; centred frames
    // read their pads from the window's own samples.
    const segment_layout& layout = analysis.layout;
    const std::int64_t unread =
        static_cast<std::int64_t>(layout.segment_num - pcen_lead_frames_of(analysis, windows)) *
            layout.hop -
        layout.pad;
    return windows * layout.sample_num - std::max<std::int64_t>(0, unread);
}

bool pcen_holds_window(const window_analysis& analysis) {
    // Held, a window never computes the window before's frames again while
    // that one is being made beside it: a lead-in's worth of transforms, a
    // fifth of a 30-s window's. Beyond 16 MiB (some 80 s of the default
    // analysis at 44.1 kHz) that is a few hundredths of the window, and a
    // worker's memory would grow with the window.
    const double bytes =
        8.0 * static_cast<double>(analysis.layout.segment_num) * analysis.axis.row_num;
    return pcen_lead_windows(analysis) > 0 && bytes <= 16.0 * 1024 * 1024;
}

int pcen_handed_windows(const window_analysis& analysis) {
    const int windows = pcen_lead_windows(analysis);
    if (windows == 0) {
        return 0;
    }
    // At most 64 MiB of frames kept for the windows after them, at least a
    // window's: a lead-in of many windows computes the furthest itself.
    const double most = 64.0 * 1024 * 1024 / pcen_handed_bytes(analysis);
    return static_cast<int>(std::clamp(most, 1.0, static_cast<double>(windows)));
}

double pcen_handed_bytes(const window_analysis& analysis) {
    if (pcen_lead_windows(analysis) == 0) {
        return 0.0;
    }
    return 8.0 *
           static_cast<double>(std::min(analysis.pcen.lead_frames, analysis.layout.segment_num)) *
           static_cast<double>(analysis.axis.row_num);
}

double pcen_worker_bytes(const window_analysis& analysis) {
    if (!analysis.pcen.on) {
        return 0.0;
    }
    const double held = pcen_holds_window(analysis)
                            ? 8.0 * static_cast<double>(analysis.layout.segment_num) *
                                  static_cast<double>(analysis.axis.row_num)
                            : 0.0;
    // Its own rows, or its last frames as they pass; an earlier window's
    // frames computed here; the last frames it handed over, kept to be
    // filled again; a pad's samples reversed.
    return held + (3.0 + pcen_handed_windows(analysis)) * pcen_handed_bytes(analysis) +
           8.0 * static_cast<double>(analysis.layout.pad + 1);
}

namespace {

// Reads positions first .. first + count - 1 of the window that starts
// `shift` samples after the one `read` supplies, of own.sample_num samples
// padded by own.pad on each side as `mode` pads them, into `out`: its
// frames as that window's own analysis reads them.
void read_padded_window(const sample_source& read, std::int64_t shift, const segment_layout& own,
                        centring mode, std::int64_t first, std::int64_t count, double* out,
                        std::vector<double>& reversed) {
    const std::int64_t n = own.sample_num;
    const std::int64_t pad = own.pad;
    const bool reflect = mode == centring::reflect;
    // Reads real samples [from, from + k) and writes them last to first.
    const auto read_reversed = [&](std::int64_t from, std::int64_t k) {
        if (reflect) {
            reversed.resize(static_cast<std::size_t>(k));
            read(shift + from, k, reversed.data());
            std::reverse_copy(reversed.begin(), reversed.end(), out);
        } else {
            std::fill_n(out, k, 0.0);
        }
        out += k;
    };
    const std::int64_t end = first + count;
    std::int64_t p = first;
    if (p < std::min(end, pad)) { // x[pad - p]
        const std::int64_t to = std::min(end, pad);
        read_reversed(pad - to + 1, to - p);
        p = to;
    }
    const std::int64_t real_end = std::min(end, pad + n);
    if (p < real_end) {
        read(shift + p - pad, real_end - p, out);
        out += real_end - p;
        p = real_end;
    }
    if (p < end) { // x[2 n + pad - 2 - p]
        read_reversed(2 * n + pad - 1 - end, end - p);
    }
}

// The magnitudes of the last `frames` frames of the window `back` windows
// before the one `read` supplies, into scratch.lead: computed as that
// window's own analysis computes them, so the same to the last bit.
void earlier_frames(const sample_source& read, const window_analysis& analysis, int back,
                    int frames, int sample_rate, power_scratch& power, pcen_scratch& scratch) {
    const segment_layout& own = analysis.layout;
    segment_layout part = own;
    part.pad = 0;
    part.segment_num = frames;
    part.sample_num = static_cast<std::int64_t>(frames - 1) * own.hop + own.length;
    const std::int64_t shift = -static_cast<std::int64_t>(back) * own.sample_num;
    const std::int64_t first = static_cast<std::int64_t>(own.segment_num - frames) * own.hop;
    const centring mode = analysis.estimator.centre;
    const sample_source part_read([&](std::int64_t offset, std::int64_t count, double* out) {
        read_padded_window(read, shift, own, mode, first + offset, count, out, scratch.reversed);
    });
    scratch.lead.resize(frames, analysis.axis.row_num);
    power_batches(part_read, analysis, part, sample_rate, power,
                  [&scratch](const matrix<double>& rows, int segment) {
                      std::copy_n(rows.row(0), rows.cols, scratch.lead.row(segment));
                  });
}

// The rows of the window's last frames, of scratch.own from `from` on, for
// the windows after it: in a matrix handed over before that no one holds
// any more, when there is one, so that the pages are not taken anew from
// the system (and cleared by it) for every window.
std::shared_ptr<const matrix<double>> last_rows(const window_analysis& analysis,
                                                pcen_scratch& scratch, int from) {
    std::shared_ptr<matrix<double>> last;
    for (const std::shared_ptr<matrix<double>>& spare : scratch.handed) {
        if (spare.use_count() == 1) { // only here: no window reads it, none can begin to
            // What the last reader did with it happened before it let go.
            std::atomic_thread_fence(std::memory_order_acquire);
            last = spare;
            break;
        }
    }
    if (!last) {
        last = std::make_shared<matrix<double>>();
        // As many as the windows after it keep, and the one in the making.
        if (scratch.handed.size() <= static_cast<std::size_t>(pcen_handed_windows(analysis))) {
            scratch.handed.push_back(last);
        }
    }
    last->rows = scratch.own.rows - from;
    last->cols = scratch.own.cols;
    // Copied in, not cleared first and then copied.
    const double* first = scratch.own.row(from);
    last->values.assign(first, first + static_cast<std::ptrdiff_t>(last->rows) * last->cols);
    return last;
}

// Runs the smoother over the lead-in: the last frames of each whole window
// before this one, furthest first, as handed over (waited for while they
// are being made, with `wait`) or else computed here.
void run_lead_in(const sample_source& read, const window_analysis& analysis, int sample_rate,
                 bool wait, power_scratch& power, pcen_scratch& scratch) {
    const window_neighbours* around = read.neighbours;
    const std::int64_t per_window = analysis.layout.sample_num;
    const std::int64_t whole_before = around ? around->windows_before : read.before / per_window;
    const int windows =
        static_cast<int>(std::min<std::int64_t>(pcen_lead_windows(analysis), whole_before));
    const int handed = around && around->handed_over ? pcen_handed_windows(analysis) : 0;
    const pcen_plan& plan = analysis.pcen;
    for (int back = windows; back >= 1; --back) {
        const int frames = pcen_lead_frames_of(analysis, back);
        const std::shared_ptr<const matrix<double>> given =
            back <= handed ? around->handed_over(back, wait) : nullptr;
        const matrix<double>* rows = given.get();
        if (!given || given->rows < frames) {
            earlier_frames(read, analysis, back, frames, sample_rate, power, scratch);
            rows = &scratch.lead;
        }
        for (int j = rows->rows - frames; j < rows->rows; ++j) {
            pcen_advance(plan.coefficient, plan.factor, rows->row(j), scratch.state);
        }
    }
}

} // namespace

void pcen_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                  power_scratch& power, pcen_scratch& scratch, const batch_sink& sink,
                  const std::vector<std::uint8_t>& sampled) {
    const pcen_plan& plan = analysis.pcen;
    assert(plan.on);
    const int row_num = analysis.axis.row_num;
    const int segment_num = analysis.layout.segment_num;
    const bool handing = read.neighbours && read.neighbours->hand_over && plan.lead_frames > 0;
    // The frames handed over: the last lead_frames of the window.
    const int handed_from = std::max(0, segment_num - plan.lead_frames);
    const bool hold = pcen_holds_window(analysis);
    pcen_start(row_num, scratch.state);
    scratch.values.resize(1, row_num);
    const auto value_of = [&](const double* magnitudes, int segment) {
        if (!is_sampled(sampled, segment)) {
            pcen_advance(plan.coefficient, plan.factor, magnitudes, scratch.state);
            return;
        }
        pcen_values(plan.parameters, plan.coefficient, plan.factor, magnitudes, scratch.state,
                    scratch.values.row(0));
        sink(scratch.values, segment);
    };
    if (hold) { // hands its frames over before it waits for any
        scratch.own.resize(segment_num, row_num);
    } else { // its last frames only, as they pass
        scratch.own.resize(handing ? segment_num - handed_from : 0, row_num);
        run_lead_in(read, analysis, sample_rate, false, power, scratch);
    }
    power_batches(read, analysis, sample_rate, power, [&](const matrix<double>& rows, int segment) {
        if (hold) {
            std::copy_n(rows.row(0), rows.cols, scratch.own.row(segment));
            return;
        }
        if (handing && segment >= handed_from) {
            std::copy_n(rows.row(0), rows.cols, scratch.own.row(segment - handed_from));
        }
        value_of(rows.row(0), segment);
    });
    if (handing) {
        read.neighbours->hand_over(last_rows(analysis, scratch, hold ? handed_from : 0));
    }
    if (hold) {
        run_lead_in(read, analysis, sample_rate, true, power, scratch);
        for (int segment = 0; segment < segment_num; ++segment) {
            value_of(scratch.own.row(segment), segment);
        }
    }
}
