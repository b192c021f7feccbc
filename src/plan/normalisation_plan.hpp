#pragma once

#include "energy_normalisation.hpp"
#include "level_scale.hpp"
#include "run_settings.hpp"

// With settings.pcen, how windows of frames `hop` samples apart at
// `sample_rate` are normalised, their magnitudes those of samples of
// `full_scale` (a power of 2) brought to +-1 times 2^31; off otherwise.
// Refuses (std::runtime_error) a time constant shorter than a hop, which
// no frame could smooth over.
pcen_plan plan_normalisation(const run_settings& settings, double sample_rate, int hop,
                             double full_scale);

// With settings.background, how each row's background is found for windows
// of `segment_num` segments (at least 1); off otherwise.
background_plan plan_background(const run_settings& settings, int segment_num);

// The level scale of pictures of `settings`: as given, or for --pcen its
// values, on --levels' LOW and HIGH or 0 to 2 (what a steady background
// to a call some ten times stronger span at the defaults); for
// --background dB above it, on LOW and HIGH or 0 to 40 (a call that
// stands 40 dB out of its band is at the top).
level_scale shown_levels(const run_settings& settings);
