#include "pcen_batches.hpp"

#include <algorithm>
#include <cassert>

int pcen_lead_frames(const window_analysis& analysis, std::int64_t before) {
    const segment_layout& layout = analysis.layout;
    if (before < layout.pad) {
        return 0;
    }
    const std::int64_t room = (before - layout.pad) / layout.hop;
    return static_cast<int>(std::min<std::int64_t>(analysis.pcen.lead_frames, room));
}

std::int64_t pcen_lead_samples(const window_analysis& analysis) {
    if (!analysis.pcen.on || analysis.pcen.lead_frames == 0) {
        return 0;
    }
    return static_cast<std::int64_t>(analysis.pcen.lead_frames) * analysis.layout.hop +
           analysis.layout.pad;
}

namespace {

// Runs the smoother over `frames` frames whose last starts a hop before the
// window's first (centred frames: their pads likewise).
void run_lead_in(const sample_source& read, const window_analysis& analysis, int frames,
                 int sample_rate, power_scratch& power, pcen_scratch& scratch) {
    const segment_layout& own = analysis.layout;
    segment_layout lead = own;
    lead.pad = 0;
    lead.segment_num = frames;
    lead.sample_num = static_cast<std::int64_t>(frames - 1) * own.hop + own.length;
    const std::int64_t first = -static_cast<std::int64_t>(frames) * own.hop - own.pad;
    const sample_source lead_read = [&read, first](std::int64_t offset, std::int64_t count,
                                                   double* out) {
        read(first + offset, count, out);
    };
    const pcen_plan& plan = analysis.pcen;
    power_batches(lead_read, analysis, lead, sample_rate, power,
                  [&plan, &scratch](const matrix<double>& rows, int) {
                      pcen_advance(plan.coefficient, plan.factor, rows.row(0), scratch.state);
                  });
}

} // namespace

void pcen_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                  power_scratch& power, pcen_scratch& scratch, const batch_sink& sink) {
    const pcen_plan& plan = analysis.pcen;
    assert(plan.on);
    const int row_num = analysis.axis.row_num;
    pcen_start(row_num, scratch.state);
    const int lead_frames = pcen_lead_frames(analysis, read.before);
    if (lead_frames > 0) {
        run_lead_in(read, analysis, lead_frames, sample_rate, power, scratch);
    }
    scratch.values.resize(1, row_num);
    power_batches(read, analysis, sample_rate, power, [&](const matrix<double>& rows, int segment) {
        pcen_values(plan.parameters, plan.coefficient, plan.factor, rows.row(0), scratch.state,
                    scratch.values.row(0));
        sink(scratch.values, segment);
    });
}
