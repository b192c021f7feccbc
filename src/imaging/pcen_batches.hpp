#pragma once

#include "energy_normalisation.hpp"
#include "matrix.hpp"
#include "power_batches.hpp"

#include <cstdint>

// What one worker reuses from window to window to normalise them.
struct pcen_scratch {
    pcen_state state;
    matrix<double> values; // one segment x rows
};

// The frames before a window that its smoother runs over first: up to
// analysis.pcen.lead_frames, as many as lie whole (a centred one with its
// pad) within the `before` samples its source holds before it.
int pcen_lead_frames(const window_analysis& analysis, std::int64_t before);

// The samples before a window that its lead-in reads at most (none unless
// analysis.pcen is on).
std::int64_t pcen_lead_samples(const window_analysis& analysis);

// The PCEN values (analysis.pcen on) of every segment of a window, handed to
// `sink` one segment (1 x rows of analysis.axis) at a time in order. The
// smoother starts as librosa's does, then runs over pcen_lead_frames frames
// before the window, on the window's own frame grid, so that its state at
// the window's start is nearly what the recording before it left: the
// window's values depend on the recording alone, not on other windows.
void pcen_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                  power_scratch& power, pcen_scratch& scratch, const batch_sink& sink);
