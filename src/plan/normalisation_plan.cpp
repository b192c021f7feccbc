/*
 * Turns the run's settings into what its windows need for normalisation, background removal and
 * level scale. plan_run calls the first two after laying out the segments, since they take the
 * layout's hop and segment count; the scale needs the settings alone. A plan that was not asked
 * for comes back as constructed.
 */
#include "normalisation_plan.hpp"

#include "number_text.hpp"
#include "option_places.hpp"
#include "refusal.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

pcen_plan plan_normalisation(const run_settings& settings, double sample_rate, int hop,
                             double full_scale) {
    pcen_plan plan;
    if (!settings.pcen) {
        return plan;
    }
    const pcen_parameters& given = settings.normalisation;
    const double hop_seconds = hop / sample_rate;
    if (given.time_constant < hop_seconds) {
        refuse(option_place(settings, "pcen-parameters") +
               "--pcen-parameters: a TIME constant of " + exact_number_text(given.time_constant) +
               " s is shorter than a hop, " + std::to_string(hop) + " samples at " +
               exact_number_text(sample_rate) + " Hz (" + number_text(hop_seconds, "%.6g") +
               " s): give a TIME of at least that");
    }
    plan.on = true;
    plan.parameters = given;
    plan.coefficient = pcen_coefficient(given.time_constant, sample_rate, hop);
    // A lead-in given in seconds is rounded up to whole hops: 1 s at 48000 Hz with a hop of 512 is
    // 93.75, so 94 frames.
    const double frames = settings.pcen_lead_in
                              ? std::ceil(*settings.pcen_lead_in * sample_rate / hop)
                              : pcen_settling_frames(plan.coefficient);
    // Limited while still a double, because converting one beyond int's range is undefined.
    plan.lead_frames = static_cast<int>(std::min<double>(frames, INT_MAX));
    // Exact for a power of 2: a full scale of 32768 gives 65536.
    plan.factor = std::ldexp(1.0, 31) / full_scale;
    return plan;
}

background_plan plan_background(const run_settings& settings, int segment_num) {
    background_plan plan;
    if (settings.background) {
        plan.on = true;
        plan.statistic = *settings.background;
        plan.percentile = settings.background_percentile;
        plan.stride = background_stride(segment_num);
    }
    return plan;
}

level_scale shown_levels(const run_settings& settings) {
    level_scale scale = settings.levels;
    if (settings.background) {
        scale.values = level_values::above_background;
        scale.decibels = true;
        // plan_run also reads this flag to decide whether memory is counted for powers kept beside
        // the level bytes.
        scale.below_top = false;
        if (!settings.levels_given) { // a default or a preset's scale is of powers
            scale.low = 0.0;
            scale.high = 40.0;
        }
    }
    if (settings.pcen) {
        scale.values = level_values::normalised;
        if (!settings.levels_given) { // a default or a preset's scale is of powers
            scale.low = 0.0;
            scale.high = 2.0;
        }
    }
    return scale;
}
