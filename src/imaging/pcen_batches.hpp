#pragma once

#include "energy_normalisation.hpp"
#include "matrix.hpp"
#include "power_batches.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The lead-in: a window's smoother runs first over the last frames of the
// whole windows of its length before it, each window's frames as its own
// picture has them (centred ones padded within that window), so that the
// frames a lead-in needs are frames other windows compute anyway, and are
// computed once when those windows hand them over. Its values depend on
// the recording and the window's grid alone, not on which windows were
// made, by which worker or in which order.

// What one worker reuses from window to window to normalise them.
struct pcen_scratch {
    pcen_state state;
    matrix<double> values;        // one segment x rows
    matrix<double> own;           // the window's magnitudes (or last ones), segments x rows
    matrix<double> lead;          // an earlier window's last frames, made here
    std::vector<double> reversed; // a padded window's reflected samples
    // The last frames this worker handed over, to be filled again once no
    // one holds them.
    std::vector<std::shared_ptr<matrix<double>>> handed;
};

// The windows before a window whose frames its lead-in runs over, at most:
// enough for analysis.pcen.lead_frames of them (none unless it is on).
int pcen_lead_windows(const window_analysis& analysis);

// The frames of the window `back` windows before a window (1 the one
// before) that its lead-in runs over: the last of its segments, 0 to all.
int pcen_lead_frames_of(const window_analysis& analysis, int back);

// The samples before a window that a lead-in reads at most, when no window
// hands over its frames (none unless analysis.pcen is on).
std::int64_t pcen_lead_samples(const window_analysis& analysis);

// Whether a window's magnitudes are all held until its lead-in has run, so
// that it hands its last frames over before it waits for any (a window
// short beside its lead-in); else its values are made as its frames pass,
// and the lead-in takes what is handed over already, computing the rest.
bool pcen_holds_window(const window_analysis& analysis);

// The windows before a window whose last frames are handed over to it and
// kept for it, at most: the rest of its lead-in it computes itself.
int pcen_handed_windows(const window_analysis& analysis);

// What a worker holds to normalise a window (none unless analysis.pcen is
// on): the window's magnitudes and an earlier window's last frames.
double pcen_worker_bytes(const window_analysis& analysis);

// The last frames a window hands over to the windows after it, held while
// they may ask for them (none unless analysis.pcen is on).
double pcen_handed_bytes(const window_analysis& analysis);

// The PCEN values (analysis.pcen on) of every segment of a window, handed to
// `sink` one segment (1 x rows of analysis.axis) at a time in order. The
// window's magnitudes are computed first and its last frames handed over
// (read.neighbours); then the smoother starts as librosa's does, runs over
// the lead-in, the earlier windows' frames handed over or else computed from
// the samples `read` holds before the window, and over the window. Only the
// segments that `sampled` flags (a flag a segment; empty: all) have values
// made and handed to `sink`; the smoother runs over every one.
void pcen_batches(const sample_source& read, const window_analysis& analysis, int sample_rate,
                  power_scratch& power, pcen_scratch& scratch, const batch_sink& sink,
                  const std::vector<std::uint8_t>& sampled = {});
