#pragma once

#include "long_term_timeline.hpp"
#include "machine_limits.hpp"
#include "power_batches.hpp"
#include "run_settings.hpp"
#include "spectrogram_image.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A long-term run decided once its timeline is known: every value checked
// against the settings, the deployment's rate and channels and the
// machine, so that reading, bins and pictures need no checks of their own.
struct long_term_plan {
    int channel = 0;
    int sample_rate = 1;
    bin_statistic statistic;
    window_analysis analysis;        // the segments' length, overlap, centring; the axis
    image_style style;               // its level scale with the full scale applied
    bool full_scale = false;         // the levels are of powers of the recordings' full scale
    std::optional<std::string> like; // the --like preset the analysis started from
    int rows = 1;                    // a picture's height; an array has the axis's rows
    output_format format = output_format::png;
    std::string extension = ".png";
    std::size_t worker_num = 1;
    // Frames read at once and handed to a worker: a bin's, or several
    // bins', up to a bound that keeps memory flat; a longer bin is cut
    // into pieces of whole segments.
    std::int64_t block_frames = 1;
};

// Refuses, with the setting and its range: a channel the deployment does
// not have, bins shorter than one segment at its rate, a size outside 1 ..
// INT_MAX (pictures only), frequencies its rate does not hold, centred
// segments in bins longer than a block, and a picture too large for
// `machine`'s memory. Throws std::runtime_error.
long_term_plan plan_long_term(const run_settings& settings, const long_term_timeline& timeline,
                              const machine_limits& machine);
