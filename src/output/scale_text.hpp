#pragma once

#include "colour_maps.hpp"
#include "frequency_axis.hpp"
#include "index_page.hpp"
#include "level_scale.hpp"
#include "power_batches.hpp"

#include <string>
#include <vector>

// What a picture's scales say in words, wherever they are shown: the
// frequency axis and the colour bar, their marks and captions, and the
// settings behind them. Settings read as they were given; marks get the
// fewest digits that tell them apart and say their values exactly.

// Marks of `axis` (imaging's frequency_ticks: rows of known tones), none
// nearer than `least_gap` of the height, labelled in Hz or kHz.
std::vector<page_tick> frequency_marks(const frequency_axis& axis, double least_gap);

// "frequency (mel)".
std::string frequency_caption(frequency_scale scale);

// "mel, 128 bands, 0 Hz to 11.025 kHz, segments of 256 samples".
std::string frequency_axis_text(const frequency_axis& axis, int segment_length);

// "tukey:0.25", "hann", "kaiser:8.6": a window function as --window takes it.
std::string window_text(const taper_shape& shape);

// How each segment's spectrum is estimated: "tukey:0.25 window, hop 224,
// constant detrend, density scaling" (and the centring, when segments are
// centred).
std::string spectra_text(const window_analysis& analysis);

// Marks of the colour bar of `scale`, lowest first, in its own unit.
std::vector<page_tick> level_marks(const level_scale& scale);

// The colour bar's unit: "10·ln P", "dB (10 log10 P)", "dB below each
// picture's own peak (0)", ... (`full_scale`: powers of full scale).
std::string level_caption(const level_scale& scale, bool full_scale);

// The level of a picture's largest power `top_power` (before
// scale.power_factor) in the colour bar's unit: "peak 84.2 dB", "peak -3.1
// dBFS", or "silent" when it has no positive power.
std::string peak_text(const level_scale& scale, bool full_scale, double top_power);

// "10·ln P from -200 to 200 (fixed)", "-120 to 0 dB", ...
std::string level_scale_text(const level_scale& scale, bool full_scale);

// The statistic as --background names it: "median", "mean", "p10".
std::string background_statistic_name(const background_plan& plan);

// How each row's background is found, in words: "median of each row's dB
// over the window and one window's length each side (one frame in 4, in
// runs of 8), removed".
std::string background_text(const background_plan& plan);

// The colours of the map's levels, bottom of the bar first, as "#rrggbb".
std::vector<std::string> colour_bar_text(colour_map map);
