#pragma once

#include "run_plan.hpp"

#include <optional>
#include <string>
#include <vector>

// What a recording's plan was made with, as the run's reports show it: the
// one place that says which settings a report describes and in what words,
// so that a setting the plan gains is described for the overview page and
// the metadata file together, and each report only lays the lines out.

// A setting as a report names it, and its value: words on a page, JSON in
// the metadata file.
struct described_setting {
    std::string name;
    std::string value;
};

struct settings_description {
    // The page's lines after the recording's name: its sample rate, channel
    // and length (a file's), the windows asked for and pictured (a file's),
    // the pictures (size, legend), colour map and level scale, or the
    // arrays; with a window, the frequency axis and the spectra.
    std::vector<described_setting> page;
    // The metadata file's fields after the recording's name, with a window:
    // sample_rate, channel, window_seconds, format, analysis (an object of
    // every analysis setting, the axis's range as it spans it), values
    // (what a picture's levels or an array's numbers are) and levels
    // (levels_json).
    std::vector<described_setting> metadata;
};

settings_description describe_settings(const run_plan& plan);

// The parts of the metadata file's description that runs of other kinds
// share: every analysis setting of `analysis` as a JSON object (`like`, the
// preset it started from; `full_scale`, its powers of the full scale), and
// what the values of an array or the levels of a picture of `style` are.
std::string analysis_json(const window_analysis& analysis, const std::optional<std::string>& like,
                          bool full_scale);
std::string values_description(output_format format, const image_style& style, bool full_scale);
// The level scale of pictures of `style` as numbers, a JSON object: kind
// "fixed" (low and high in 10 ln P), "decibels" (low and high in dB, or
// dBFS of `full_scale` powers) or "below_top" (range in dB below each
// picture's own largest power, which each file's entry gives), or "pcen"
// (low and high of PCEN's unitless values); null for arrays.
std::string levels_json(output_format format, const image_style& style, bool full_scale);
