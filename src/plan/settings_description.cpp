/*
 * Turns a finished run_plan into text in two forms: labelled lines for people to read, and named
 * fields whose values are pieces of JSON. describe_settings builds both from the same plan;
 * nothing here changes the plan or keeps state between calls. JSON is put together by joining
 * strings, so a value must already be valid JSON (through json_string, json_number or a literal)
 * when it is joined. A plan without windows holds unchecked values, so the lines then leave those
 * out and the fields are empty altogether.
 */
#include "settings_description.hpp"

#include "index_page.hpp"
#include "json_text.hpp"
#include "number_text.hpp"
#include "scale_text.hpp"

namespace {

// An end of 0 or less counts as no end and is not mentioned. Step 60, start 0, end 3600 and number
// 10 give "60 s each from second 0 to second 3600, at most 10".
std::string windows_text(const window_plan& windows) {
    std::string text = std::to_string(windows.step_seconds) + " s each from second " +
                       std::to_string(windows.start);
    if (windows.end > 0) {
        text += " to second " + std::to_string(windows.end);
    }
    return text + ", at most " + std::to_string(windows.number);
}

// The span the windows cover, and how many of the recording's they are.
std::string pictured_text(const window_plan& windows) {
    // The end of the last window pictured, not the end asked for: start 30 with 4 windows of 60 s
    // gives 270.
    const std::int64_t end = windows.start + windows.max_image_num * windows.step_seconds;
    std::string text =
        clock_span(windows.start, end) + ": " + std::to_string(windows.max_image_num);
    // A negative recording_window_num means that the recording's total is not known, so only the
    // pictured count is given.
    if (windows.recording_window_num >= 0) {
        text += " of the recording's " + std::to_string(windows.recording_window_num);
    }
    // The noun agrees with the last number printed: "1 of the recording's 5 windows", but "1 of
    // the recording's 1 window".
    const std::int64_t counted =
        windows.recording_window_num >= 0 ? windows.recording_window_num : windows.max_image_num;
    return text + (counted == 1 ? " window" : " windows");
}

// Call this only when the plan has a window: the side is unchecked and the legend is not laid out
// otherwise. The legend is null for pictures without one, and the text then ends after the side.
std::string pictures_text(const run_plan& plan) {
    const std::string side = std::to_string(plan.side);
    return side + " x " + side + " px" +
           (plan.legend ? ", each inside a legend of " + std::to_string(plan.legend->cols) + " x " +
                              std::to_string(plan.legend->rows) + " px"
                        : "");
}

std::vector<described_setting> page_lines(const run_plan& plan) {
    const recording_properties& recording = plan.recording;
    std::vector<described_setting> lines;
    lines.push_back({"sample rate", std::to_string(recording.sample_rate) + " Hz"});
    lines.push_back({"channel", std::to_string(plan.channel) + " of " +
                                    std::to_string(recording.channel_num) + " (0 is the first)"});
    // A stream's length is what arrives, not what its header declares: its
    // page lists the windows that came instead.
    if (recording.frame_num >= 0 && !recording.is_stream) {
        // Both numbers are divided as doubles to keep the fraction: 66150 frames at 44100 Hz give
        // 1.5 s, where integer division would give 1.
        lines.push_back({"length", seconds_text(static_cast<double>(recording.frame_num) /
                                                static_cast<double>(recording.sample_rate)) +
                                       " s"});
    }
    lines.push_back({"windows", windows_text(plan.windows)});
    if (plan.windows.max_image_num > 0 && !recording.is_stream) {
        lines.push_back({"pictured", pictured_text(plan.windows)});
    }
    if (plan.format == output_format::png) {
        if (plan.windows.max_image_num > 0) { // else the size was not checked
            lines.push_back({"pictures", pictures_text(plan)});
        }
        lines.push_back({"colour map", colour_map_name(plan.style.colours)});
        lines.push_back({"level scale", level_scale_text(plan.style.scale, plan.full_scale)});
    } else {
        // PCEN is tested first, so it names the arrays if both it and the background are on. The
        // two blocks further down are independent and would each add their line.
        lines.push_back({"arrays", plan.analysis.pcen.on
                                       ? "NumPy files of PCEN values, one per window"
                                   : plan.analysis.background.on
                                       ? "NumPy files of dB above background, one per window"
                                       : "NumPy files of dB, one per window"});
    }
    if (plan.windows.max_image_num > 0) { // else frequencies and sizes were not checked
        lines.push_back({"frequency axis",
                         frequency_axis_text(plan.analysis.axis, plan.analysis.layout.length)});
        lines.push_back({"spectra", spectra_text(plan.analysis)});
        if (plan.analysis.pcen.on) {
            const pcen_plan& pcen = plan.analysis.pcen;
            const pcen_parameters& p = pcen.parameters;
            // "Up to", because a window near the recording's start has fewer frames before it, and
            // one from second 0 has none.
            lines.push_back({"normalisation",
                             "PCEN of magnitudes: gain " + exact_number_text(p.gain) + ", bias " +
                                 exact_number_text(p.bias) + ", power " +
                                 exact_number_text(p.power) + ", time constant " +
                                 exact_number_text(p.time_constant) + " s, eps " +
                                 exact_number_text(p.eps) + "; smoother run over up to " +
                                 std::to_string(pcen.lead_frames) + " frames before each window"});
        }
        if (plan.analysis.background.on) {
            lines.push_back({"background", background_text(plan.analysis.background)});
        }
    }
    return lines;
}

} // namespace

// "like" is present even without a preset, as null, while keys that do not apply to the analysis
// are left out. A reader of this object must therefore accept missing band, mel, PCEN and
// background keys.
std::string analysis_json(const window_analysis& analysis, const std::optional<std::string>& like,
                          bool full_scale) {
    const segment_layout& layout = analysis.layout;
    const spectrum_estimator& estimator = analysis.estimator;
    const frequency_axis& axis = analysis.axis;
    std::string text = "{";
    // The comma depends on the text's length: only the opening brace is there before the first
    // setting, so every later one gets a separator. The value is added as it stands, so strings
    // must be quoted by the caller.
    const auto setting = [&text](const std::string& name, const std::string& value) {
        text += (text.size() > 1 ? ", " : "") + json_string(name) + ": " + value;
    };
    setting("like", like ? json_string(*like) : "null");
    setting("segment", json_number(layout.length));
    setting("hop", json_number(layout.hop));
    setting("overlap", json_number(layout.overlap));
    setting("window", json_string(window_text(estimator.taper)));
    // The name tables are indexed by the enum's number, so each table must keep its enum's order;
    // reordering one alone would still compile and write the wrong name.
    setting("detrend", json_string(detrend_kind_names[static_cast<int>(estimator.detrend)]));
    setting("scaling", json_string(spectrum_scaling_names[static_cast<int>(estimator.scaling)]));
    setting("center", json_string(centring_names[static_cast<int>(estimator.centre)]));
    setting("frequency_scale",
            json_string(frequency_scale_names[static_cast<int>(axis.axis_scale)]));
    // The range the axis spans, which a log axis's defaults choose and one
    // from 0 Hz starts at its first bin, as the page says.
    setting("min_frequency", json_number(axis.min_hertz));
    setting("max_frequency", json_number(axis.max_hertz));
    // A mel axis passes this test too, so it gets "bands" as well as the formula and norm below; a
    // linear axis gets none of the three.
    if (axis.axis_scale != frequency_scale::linear) {
        setting("bands", json_number(axis.row_num));
    }
    if (axis.axis_scale == frequency_scale::mel) {
        setting("mel_formula", json_string(mel_formula_names[static_cast<int>(axis.formula)]));
        setting("mel_norm", json_string(mel_norm_names[static_cast<int>(axis.norm)]));
    }
    setting("full_scale", full_scale ? "true" : "false");
    if (analysis.pcen.on) {
        const pcen_parameters& p = analysis.pcen.parameters;
        setting("pcen", "{\"gain\": " + json_number(p.gain) + ", \"bias\": " + json_number(p.bias) +
                            ", \"power\": " + json_number(p.power) + ", \"time_constant\": " +
                            json_number(p.time_constant) + ", \"eps\": " + json_number(p.eps) +
                            ", \"coefficient\": " + json_number(analysis.pcen.coefficient) +
                            ", \"lead_in_frames\": " + json_number(analysis.pcen.lead_frames) +
                            ", \"input_factor\": " + json_number(analysis.pcen.factor) + "}");
    }
    if (analysis.background.on) {
        const background_plan& b = analysis.background;
        // A mean has no percentile, so null is written whatever the plan holds there. The context
        // of 1 window is literal text, not read from the plan.
        setting(
            "background",
            "{\"statistic\": " + json_string(background_statistic_name(b)) + ", \"percentile\": " +
                (b.statistic == background_statistic::mean ? "null" : json_number(b.percentile)) +
                ", \"context_windows\": 1, \"frame_stride\": " + json_number(b.stride) +
                ", \"frame_run\": " + json_number(b.run) +
                ", \"values\": \"dB above background, at least 0\"}");
    }
    return text + "}";
}

// Says in words how to read a stored value back. The kind of values is tested before the kind of
// scale, because decibels and below_top matter only for pictures of plain power.
std::string values_description(output_format format, const image_style& style, bool full_scale) {
    const std::string power = full_scale
                                  ? "P, the power of samples divided by their full scale"
                                  : "P, the power of samples in the scale they are stored in";
    const level_scale& scale = style.scale;
    const std::string normalised =
        "PCEN, librosa's per-channel energy normalisation of each row's magnitudes "
        "(of samples on +-1 times 2^31), its smoother first run over the frames before the "
        "window";
    // The floor of 1e-10 keeps silence finite, at -100 dB. Over a background of -60 dB, a power of
    // 1e-5 (-50 dB) gives 10, and one of 1e-7 (-70 dB) gives 0.
    const std::string above =
        "decibels above each row's background, 10*log10(max(P, 1e-10)) less the background, 0 "
        "where below it, with " +
        power;
    // Must come before the test for arrays below, which knows only PCEN and plain power and would
    // describe these arrays as the latter.
    if (scale.values == level_values::above_background) {
        return format == output_format::npy
                   ? "float32 " + above
                   : "levels 0 to 255, truncated, of " + above + ", from " +
                         json_number(scale.low) + " dB (level 0) to " + json_number(scale.high) +
                         " dB (level 255), coloured by the " + colour_map_name(style.colours) +
                         " map";
    }
    if (format == output_format::npy) {
        return scale.values == level_values::normalised
                   ? "float32 " + normalised
                   : "float32 decibels of power, 10*log10(max(P, 1e-10)), with " + power;
    }
    if (scale.values == level_values::normalised) {
        return "levels 0 to 255, truncated, of " + normalised + ", from " + json_number(scale.low) +
               " (level 0) to " + json_number(scale.high) + " (level 255), coloured by the " +
               colour_map_name(style.colours) + " map";
    }
    std::string levels;
    // This scale uses the natural logarithm: level 0 lies at P = e^-20, about 2.1e-9, and level
    // 255 at e^20, about 4.9e8.
    if (!scale.decibels) {
        levels = "10*ln(P) from -200 (level 0) to 200 (level 255)";
    } else if (scale.below_top) {
        // The top moves with each picture: with a range of 80 and a largest value of -12 dB, level
        // 0 is -92 dB. Equal levels in two pictures need not mean equal power.
        levels = "10*log10(P) from " + json_number(scale.range) +
                 " dB below each picture's largest (level 0) to it (level 255)";
    } else {
        levels = "10*log10(P) from " + json_number(scale.low) + " dB (level 0) to " +
                 json_number(scale.high) + " dB (level 255)";
    }
    return "levels 0 to 255, truncated, of " + levels + ", with " + power + ", coloured by the " +
           colour_map_name(style.colours) + " map";
}

// "kind" tells a reader which members follow: "below_top" has a range, since its ends differ
// between pictures, and the others have low and high. Arrays have no levels and give a bare null,
// which is still valid JSON.
std::string levels_json(output_format format, const image_style& style, bool full_scale) {
    if (format == output_format::npy) {
        return "null";
    }
    const level_scale& scale = style.scale;
    if (scale.values == level_values::normalised) { // unitless, whatever the powers' scale
        return "{\"kind\": \"pcen\", \"low\": " + json_number(scale.low) +
               ", \"high\": " + json_number(scale.high) + ", \"unit\": \"PCEN\"}";
    }
    // The natural logarithm decides the unit first, so "10 ln P" is written even with full_scale
    // set. The string is already quoted here and is joined below without quotes.
    const std::string unit = json_string(!scale.decibels ? "10 ln P" : full_scale ? "dBFS" : "dB");
    // The unit does not depend on full_scale: these values are differences of two decibel figures,
    // in which a common scale cancels, apart from the floor.
    if (scale.values == level_values::above_background) {
        return "{\"kind\": \"above_background\", \"low\": " + json_number(scale.low) +
               ", \"high\": " + json_number(scale.high) + ", \"unit\": \"dB above background\"}";
    }
    if (!scale.decibels) {
        return "{\"kind\": \"fixed\", \"low\": " + json_number(scale.low) +
               ", \"high\": " + json_number(scale.high) + ", \"unit\": " + unit + "}";
    }
    if (scale.below_top) {
        return "{\"kind\": \"below_top\", \"range\": " + json_number(scale.range) +
               ", \"unit\": " + unit + "}";
    }
    return "{\"kind\": \"decibels\", \"low\": " + json_number(scale.low) +
           ", \"high\": " + json_number(scale.high) + ", \"unit\": " + unit + "}";
}

namespace {

// Gives no fields without a window, as the analysis was not checked then. The step doubles as the
// window's length, since windows follow one another without gap or overlap.
std::vector<described_setting> metadata_fields(const run_plan& plan) {
    if (plan.windows.max_image_num == 0) {
        return {};
    }
    return {{"sample_rate", json_number(plan.recording.sample_rate)},
            {"channel", json_number(plan.channel)},
            {"window_seconds", json_number(static_cast<double>(plan.windows.step_seconds))},
            {"format", json_string(plan.format == output_format::npy ? "npy" : "png")},
            {"analysis", analysis_json(plan.analysis, plan.like, plan.full_scale)},
            {"values", json_string(values_description(plan.format, plan.style, plan.full_scale))},
            {"levels", levels_json(plan.format, plan.style, plan.full_scale)}};
}

} // namespace

// Both members are lists of the same type and are filled by position, so swapping the two calls
// would compile and exchange the page's lines with the metadata.
settings_description describe_settings(const run_plan& plan) {
    return {page_lines(plan), metadata_fields(plan)};
}
