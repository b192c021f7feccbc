/*
 * Describes a run's analysis as JSON, so that the values in its pictures or arrays can be traced
 * back to frequencies, times and powers. metadata_files waits for the event of an opened recording
 * and calls write_metadata, which decides whether a file is due and writes the text from
 * metadata_text. That text is put together from ready JSON fragments, numbers, strings and lists,
 * which the helpers make and the callers join without further escaping. The small public functions
 * lend the same helpers to other code, which keeps the wording and number format alike.
 */
#include "metadata_file.hpp"

#include "output_file.hpp"
#include "scale_text.hpp"
#include "window_source.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

const char* const metadata_file_name = "metadata.json";

namespace {

// The shortest decimal that reads back as `value`; null for NaN or infinity,
// which JSON has no number for.
std::string number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    // 17 significant digits bring back any finite double, so the loop ends with a text that reads
    // back exactly. Most short decimals stop at 15: 0.1 gives "0.1" and not "0.10000000000000001".
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

// Whether `text` is well-formed UTF-8.
bool is_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 0xC3 starts with 110 and so leads 2
        // bytes. A byte starting with 10 can't lead and gets 0, which is refused below, as is a
        // character cut off by the end of the text.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Each byte after the first must start with the bits 10.
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A JSON string of `text`. Names that are not UTF-8 (a file system's bytes)
// have each byte from 0x80 up read as Latin-1, so that the file stays JSON.
std::string quoted(const std::string& text) {
    // Decided once for the whole text: a single bad sequence has all bytes from 0x80 up escaped,
    // so the two readings never mix in one name.
    const bool utf8 = is_utf8(text);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || (byte >= 0x80 && !utf8)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string list(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? "" : ", ") + number(values[i]);
    }
    return out + "]";
}

// The frequency of each row, from the lowest: a bin's own, a band's centre
// (the peak of its triangle).
std::vector<double> row_hertz(const window_analysis& analysis, int sample_rate) {
    const frequency_axis& axis = analysis.axis;
    std::vector<double> hertz;
    if (axis.axis_scale == frequency_scale::linear) {
        for (int i = 0; i < axis.row_num; ++i) {
            hertz.push_back(bin_hertz(axis.first_bin + i, sample_rate, axis.length));
        }
        return hertz;
    }
    // The bands' centres lie evenly on the warped scale, with both ends left out. From 0 to 500 in
    // warped units, 4 rows fall at 100, 200, 300 and 400, each then turned back to hertz.
    const double low = warped_hertz(axis, axis.min_hertz);
    const double high = warped_hertz(axis, axis.max_hertz);
    for (int i = 0; i < axis.row_num; ++i) {
        hertz.push_back(hertz_of_warped(axis, low + (high - low) * (i + 1) / (axis.row_num + 1)));
    }
    return hertz;
}

// The time of each column's centre, in seconds from the window's start: the
// middle of its segment, L / 2 samples after the segment's first (before
// the window's, for a centred segment's pad).
std::vector<double> column_seconds(const segment_layout& layout, int sample_rate) {
    std::vector<double> seconds;
    for (int j = 0; j < layout.segment_num; ++j) {
        // With a length of 1024 and a pad of 512 the first column's centre is at 0 s; without the
        // pad it is 512 samples in. The casts to double keep the half sample of an odd length.
        const double first = static_cast<double>(j) * layout.hop - layout.pad;
        seconds.push_back((first + layout.length / 2.0) / sample_rate);
    }
    return seconds;
}

// Says in words how a stored value follows from the power P. An array holds decibels directly, so
// it returns before the level range and colour map, which concern pictures alone.
std::string values_text(const run_settings& settings, output_format format) {
    const std::string power = settings.full_scale
                                  ? "P, the power of samples divided by their full scale"
                                  : "P, the power of samples in the scale they are stored in";
    if (format == output_format::npy) {
        return "float32 decibels of power, 10*log10(max(P, 1e-10)), with " + power;
    }
    const level_scale& scale = settings.levels;
    std::string levels;
    if (!scale.decibels) {
        levels = "10*ln(P) from -200 (level 0) to 200 (level 255)";
    } else if (scale.below_top) {
        // The top is each picture's own largest value here, so equal colours in two pictures need
        // not mean equal power, unlike with the fixed range below.
        levels = "10*log10(P) from " + number(scale.range) +
                 " dB below each picture's largest (level 0) to it (level 255)";
    } else {
        levels = "10*log10(P) from " + number(scale.low) + " dB (level 0) to " +
                 number(scale.high) + " dB (level 255)";
    }
    return "levels 0 to 255, truncated, of " + levels + ", with " + power + ", coloured by the " +
           colour_map_name(settings.colormap) + " map";
}

} // namespace

std::string json_number(double value) {
    return number(value);
}

std::string json_string(const std::string& text) {
    return quoted(text);
}

std::string json_list(const std::vector<double>& values) {
    return list(values);
}

std::vector<double> row_frequencies(const window_analysis& analysis, int sample_rate) {
    return row_hertz(analysis, sample_rate);
}

std::string values_description(const run_settings& settings, output_format format) {
    return values_text(settings, format);
}

// Gives the settings as a JSON object on one line, ready to be put in as a field's value. Names
// are quoted here, but values must come as finished JSON.
std::string analysis_json(const run_settings& settings, const window_analysis& analysis) {
    const segment_layout& layout = analysis.layout;
    const spectrum_estimator& estimator = analysis.estimator;
    const frequency_scale scale = analysis.axis.axis_scale;
    std::string analysis_text = "{";
    const auto setting = [&analysis_text](const std::string& name, const std::string& value) {
        // At the first setting the text is just "{", of size 1, so no comma goes before it.
        analysis_text += (analysis_text.size() > 1 ? ", " : "") + quoted(name) + ": " + value;
    };
    setting("like", settings.like.empty() ? "null" : quoted(settings.like));
    setting("segment", number(layout.length));
    setting("hop", number(layout.hop));
    setting("overlap", number(layout.overlap));
    setting("window", quoted(window_text(estimator.taper)));
    setting("detrend", quoted(detrend_kind_names[static_cast<int>(estimator.detrend)]));
    setting("scaling", quoted(spectrum_scaling_names[static_cast<int>(estimator.scaling)]));
    setting("center", quoted(centring_names[static_cast<int>(estimator.centre)]));
    setting("frequency_scale", quoted(frequency_scale_names[static_cast<int>(scale)]));
    // The range the axis spans, which a log axis's defaults choose and one
    // from 0 Hz starts at its first bin, as the overview page says.
    setting("min_frequency", number(analysis.axis.min_hertz));
    setting("max_frequency", number(analysis.axis.max_hertz));
    // These keys are left out where they have no meaning, so a reader must not count on finding
    // bands or the mel settings.
    if (scale != frequency_scale::linear) {
        setting("bands", number(analysis.axis.row_num));
    }
    if (scale == frequency_scale::mel) {
        setting("mel_formula", quoted(mel_formula_names[static_cast<int>(settings.mel)]));
        setting("mel_norm", quoted(mel_norm_names[static_cast<int>(settings.mel_bank_norm)]));
    }
    setting("full_scale", settings.full_scale ? "true" : "false");
    return analysis_text + "}";
}

std::string metadata_text(const run_settings& settings, const std::string& recording_name,
                          const run_plan& plan, int sample_rate) {
    const window_analysis& analysis = plan.analysis;
    const segment_layout& layout = analysis.layout;
    const bool npy = plan.format == output_format::npy;
    std::string text = "{\n";
    // JSON allows no comma after the last member, so the final call, and no other, must pass last
    // as true.
    const auto field = [&text](const std::string& name, const std::string& value,
                               bool last = false) {
        text += "  " + quoted(name) + ": " + value + (last ? "\n" : ",\n");
    };
    field("program", quoted("sonoslice"));
    field("version", quoted(SONOSLICE_VERSION));
    field("recording", quoted(recording_name));
    field("sample_rate", number(sample_rate));
    field("channel", number(plan.channel));
    field("window_seconds", number(static_cast<double>(settings.step_seconds)));
    field("format", quoted(npy ? "npy" : "png"));
    field("analysis", analysis_json(settings, analysis));
    field("values", quoted(values_text(settings, plan.format)));
    field("rows", quoted(npy ? "row 0 of an array (as np.load gives it) is the lowest frequency"
                             : "a picture's bottom row is the lowest frequency; its rows are "
                               "these stretched to its height"));
    field("row_hertz", list(row_hertz(analysis, sample_rate)));
    field("columns",
          quoted(npy ? "one per segment, in time order"
                     : "one per segment, in time order, stretched to the picture's width"));
    field("column_seconds", list(column_seconds(layout, sample_rate)), true);
    return text + "}\n";
}

// Does nothing if metadata was not asked for or the plan has no pictures to describe. With
// skip_existing a file already there is kept as it is, even if the settings have changed since.
void write_metadata(const run_settings& settings, const std::string& recording_name,
                    const run_plan& plan, int sample_rate, const std::vector<read_input>& inputs) {
    if (!settings.metadata || plan.windows.max_image_num == 0) {
        return;
    }
    const std::string path = plan.windows.out_prefix + metadata_file_name;
    if (settings.skip_existing && final_file_exists(path)) {
        return;
    }
    const std::string text = metadata_text(settings, recording_name, plan, sample_rate);
    replace_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "metadata",
                 inputs);
}

// get_if gives null for the other kinds of event, which are passed over.
void metadata_files::operator()(const run_event& event) const {
    if (const auto* opened = std::get_if<recording_opened>(&event)) {
        const recording_job& job = opened->job;
        write_metadata(settings, job.name, job.plan, job.source.properties.sample_rate, job.inputs);
    }
}
