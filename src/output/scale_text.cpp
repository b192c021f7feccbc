/*
 * Words the scales, captions and settings of a picture as text, with no state kept between calls.
 * Numbers take two main routes: tick values from the frequency axis or the level bar go through
 * mark_labels, which raises the digit count until the labels are exact and distinct, while
 * settings go through exact_number_text and keep the digits they were given. The caption and scale
 * functions choose their wording by testing the scale's fields in a fixed order, so that a special
 * kind of level is named before the plain dB and 10·ln P cases are reached.
 */
#include "scale_text.hpp"

#include "frequency_ticks.hpp"
#include "level_ticks.hpp"
#include "number_text.hpp"
#include "web_text.hpp"

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

// Fewer digits than a thumbnail's marks have room for are never needed by
// round marks, which are multiples of 1, 2 or 5 times a power of ten.
constexpr int least_mark_digits = 4;

// The unit is chosen from the unrounded value, and `digits` counts significant digits of the
// number in that unit: 11025 at five digits is 11.025 in kHz. The threshold of 1000 must stay the
// one in in_hertz_unit, or says_exactly would compare a label with a value in another unit.
std::string hertz_label(double hertz, int digits) {
    const std::string format = "%." + std::to_string(digits) + "g";
    return hertz < 1000.0 ? number_text(hertz, format.c_str()) + " Hz"
                          : number_text(hertz / 1000.0, format.c_str()) + " kHz";
}

// A setting in Hz as given: its exact digits, in kHz from 1000 Hz on by
// moving the decimal point, not by dividing, so no digit is lost or made.
std::string exact_hertz_text(double hertz) {
    if (hertz < 1000.0) {
        return exact_number_text(hertz) + " Hz";
    }
    std::string digits = exact_number_text(hertz);
    // Text with an exponent has no plain run of digits to move the point through, so it stays in
    // Hz.
    if (digits.find_first_of("eE") != std::string::npos) {
        return digits + " Hz";
    }
    // A whole number gets a point at its end, so that the split below always finds one.
    std::size_t point = digits.find('.');
    if (point == std::string::npos) {
        point = digits.size();
        digits += ".";
    }
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1);
    // The last three digits before the point move behind it: "11025." splits into "11025" and "",
    // then becomes "11" and "025", giving "11.025 kHz". From 1000 on, text without an exponent has
    // at least four digits before the point, so `whole` keeps at least one.
    fraction = whole.substr(whole.size() - 3) + fraction;
    whole.erase(whole.size() - 3);
    // Zeros at the end say nothing: 22050 gives "22" and "050", shown as "22.05 kHz", and 2000
    // loses its whole fraction and its point, shown as "2 kHz".
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return whole + (fraction.empty() ? "" : "." + fraction) + " kHz";
}

// Whether `label`'s number reads back as `value` (in `unit`s) to within a
// rounding error.
bool says_exactly(const std::string& label, double value) {
    // strtod stops at the first character that is not part of the number, so a unit after the
    // number does not disturb the reading.
    const double read = std::strtod(label.c_str(), nullptr);
    // The tolerance is relative for values above 1 in size and an absolute 1e-9 below that, so
    // that a value of zero can pass too.
    return std::abs(read - value) <= 1e-9 * std::max(1.0, std::abs(value));
}

// Labels for `values` from `label_of(value, digits)`, with the fewest
// significant digits (from least_mark_digits) that give every value exactly
// and no two alike.
template <typename labeller>
std::vector<std::string> mark_labels(const std::vector<double>& values, labeller label_of,
                                     double (*unit_of)(double)) {
    // Labels stand in the order of `values`, one for each, which lets callers pair them with their
    // ticks by index. With 12345 Hz among the values, four digits cannot hold 12.345, so every
    // label is made again with five.
    std::vector<std::string> labels;
    // Seventeen significant digits are enough to tell any two different doubles apart. If no count
    // passes the test, as when a value occurs twice, the labels of the last round are returned.
    for (int digits = least_mark_digits; digits <= 17; ++digits) {
        labels.clear();
        std::set<std::string> seen;
        bool exact = true;
        for (const double value : values) {
            labels.push_back(label_of(value, digits));
            exact = exact && says_exactly(labels.back(), unit_of(value));
            seen.insert(labels.back());
        }
        // The set drops repeated labels, so equal sizes mean no two are alike. An empty list
        // passes in the first round and returns no labels.
        if (exact && seen.size() == labels.size()) {
            break;
        }
    }
    return labels;
}

// Level labels carry the value itself, so the check needs no change of unit.
double as_is(double value) {
    return value;
}

// The number hertz_label prints before its unit, unrounded, for says_exactly to compare with.
double in_hertz_unit(double hertz) {
    return hertz < 1000.0 ? hertz : hertz / 1000.0;
}

} // namespace

std::vector<page_tick> frequency_marks(const frequency_axis& axis, double least_gap) {
    const std::vector<frequency_tick> ticks = frequency_ticks(axis, least_gap);
    std::vector<double> values;
    for (const auto& tick : ticks) {
        values.push_back(tick.hertz);
    }
    // All marks share one digit count, so a single tick that needs more digits raises it for the
    // whole axis.
    const std::vector<std::string> labels = mark_labels(values, hertz_label, in_hertz_unit);
    std::vector<page_tick> marks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        marks.push_back({ticks[i].from_top, labels[i]});
    }
    return marks;
}

std::string frequency_caption(frequency_scale scale) {
    return std::string("frequency (") + frequency_scale_names[static_cast<int>(scale)] + ")";
}

std::string frequency_axis_text(const frequency_axis& axis, int segment_length) {
    std::string text = frequency_scale_names[static_cast<int>(axis.axis_scale)];
    // The formula is named only on a mel axis with HTK's; any other mel formula goes unmentioned.
    if (axis.axis_scale == frequency_scale::mel && axis.formula == mel_formula::htk) {
        text += " (HTK's formula)";
    }
    // A linear axis is described without a band count.
    if (axis.axis_scale != frequency_scale::linear) {
        text += ", " + std::to_string(axis.row_num) + " bands";
    }
    return text + ", " + exact_hertz_text(axis.min_hertz) + " to " +
           exact_hertz_text(axis.max_hertz) + ", segments of " + std::to_string(segment_length) +
           " samples";
}

std::string window_text(const taper_shape& shape) {
    const std::string name = window_function_names[static_cast<int>(shape.function)];
    // Only these two windows take a parameter; for the others shape.parameter is left out even if
    // it is set.
    const bool parameter =
        shape.function == window_function::tukey || shape.function == window_function::kaiser;
    return parameter ? name + ":" + exact_number_text(shape.parameter) : name;
}

std::string spectra_text(const window_analysis& analysis) {
    const spectrum_estimator& estimator = analysis.estimator;
    // Turns the name "none" into words, "no detrend" rather than "none detrend"; other names go
    // before the noun as they are.
    const auto named = [](const char* name, const char* what) {
        return std::string(name) == "none" ? std::string("no ") + what
                                           : name + std::string(" ") + what;
    };
    std::string text =
        window_text(estimator.taper) + " window, hop " + std::to_string(analysis.layout.hop) +
        ", " + named(detrend_kind_names[static_cast<int>(estimator.detrend)], "detrend") + ", " +
        named(spectrum_scaling_names[static_cast<int>(estimator.scaling)], "scaling");
    // Centring is mentioned only when it is on, so text without it means segments that are not
    // centred.
    if (estimator.centre != centring::none) {
        text += std::string(", centred (") + centring_names[static_cast<int>(estimator.centre)] +
                " padding)";
    }
    return text;
}

std::vector<page_tick> level_marks(const level_scale& scale) {
    const std::vector<level_tick> ticks = level_ticks(level_bar_of(scale));
    std::vector<double> values;
    for (const auto& tick : ticks) {
        values.push_back(tick.value);
    }
    const auto label_of = [](double value, int digits) {
        return number_text(value, ("%." + std::to_string(digits) + "g").c_str());
    };
    // The labels hold bare numbers; the unit is given by level_caption.
    const std::vector<std::string> labels = mark_labels(values, label_of, as_is);
    std::vector<page_tick> marks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        marks.push_back({ticks[i].from_top, labels[i]});
    }
    return marks;
}

std::string level_caption(const level_scale& scale, bool full_scale) {
    // The kind of values is tested first, since normalised and background-relative levels have
    // captions of their own, whatever below_top, decibels and `full_scale` say.
    if (scale.values == level_values::normalised) {
        return "PCEN (per-channel energy normalisation)";
    }
    if (scale.values == level_values::above_background) {
        return "dB above background";
    }
    // Tested before `decibels`, so a scale relative to the top is captioned in dB either way.
    if (scale.below_top) {
        // Each picture has its own top: the bar is honest only relative to it.
        return std::string(full_scale ? "dBFS" : "dB") + " below each picture's own peak (0)";
    }
    if (scale.decibels) {
        return full_scale ? "dBFS (10 log10 P of full scale)" : "dB (10 log10 P)";
    }
    return full_scale ? "10·ln P, P of full scale" : "10·ln P";
}

std::string peak_text(const level_scale& scale, bool full_scale, double top_power) {
    const double power = top_power * scale.power_factor;
    // Written as a negated comparison so that NaN ends here along with zero and negative powers,
    // before any logarithm is taken.
    if (!(power > 0.0)) {
        return "silent";
    }
    if (!std::isfinite(power)) {
        return "peak infinite";
    }
    // The factor is already applied to `power`: 0.001 reads as "peak -30.0 dB" in decibels, and as
    // -69.1 on the natural logarithm's scale.
    const double value = scale.decibels ? 10.0 * std::log10(power) : 10.0 * std::log(power);
    const char* unit = scale.decibels ? (full_scale ? " dBFS" : " dB") : " (10·ln P)";
    return "peak " + number_text(value, "%.1f") + unit;
}

std::string level_scale_text(const level_scale& scale, bool full_scale) {
    // The cases come in the same order as in level_caption, so that both describe one scale alike;
    // keep them in step when a kind of level is added.
    if (scale.values == level_values::normalised) {
        return "PCEN from " + exact_number_text(scale.low) + " to " + exact_number_text(scale.high);
    }
    if (scale.values == level_values::above_background) {
        return exact_number_text(scale.low) + " to " + exact_number_text(scale.high) +
               " dB above background";
    }
    const std::string of = full_scale ? ", powers of full scale" : "";
    // Only the range is given, because the ends of the scale depend on each picture's peak.
    if (scale.below_top) {
        return exact_number_text(scale.range) + " dB below each picture's peak" + of;
    }
    if (scale.decibels) {
        return exact_number_text(scale.low) + " to " + exact_number_text(scale.high) + " dB" + of;
    }
    return "10·ln P from " + exact_number_text(scale.low) + " to " + exact_number_text(scale.high) +
           " (fixed)" + of;
}

std::vector<std::string> colour_bar_text(colour_map map) {
    std::vector<std::string> stops;
    for (const auto& rgb : colour_bar_stops(map)) {
        stops.push_back(hex_colour(rgb));
    }
    return stops;
}

std::string background_statistic_name(const background_plan& plan) {
    switch (plan.statistic) {
    case background_statistic::mean:
        return "mean";
    case background_statistic::median:
        return "median";
    case background_statistic::percentile:
        break;
    }
    // Reached only for a percentile, whose case leaves the switch: 10 gives "p10".
    return "p" + exact_number_text(plan.percentile);
}

std::string background_text(const background_plan& plan) {
    const std::string name = background_statistic_name(plan);
    // The first letter is enough to tell a percentile, as "mean" and "median" do not begin with p:
    // "p10" becomes "percentile 10". A new statistic whose name begins with p would be misread
    // here.
    const std::string what = name[0] == 'p' ? "percentile " + name.substr(1) : name;
    return what + " of each row's dB over the window and one window's length each side (one " +
           "frame in " + std::to_string(plan.stride) + ", in runs of " + std::to_string(plan.run) +
           "), removed";
}
