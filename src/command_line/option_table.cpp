/*
 * Holds the command line's options as constant tables of whole-number values, parsed texts and
 * switches, with the functions that turn a text into settings. A text option's apply function
 * checks its value, then writes run_settings or throws usage_error with the option's label.
 * Several of them, notably --like, --segment, --overlap and --hop, replace or depend on what was
 * applied before, so options must be applied in the order given. Rules that span options wait for
 * check_combinations and check_long_term, which read the finished settings. every_option joins the
 * tables and the generated "no-" switches into the list that option_named searches.
 */
#include "option_table.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// As a least allowed value this refuses nothing, since no 64-bit number lies below it.
constexpr std::int64_t no_least = std::numeric_limits<std::int64_t>::min();

// Each entry names the run_settings member its number goes to and the least value accepted. The
// trailing true of "size" is its picture_only, which the other entries leave at its default.
const value_option value_option_list[] = {
    {'s', "start", &run_settings::start, "start second", no_least},
    {'e', "end", &run_settings::end, "end second", no_least},
    {'n', "number", &run_settings::number, "maximum number of created images", no_least},
    {'\0', "size", &run_settings::size, "image size (pictures only)", no_least, true},
    {'c', "channel", &run_settings::channel, "channel to picture (0 is the first)", no_least},
    // The default of 0 stands for one worker per core; a user asking for no
    // workers asks for a run that cannot make progress.
    {'j', "jobs", &run_settings::jobs, "number of pictures made at once", 1},
};

void apply_colormap(const std::string& value, const std::string& label, run_settings& settings) {
    const std::optional<colour_map> map = colour_map_named(value);
    if (!map) {
        throw usage_error("argument " + label + ": unknown colour map '" + value +
                          "' (known: " + colour_map_names() + ")");
    }
    settings.colormap = *map;
    // Keeps a later --like torchaudio or librosa from putting the default map back; --like viewing
    // still replaces the map and clears this flag.
    settings.colormap_given = true;
}

// Beyond any power a double holds, 10 log10 of 1e308 being 3085, and a
// level scale this wide would put every picture at one level anyway.
constexpr double max_decibels = 1000.0;

// A decimal number, finite, into `value`; false for any other text.
bool decimal_number(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars reads a minus sign but no plus, so one leading plus is stepped over first.
    if (first != last && *first == '+') {
        ++first;
    }
    // The fixed format stops before an exponent: "1e3" leaves stop at the 'e', short of last, and
    // is refused, although `value` already holds 1. "inf" and "nan" do parse, hence the isfinite
    // test.
    const auto [stop, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    return error == std::errc() && stop == last && first != last && std::isfinite(value);
}

// A finite decimal number, also in exponent form (1e-6), into `value`.
bool general_number(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    // The general format reads 1e-6 as well as 0.000001. A number too large for a double, as
    // 1e999, comes back as result_out_of_range and is refused by the error test.
    const auto [stop, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && stop == last && first != last && std::isfinite(value);
}

// Writes the settings only after the last check, so a refused text leaves the earlier scale
// untouched. "-80:-20" becomes low -80 and high -20; "top:60" becomes a range of 60 below the
// peak.
void apply_levels(const std::string& value, const std::string& label, run_settings& settings) {
    const std::string given = "'" + value + "'";
    const std::size_t colon = value.find(':');
    // Compares everything before the colon with the whole of "top", so "to:5" is no match; it goes
    // on to be read as LOW and is refused there.
    const bool top = colon != std::string::npos && value.compare(0, colon, "top") == 0;
    double low = 0.0;
    double second = 0.0; // HIGH, or RANGE
    // The missing colon must be tested first: npos + 1 wraps round to 0, and substr would then
    // hand the whole text to decimal_number. HIGH or RANGE is read in both forms, LOW only when
    // the text does not begin with "top:".
    if (colon == std::string::npos || !decimal_number(value.substr(colon + 1), second) ||
        (!top && !decimal_number(value.substr(0, colon), low))) {
        throw usage_error("argument " + label +
                          ": expected LOW:HIGH or top:RANGE in decibels, got " + given);
    }
    level_scale scale;
    scale.decibels = true;
    if (top) {
        // The bound of 2000 dB is the width of the widest LOW:HIGH accepted below, -1000 to 1000.
        if (!(second > 0.0 && second <= 2 * max_decibels)) {
            throw usage_error("argument " + label + ": RANGE must be above 0 and at most " +
                              std::to_string(static_cast<int>(2 * max_decibels)) + " dB, got " +
                              given);
        }
        scale.below_top = true;
        scale.range = second;
    } else {
        if (std::abs(low) > max_decibels || std::abs(second) > max_decibels) {
            throw usage_error("argument " + label + ": LOW and HIGH must lie between -" +
                              std::to_string(static_cast<int>(max_decibels)) + " and " +
                              std::to_string(static_cast<int>(max_decibels)) + " dB, got " + given);
        }
        // Equal ends are refused too, as they would leave a scale of no width.
        if (!(low < second)) {
            throw usage_error("argument " + label + ": LOW must be below HIGH, got " + given);
        }
        scale.low = low;
        scale.high = second;
    }
    settings.levels = scale;
    // Tells apply_like that the scale is the user's: the library presets then leave it alone,
    // while --like viewing replaces it and clears the flag. check_combinations also reads it, to
    // refuse top:RANGE only where --levels asked for it.
    settings.levels_given = true;
}

// A whole number from `least` to `most`, for the option `label`.
std::int64_t whole_in_range(const std::string& text, const std::string& label, std::int64_t least,
                            std::int64_t most) {
    // Text that is no whole number is refused inside this call, with the same label, so only the
    // range is left to test. Both ends are allowed.
    const std::int64_t value = parse_whole_number(text, label);
    if (value < least || value > most) {
        throw usage_error("argument " + label + ": must be between " + std::to_string(least) +
                          " and " + std::to_string(most) + ": '" + text + "'");
    }
    return value;
}

// A frequency in Hz: a finite decimal number, at least 0.
double hertz_of(const std::string& text, const std::string& label) {
    double value = 0.0;
    // Exponents are refused here as in decimal_number: 1000 is a frequency, 1e3 is not.
    if (!decimal_number(text, value)) {
        throw usage_error("argument " + label + ": not a frequency in Hz: '" + text + "'");
    }
    if (value < 0.0) {
        throw usage_error("argument " + label + ": must be at least 0 Hz: '" + text + "'");
    }
    return value;
}

// One of `names`, whose position is its value.
template <typename choice, std::size_t count>
choice choice_of(const std::string& text, const std::string& label,
                 const char* const (&names)[count]) {
    // Grows with each name that does not match, so by the time the search has failed it holds all
    // of them for the message.
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        // The match is exact, case included: with format_names "npy" gives index 1, while "NPY" is
        // refused.
        if (text == names[i]) {
            return static_cast<choice>(i);
        }
        list += (i == 0 ? "" : ", ") + std::string(names[i]);
    }
    throw usage_error("argument " + label + ": must be one of " + list + ": '" + text + "'");
}

// choice_of casts the index to output_format, so the names and the enumeration must be reordered
// together.
const char* const format_names[] = {"png", "npy"}; // output_format's order

// Caps --segment and --hop at what an int holds, although they are parsed as 64-bit numbers.
constexpr std::int64_t int_max = std::numeric_limits<int>::max();
// Far more bands than any picture or model has rows, few enough that the
// bank is built in moments.
constexpr std::int64_t max_bands = std::int64_t{1} << 20;

// hop_preset is set here only when a library preset came earlier and neither --hop nor --overlap
// has replaced its hop since. A --like after this option overrides the segment again.
void apply_segment(const std::string& value, const std::string& label, run_settings& settings) {
    // segment_from_rate is left as --like viewing set it: check_combinations follows the
    // recording's rate only while no segment is set, so this value wins.
    settings.segment = whole_in_range(value, label, 1, int_max);
    // torchaudio's hop is half its segment unless given; librosa's stays
    // 512 whatever the segment.
    if (settings.hop_preset == std::string("torchaudio")) {
        // A segment of 1024 gets a hop of 512, and an odd 401 gets 200. The lower limit matters
        // for a segment of 1, whose half rounds down to 0, a hop that would never advance.
        settings.hop = std::max<std::int64_t>(1, *settings.segment / 2);
    }
}

void apply_overlap(const std::string& value, const std::string& label, run_settings& settings) {
    // The most is one below the longest segment, because an overlap has to stay below the segment.
    // The actual segment may still change with a later option, so that comparison waits for
    // check_combinations.
    settings.overlap = whole_in_range(value, label, 0, int_max - 1);
    settings.half_overlap = false;
    // Kept, the preset's hop would contradict the overlap: after --like librosa, --overlap 1024 on
    // segments of 2048 means a hop of 1024, not 512, and check_combinations would refuse the pair.
    // A hop from --hop has no hop_preset and stays, to be compared there.
    if (settings.hop_preset) { // given after --like, it replaces the preset's hop
        settings.hop.reset();
        settings.hop_preset.reset();
    }
}

// Leaves an earlier --overlap in place: when the user gives both, check_combinations demands that
// they agree instead of letting the later one win.
void apply_hop(const std::string& value, const std::string& label, run_settings& settings) {
    settings.hop = whole_in_range(value, label, 1, int_max);
    // The hop is now the user's own, so a later --segment no longer halves it and a refusal no
    // longer blames the preset.
    settings.hop_preset.reset();
    settings.half_overlap = false;
}

// Kaiser's I0(beta) is finite up to a beta of about 713.
constexpr double max_kaiser_beta = 700.0;

// NAME or NAME:PARAM, with scipy's names and parameters; tukey alone is
// scipy's tukey, of taper fraction 0.5.
void apply_window(const std::string& value, const std::string& label, run_settings& settings) {
    const std::size_t colon = value.find(':');
    // Without a colon this is substr(0, npos), the whole text.
    const std::string name = value.substr(0, colon);
    taper_shape shape;
    shape.function = choice_of<window_function>(name, label, window_function_names);
    const bool takes_parameter =
        shape.function == window_function::tukey || shape.function == window_function::kaiser;
    if (!takes_parameter) {
        if (colon != std::string::npos) {
            throw usage_error("argument " + label + ": the " + name +
                              " window takes no parameter: '" + value + "'");
        }
        // The same 0 that the presets give their hann, so a plain "hann" and a preset's window are
        // equal settings.
        shape.parameter = 0.0;
        settings.estimator.taper = shape;
        return;
    }
    // The two windows with a parameter differ when it is left out: "tukey" falls back to 0.5,
    // while "kaiser" is refused.
    const bool tukey = shape.function == window_function::tukey;
    if (colon == std::string::npos) {
        if (!tukey) {
            throw usage_error("argument " + label + ": kaiser needs its beta, as kaiser:8.6");
        }
        shape.parameter = 0.5;
        settings.estimator.taper = shape;
        return;
    }
    double parameter = 0.0;
    const double most = tukey ? 1.0 : max_kaiser_beta;
    // An empty PARAM is refused rather than taken as left out: "tukey:" hands decimal_number an
    // empty text, which fails. Both ends of the range are accepted, so "tukey:0" and "tukey:1"
    // pass.
    if (!decimal_number(value.substr(colon + 1), parameter) || parameter < 0.0 ||
        parameter > most) {
        // Decimals are written out, as every number the options take.
        throw usage_error("argument " + label + ": " +
                          (tukey ? "tukey's ALPHA must be a decimal number from 0 to 1, as 0.25"
                                 : "kaiser's BETA must be a decimal number from 0 to 700, as 8.6") +
                          " (no exponent): '" + value + "'");
    }
    shape.parameter = parameter;
    settings.estimator.taper = shape;
}

// Like the other plain choices below, this assigns only what choice_of returns; an unknown name
// throws first and the earlier setting stays. The name array must follow the enumeration's order.
void apply_detrend(const std::string& value, const std::string& label, run_settings& settings) {
    settings.estimator.detrend = choice_of<detrend_kind>(value, label, detrend_kind_names);
}

void apply_scaling(const std::string& value, const std::string& label, run_settings& settings) {
    settings.estimator.scaling = choice_of<spectrum_scaling>(value, label, spectrum_scaling_names);
}

void apply_center(const std::string& value, const std::string& label, run_settings& settings) {
    settings.estimator.centre = choice_of<centring>(value, label, centring_names);
}

void apply_mel_formula(const std::string& value, const std::string& label, run_settings& settings) {
    settings.mel = choice_of<mel_formula>(value, label, mel_formula_names);
}

void apply_mel_norm(const std::string& value, const std::string& label, run_settings& settings) {
    settings.mel_bank_norm = choice_of<mel_norm>(value, label, mel_norm_names);
}

// The presets, the libraries' first: a library's promises its values.
const char* const preset_names[] = {"torchaudio", "librosa", "viewing", "none"};
// Splits preset_names in two: the indices below it are libraries, each with a row in
// preset_band_names. Another library has to go before "viewing", with its row added and this
// number and no_preset raised; apply_like also counts on torchaudio being index 0.
constexpr std::size_t library_preset_num = 2;
// The index of "none" in preset_names, which has to follow that name if it moves.
constexpr std::size_t no_preset = 3;

// Each library's names for the number of mel bands and the lowest frequency.
const char* const preset_band_names[][2] = {{"n_mels", "f_min"}, {"n_mels", "fmin"}};

// The analysis of the two libraries' mel spectrograms at their defaults:
// torchaudio's transforms.MelSpectrogram(sample_rate) and librosa's
// feature.melspectrogram(y=y, sr=sr), which take samples on their full
// scale of -1 to 1 as both load them.
void apply_library(bool torchaudio, run_settings& settings) {
    // Sets only the analysis. apply_like has already cleared the bands, the frequency limits and
    // any overlap, and has dealt with the level scale and the colour map, so what this leaves out
    // does not come from an earlier preset.
    settings.estimator.taper = taper_shape{window_function::hann, 0.0};
    settings.estimator.detrend = detrend_kind::none;
    settings.estimator.scaling = spectrum_scaling::none;
    settings.estimator.centre = torchaudio ? centring::reflect : centring::constant;
    settings.segment = torchaudio ? 400 : 2048;
    // Half the segment for torchaudio, a quarter for librosa. Only the first ratio is kept when
    // --segment follows, in apply_segment; librosa's 512 stays fixed.
    settings.hop = torchaudio ? 200 : 512;
    settings.axis_scale = frequency_scale::mel;
    settings.mel = torchaudio ? mel_formula::htk : mel_formula::slaney;
    settings.mel_bank_norm = torchaudio ? mel_norm::none : mel_norm::slaney;
}

// A picture for people to read, as audio tools show recordings: dBFS from
// -120 to 0 (a tone at full scale reads -3 dB, whatever the segment, by
// the spectrum's scaling), Hann segments of about 22 ms overlapping by
// half, a linear axis, and a map whose lightness rises evenly with the
// level, silence black.
void apply_viewing(run_settings& settings) {
    // Begins with a fresh estimator, so that a detrending or centring chosen earlier falls back to
    // its default; only the window and the scaling are then set.
    settings.estimator = spectrum_estimator{};
    settings.estimator.taper = taper_shape{window_function::hann, 0.0};
    settings.estimator.scaling = spectrum_scaling::spectrum;
    // The segment must be unset for segment_from_rate to count: check_combinations looks at both
    // and would hold the hop and the overlap to a segment left over from before.
    settings.segment.reset();
    settings.segment_from_rate = true;
    // No hop can be written down while the segment is unknown, so half_overlap stands for it until
    // --hop or --overlap clears that flag.
    settings.hop.reset();
    settings.half_overlap = true;
    settings.axis_scale = frequency_scale::linear;
    settings.mel = mel_formula::slaney;
    settings.mel_bank_norm = mel_norm::slaney;
    // Cleared, as levels_given is below, because the map is now the preset's choice and not the
    // user's: a later library preset may put the default back.
    settings.colormap_given = false;
    level_scale dbfs;
    dbfs.decibels = true;
    dbfs.low = -120.0;
    dbfs.high = 0.0;
    settings.levels = dbfs;
    settings.levels_given = false;
    settings.colormap = colour_map::inferno;
}

// Every setting a preset makes; options given later override it, and those
// before it are replaced. A level scale or colour map that an earlier preset
// chose goes back to the default (one --levels or --colormap gave stays), so
// that the last preset alone decides. "none" (undoing an options file's
// preset, say) is the command line's to apply: every option before it again
// but the presets, as if none had been given.
void apply_like(const std::string& value, const std::string& label, run_settings& settings) {
    // choice_of<int> returns the bare index: 0 for torchaudio, 1 for librosa, 2 for viewing and 3
    // for none.
    const std::size_t preset = static_cast<std::size_t>(choice_of<int>(value, label, preset_names));
    if (preset == no_preset) { // the command line applies its options again without presets
        // Only `like` is cleared here. The values an earlier preset wrote stay in the settings
        // until the options are applied again.
        settings.like.reset();
        return;
    }
    // A default-constructed run_settings supplies the values to go back to, so they follow its
    // defaults when those change.
    const run_settings defaults;
    // After "--like viewing --like librosa" the flag is false and viewing's -120 to 0 gives way to
    // the default scale. With "--levels -80:0" between the two the flag is true and -80 to 0
    // stays.
    if (!settings.levels_given) {
        settings.levels = defaults.levels;
    }
    if (!settings.colormap_given) {
        settings.colormap = defaults.colormap;
    }
    settings.segment_from_rate = false;
    settings.half_overlap = false;
    // An overlap kept from before would clash with a library's hop: --overlap 32 on librosa's
    // segment of 2048 asks for a hop of 2016, not 512, and check_combinations would refuse a
    // preset the user gave last.
    settings.overlap.reset();
    settings.hop_preset.reset();
    settings.bands.reset();         // 128
    settings.min_frequency.reset(); // 0 Hz: the segment is the preset's
    settings.max_frequency.reset(); // half the rate
    settings.like = value;
    settings.full_scale = true;
    if (preset < library_preset_num) {
        apply_library(preset == 0, settings);
        // Marks the hop as the library's, which lets --segment adapt it, lets --overlap drop it
        // and puts the preset's name into refusals. viewing sets no hop and so leaves this unset.
        settings.hop_preset = value;
    } else {
        apply_viewing(settings);
    }
}

void apply_min_frequency(const std::string& value, const std::string& label,
                         run_settings& settings) {
    settings.min_frequency = hertz_of(value, label);
}

void apply_max_frequency(const std::string& value, const std::string& label,
                         run_settings& settings) {
    settings.max_frequency = hertz_of(value, label);
}

void apply_frequency_scale(const std::string& value, const std::string& label,
                           run_settings& settings) {
    settings.axis_scale = choice_of<frequency_scale>(value, label, frequency_scale_names);
}

void apply_bands(const std::string& value, const std::string& label, run_settings& settings) {
    // Taken whatever the axis is at this point, since --frequency-scale may still follow;
    // check_bands refuses bands on a linear axis once the options are in.
    settings.bands = whole_in_range(value, label, 1, max_bands);
}

void apply_format(const std::string& value, const std::string& label, run_settings& settings) {
    settings.format = choice_of<output_format>(value, label, format_names);
}

// "I/N": the entries of a batch whose position is I modulo N.
void apply_shard(const std::string& value, const std::string& label, run_settings& settings) {
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos) {
        throw usage_error("argument " + label + ": expected I/N, as 0/4: '" + value + "'");
    }
    // The split is at the first slash and both halves must be whole numbers, so "/4", "1/" and
    // "1/2/3" are refused here, before the range test.
    const std::int64_t index = parse_whole_number(value.substr(0, slash), label);
    const std::int64_t count = parse_whole_number(value.substr(slash + 1), label);
    // "0/1" takes the whole list and "3/4" the last of four shards; "4/4" is refused, as no
    // position leaves a remainder of 4 when divided by 4.
    if (count < 1 || index < 0 || index >= count) {
        throw usage_error("argument " + label +
                          ": I and N must be whole numbers with 0 <= I < N: '" + value + "'");
    }
    settings.shard_index = index;
    settings.shard_count = count;
}

// Exact decimals: up to 9 places, below 10^9 seconds, so that a bin's
// boundaries in frames are computed in whole numbers.
constexpr int max_second_decimals = 9;
constexpr std::int64_t max_whole_seconds = 1000000000;

// SECONDS, a positive decimal, into numerator / denominator in lowest terms.
void apply_bin_seconds(const std::string& text, const std::string& label,
                       long_term_setting& setting) {
    // Throws and so does not return: each check below can rely on the ones before it.
    const auto refuse_seconds = [&](const std::string& why) {
        throw usage_error("argument " + label + ": SECONDS " + why + ": '" + text + "'");
    };
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    // "0.5" splits into "0" and "5"; a text without a point is all `whole` and has an empty
    // fraction.
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // True for an empty text, because all_of finds no character to object to. Emptiness is
    // therefore tested apart: "5" passes with its empty fraction, but "5." and ".5" do not.
    const auto all_digits = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    };
    // Caught before the digit test so that "-5" is told the value must be above 0, not that it is
    // no decimal. A lone "-" falls through to the digit test.
    if (!text.empty() && text[0] == '-' && text.size() > 1) {
        refuse_seconds("must be above 0");
    }
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction) ||
        (point != std::string::npos && fraction.empty())) {
        refuse_seconds("must be a decimal number of seconds, as 5 or 0.5");
    }
    // At most nine digits on each side keep the numerator below 10^18 and the denominator at 10^9
    // or less, so neither stoll nor the loop below can overflow 64 bits.
    if (fraction.size() > max_second_decimals || whole.size() > 9) {
        refuse_seconds("must be below " + std::to_string(max_whole_seconds) + " with at most " +
                       std::to_string(max_second_decimals) + " decimals");
    }
    std::int64_t numerator = std::stoll(whole);
    std::int64_t denominator = 1;
    // Each decimal multiplies both sides by ten: "0.25" goes from 0/1 to 2/10 to 25/100, and the
    // common divisor of 25 then makes it 1/4.
    for (const char digit : fraction) {
        numerator = numerator * 10 + (digit - '0');
        denominator *= 10;
    }
    // Catches "0" and "0.000" alike. check_long_term takes a remainder by the numerator, which
    // must therefore never be 0.
    if (numerator == 0) {
        refuse_seconds("must be above 0");
    }
    const std::int64_t common = std::gcd(numerator, denominator);
    setting.numerator = numerator / common;
    setting.denominator = denominator / common;
    // The text as typed is kept for messages, where "0.5" says more than 1/2.
    setting.seconds_text = text;
}

// mean, median, min, max or pNN (a percentile from 0 to 100, decimals allowed).
bin_statistic statistic_named(const std::string& name, const std::string& label) {
    const char* const names[] = {"mean", "median", "min", "max"}; // bin_statistic_kind's order
    for (int i = 0; i < 4; ++i) {
        if (name == names[i]) {
            // The index is the kind, so the array's order must match the enumeration. These four
            // carry 50 in the percentile's place; only pNN brings its own number.
            return {static_cast<bin_statistic_kind>(i), 50.0};
        }
    }
    double percentile = 0.0;
    // decimal_number would skip a plus, so "p+5" is excluded here and gets the general refusal. A
    // minus is let through to the range test, where "p-5" is told that a percentile runs from 0 to
    // 100. "p" alone is too short.
    if (name.size() > 1 && name[0] == 'p' && name[1] != '+' &&
        decimal_number(name.substr(1), percentile)) {
        if (percentile < 0.0 || percentile > 100.0) {
            throw usage_error("argument " + label + ": a percentile must be from 0 to 100: '" +
                              name + "'");
        }
        return {bin_statistic_kind::percentile, percentile};
    }
    throw usage_error("argument " + label +
                      ": STATISTIC must be one of mean, median, min, max or pNN (a percentile "
                      "from 0 to 100, as p95): '" +
                      name + "'");
}

// "60:p95" gives bins of 60/1 seconds and the 95th percentile; "60" alone keeps the statistic a
// new long_term_setting starts with. Whether the bins fill a picture depends on step_seconds and
// is left to check_long_term.
void apply_long_term(const std::string& value, const std::string& label, run_settings& settings) {
    const std::size_t colon = value.find(':');
    long_term_setting setting;
    apply_bin_seconds(value.substr(0, colon), label, setting);
    if (colon != std::string::npos) {
        setting.statistic = statistic_named(value.substr(colon + 1), label);
    }
    settings.long_term = setting;
}

// GAIN:BIAS:POWER:TIME[:EPS], each finite, as librosa's pcen accepts them:
// GAIN, BIAS and POWER at least 0, TIME and EPS above 0.
void apply_pcen_parameters(const std::string& value, const std::string& label,
                           run_settings& settings) {
    // Collects the colon-separated numbers first and judges their count and ranges afterwards.
    // general_number reads them, so unlike most options' values they may have an exponent, as an
    // EPS of 1e-6 does.
    std::vector<double> numbers;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = value.find(':', from);
        double number = 0.0;
        // For the last number colon is npos, and npos - from is still a length past the end, which
        // substr cuts to what is left. An empty part, as between two colons, is no number and is
        // refused.
        if (!general_number(value.substr(from, colon - from), number)) {
            // An emptied list fails the count test after the loop, so an unreadable number and a
            // wrong count share one message.
            numbers.clear();
            break;
        }
        numbers.push_back(number);
        if (colon == std::string::npos) {
            break;
        }
        from = colon + 1;
    }
    if (numbers.size() != 4 && numbers.size() != 5) {
        throw usage_error("argument " + label +
                          ": expected GAIN:BIAS:POWER:TIME[:EPS], finite decimal numbers, as "
                          "0.98:2:0.5:0.4, got '" +
                          value + "'");
    }
    const char* const names[] = {"GAIN", "BIAS", "POWER", "TIME", "EPS"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const bool positive = i >= 3; // a time constant and eps of 0 divide by 0
        // GAIN, BIAS and POWER, at indices 0 to 2, may be 0; TIME and EPS, at 3 and 4, may not.
        if (positive ? !(numbers[i] > 0.0) : numbers[i] < 0.0) {
            throw usage_error("argument " + label + ": " + names[i] + " must be " +
                              (positive ? "above 0" : "at least 0") + ", got '" + value + "'");
        }
    }
    // "0.98:2:0.5:0.4" has four numbers and leaves EPS at the default of pcen_parameters; a fifth
    // number replaces it.
    settings.normalisation = {numbers[0], numbers[1], numbers[2], numbers[3],
                              numbers.size() == 5 ? numbers[4] : pcen_parameters{}.eps};
}

// Beyond a day of lead-in no time constant a user gives needs more.
constexpr double max_lead_in_seconds = 86400.0;

void apply_pcen_lead_in(const std::string& value, const std::string& label,
                        run_settings& settings) {
    double seconds = 0.0;
    // 0 is accepted as a value of its own: it asks for no frames before the window, which differs
    // from leaving the option out.
    if (!decimal_number(value, seconds) || seconds < 0.0 || seconds > max_lead_in_seconds) {
        throw usage_error("argument " + label + ": must be a number of seconds from 0 to " +
                          std::to_string(static_cast<int>(max_lead_in_seconds)) + ", got '" +
                          value + "'");
    }
    settings.pcen_lead_in = seconds;
}

// median, mean or pNN (a percentile from 0 to 100, decimals allowed).
void apply_background(const std::string& value, const std::string& label, run_settings& settings) {
    // Stays 50 for median and mean; only pNN overwrites it, through decimal_number.
    double percentile = 50.0;
    if (value == "median" || value == "mean") {
        settings.background =
            value == "mean" ? background_statistic::mean : background_statistic::median;
    } else if (value.size() > 1 && value[0] == 'p' && value[1] != '+' &&
               decimal_number(value.substr(1), percentile)) {
        if (percentile < 0.0 || percentile > 100.0) {
            throw usage_error("argument " + label + ": a percentile must be from 0 to 100: '" +
                              value + "'");
        }
        settings.background = background_statistic::percentile;
    } else {
        throw usage_error("argument " + label +
                          ": expected median, mean or pNN (a percentile from 0 to 100, as p10): '" +
                          value + "'");
    }
    // Stored for each kind, so that the 10 of an earlier "p10" does not linger when a later
    // --background median replaces it.
    settings.background_percentile = percentile;
}

// After the apply function an entry may go on to its generation, a number, and its picture_only, a
// flag; one that stops earlier takes the defaults of text_option. Only the colour map and the
// levels are marked picture_only, so only these two of the text options are named by the warning
// for arrays. The help texts carry their own line breaks, which have to be placed by hand.
const text_option text_option_list[] = {
    {"colormap", "NAME",
     "jet (default), gray (grey levels; also grey),\n"
     "viridis, magma, inferno, plasma, cividis, turbo",
     apply_colormap, false, 1, true},
    {"levels", "LOW:HIGH|top:RANGE",
     "dB of power at levels 0 and 255, or top:RANGE\n"
     "for RANGE dB below each picture's peak (default:\n"
     "10 ln(power) from -200 to 200)",
     apply_levels, false, 1, true},
    {"segment", "L",
     "samples per spectrum segment (default 256; with\nno segment, bands or range given, a mel "
     "axis "
     "takes\nthe shortest power of two from 256 whose bands\nall hold a frequency bin, a log axis "
     "2048)",
     apply_segment},
    {"overlap", "O", "samples consecutive segments share (default L/8)", apply_overlap},
    {"hop", "H", "samples from one segment's start to the next\n(1 to L; default L - O)", apply_hop,
     false, 2},
    {"window", "NAME[:PARAM]",
     "segment window, periodic, as scipy's get_window:\n"
     "tukey:ALPHA (default tukey:0.25; tukey alone is\n"
     "0.5), hann, hamming, blackman, blackmanharris,\n"
     "bartlett, boxcar, kaiser:BETA",
     apply_window, false, 2},
    {"detrend", "KIND",
     "removed from each segment: constant (its mean,\ndefault), linear (its least-squares line) "
     "or\nnone",
     apply_detrend, false, 2},
    {"scaling", "KIND",
     "density (default: |X|^2 / (rate sum w^2)),\nspectrum (|X|^2 / (sum w)^2), both doubled but\n"
     "at 0 Hz and half the rate, or none (|X|^2)",
     apply_scaling, false, 2},
    {"center", "PAD",
     "segments centred on multiples of the hop, the\nwindow padded by L/2 on each side: reflect,\n"
     "constant (zeros) or none (default: segments\nstart at the window's first sample)",
     apply_center, false, 2},
    {"min-frequency", "HZ",
     "lowest frequency shown (default 0; with no\nsegment, bands or range given, a log axis "
     "starts\nat the lowest whole Hz whose bands all hold a bin)",
     apply_min_frequency},
    {"max-frequency", "HZ", "highest frequency shown (default: half the\nsample rate)",
     apply_max_frequency},
    {"frequency-scale", "SCALE", "frequency axis: linear (default), mel or log",
     apply_frequency_scale},
    {"bands", "N", "bands of a mel or log axis (default 128)", apply_bands},
    {"mel-formula", "NAME", "mel scale of a mel axis: slaney (default) or htk", apply_mel_formula,
     false, 2},
    {"mel-norm", "NORM", "mel triangles of area 1: slaney (default), or\npeaking at 1: none",
     apply_mel_norm, false, 2},
    {"like", "PRESET",
     "many settings at once (later options override\n"
     "them): viewing: pictures to read, as audio tools\n"
     "show them: --full-scale --levels -120:0 --colormap\n"
     "inferno --window hann --scaling spectrum, segments\n"
     "of the multiple of 32 samples nearest to 22 ms\n"
     "overlapping by half, a linear axis; torchaudio: its\n"
     "mel spectrogram at its defaults: --full-scale\n"
     "--window hann --detrend none --scaling none\n"
     "--center reflect --segment 400 --hop 200\n"
     "--frequency-scale mel --bands 128 --mel-formula htk\n"
     "--mel-norm none, 0 Hz to half the rate; librosa:\n"
     "the same but --center constant --segment 2048 --hop\n"
     "512 --mel-formula slaney --mel-norm slaney; none:\n"
     "as if no preset had been given (undoing an options\n"
     "file's --like)",
     apply_like, false, 2},
    {"format", "FORMAT",
     "png pictures (default), or npy arrays of\ndecibels; --size, the colour options and\n"
     "--legend do not apply to arrays and are ignored",
     apply_format},
    {"shard", "I/N",
     "with --batch: only the entries at positions I, I+N,\n"
     "I+2N, ... (from 0), so that N runs share a list",
     apply_shard, true},
    {"long-term", "SECONDS[:STAT]",
     "a long-term spectrogram: each column one bin of\n"
     "SECONDS (decimals allowed), STAT over the spectra\n"
     "of its segments: mean (default), median, min,\n"
     "max or pNN (a percentile, as p95); with --batch\n"
     "the list is one deployment on the clock",
     apply_long_term, false, 3},
    {"pcen-parameters", "G:B:P:T",
     "with --pcen: GAIN:BIAS:POWER:TIME constant in\n"
     "seconds[:EPS] (default 0.98:2:0.5:0.4:1e-6, as\n"
     "librosa's pcen)",
     apply_pcen_parameters, false, 3},
    {"pcen-lead-in", "SECONDS",
     "with --pcen: seconds of frames before each window\n"
     "that its smoother runs over first (default: until\n"
     "the state before them weighs below 2^-24; 0:\n"
     "each window from librosa's start, on its own)",
     apply_pcen_lead_in, false, 3},
    {"background", "STAT",
     "remove each row's background, STAT of its dB over\n"
     "the window and one window's length each side:\n"
     "median, mean or pNN (a percentile, as p10);\n"
     "pictures show dB above it (--levels LOW:HIGH,\n"
     "default 0:40)",
     apply_background, false, 3},
};

// --full-scale and --stored-scale share one member: the first turns it on, the second turns it
// off, its last value, `sets`, being false. That false also keeps negated_flag_options from making
// a "no-stored-scale", while --full-scale does get its "no-" twin. The number after the help is
// the entry's generation, and the true after the legend's is its picture_only.
const flag_option flag_option_list[] = {
    {'z', "zero-terminated", &run_settings::zero_terminated,
     "end listed paths and batch entries with NUL, not newline"},
    {'\0', "batch", &run_settings::batch,
     "wav_filename lists recordings, one per line ('-': standard input)"},
    {'k', "skip-existing", &run_settings::skip_existing,
     "list a picture whose file exists without making it again"},
    {'\0', "full-scale", &run_settings::full_scale,
     "divide samples by their full scale: 2^(bits-1)\nfor integers, 1 for float, 32768 for MP3 "
     "and Ogg\n(dB re full scale)",
     1},
    {'\0', "stored-scale", &run_settings::full_scale,
     "samples on the scale they are stored in (the\ndefault), undoing an earlier --full-scale, "
     "also\n--like's",
     4, false, false},
    {'\0', "index", &run_settings::index,
     "write index.html, an overview page of the pictures\nwith axes, colour bar and sound, into "
     "out_dir\n"
     "(with --batch: one per recording and one on top;\n"
     "with --long-term: one of the deployment)",
     1},
    {'\0', "metadata", &run_settings::metadata,
     "write metadata.json beside the pictures or arrays:\n"
     "the recording, every analysis setting, the level\n"
     "scale, the frequency of each row and time of each\n"
     "column, and the files written",
     2},
    {'\0', "legend", &run_settings::legend,
     "draw each picture inside a frequency axis, a time\naxis, a title and a colour bar (pictures "
     "only)",
     3, true},
    {'\0', "pcen", &run_settings::pcen,
     "per-channel energy normalisation of each row in\n"
     "place of decibels, as librosa's pcen of magnitudes\n"
     "of samples on +-1 times 2^31; the smoother's state\n"
     "at a window's start comes from the frames before it\n"
     "(pictures: --levels LOW:HIGH of its values, default\n"
     "0:2)",
     3},
};

} // namespace

// Gives the library's name and its own words for the band count and the lowest frequency, for
// wording that speaks to its users. The loop ends before "viewing", so that preset yields nullopt,
// as an unset `like` does.
std::optional<library_names> library_of(const std::optional<std::string>& like) {
    for (std::size_t i = 0; like && i < library_preset_num; ++i) {
        if (*like == preset_names[i]) {
            return library_names{preset_names[i], preset_band_names[i][0], preset_band_names[i][1]};
        }
    }
    return std::nullopt;
}

// The count comes from the array itself, here and in the two functions below, so an added entry
// needs no other change to be listed.
option_table<value_option> value_options() {
    return {value_option_list, std::size(value_option_list)};
}

option_table<text_option> text_options() {
    return {text_option_list, std::size(text_option_list)};
}

option_table<flag_option> flag_options() {
    return {flag_option_list, std::size(flag_option_list)};
}

// Gives each switch that sets its member a "no-" twin with the same member and help but `sets`
// false, so that --no-index undoes --index. Both vectors are static because the returned table
// points into them and has to stay valid after the call.
option_table<flag_option> negated_flag_options() {
    // Built once from the switches' table, never changed after.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const flag_option& option : flag_options()) {
            if (option.sets) {
                list.push_back(std::string("no-") + option.long_name);
            }
        }
        return list;
    }();
    // Has to come after `names` is complete: the entries keep c_str() pointers into its strings,
    // and a vector still growing could move them.
    static const std::vector<flag_option> negations = [] {
        std::vector<flag_option> list;
        std::size_t name = 0;
        for (const flag_option& option : flag_options()) {
            // The same test as in the first loop, over the same table, keeps `name` in step: the
            // first switch that sets takes names[0], the next names[1]. Changing one test alone
            // would pair switches with the wrong names.
            if (option.sets) {
                list.push_back(
                    {'\0', names[name++].c_str(), option.field, option.help, 4, false, false});
            }
        }
        return list;
    }();
    return {negations.data(), negations.size()};
}

// One of the three pointers is set, as every_option fills them. The last branch reads `flag`
// without testing it, so an any_option with none set must not get here.
const char* any_option::long_name() const {
    return with_value != nullptr  ? with_value->long_name
           : with_text != nullptr ? with_text->long_name
                                  : flag->long_name;
}

// Whole-number options have no generation of their own and count as 0.
int any_option::generation() const {
    return with_value != nullptr  ? 0
           : with_text != nullptr ? with_text->generation
                                  : flag->generation;
}

// False for the generated "no-" switches, whatever the switch they undo: a "no-legend" entry does
// not count as an option only pictures use.
bool any_option::picture_only() const {
    return with_value != nullptr  ? with_value->picture_only
           : with_text != nullptr ? with_text->picture_only
                                  : flag->picture_only;
}

// The entries are pointers into tables that last as long as the program, so a copied any_option
// stays valid after the returned vector is gone.
std::vector<any_option> every_option() {
    std::vector<any_option> options;
    for (const value_option& option : value_options()) {
        options.push_back({&option, nullptr, nullptr});
    }
    for (const text_option& option : text_options()) {
        options.push_back({nullptr, &option, nullptr});
    }
    for (const flag_option& option : flag_options()) {
        options.push_back({nullptr, nullptr, &option});
    }
    for (const flag_option& option : negated_flag_options()) {
        options.push_back({nullptr, nullptr, &option});
    }
    return options;
}

// Builds the full list on each call and returns the first exact match. The name comes without
// dashes, and a shortened one finds nothing.
std::optional<any_option> option_named(const std::string& long_name) {
    for (const any_option& option : every_option()) {
        if (long_name == option.long_name()) {
            return option;
        }
    }
    return std::nullopt;
}

std::int64_t parse_whole_number(const std::string& text, const std::string& what) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no plus, so one is skipped, but only before something other than a minus:
    // "+-5" and a lone "+" keep their plus and are refused below as no whole number.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
        ++first;
    }
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(first, last, value);
    // stop == last means that the whole text was a number, merely one too large for 64 bits. With
    // other characters after the digits the next test answers instead, and says it is no whole
    // number.
    if (error == std::errc::result_out_of_range && stop == last) {
        throw usage_error("argument " + what + ": whole number out of range: '" + text + "'");
    }
    // from_chars succeeds on a leading number, so "12abc" and "1.5" are caught by stop falling
    // short of last.
    if (error != std::errc() || stop != last || first == last) {
        throw usage_error("argument " + what + ": not a whole number: '" + text + "'");
    }
    return value;
}

namespace {

// Called on both ways out of check_combinations that throw nothing, so bands on a linear axis are
// refused whether or not the segment is known.
void check_bands(const run_settings& s) {
    if (s.bands && s.axis_scale == frequency_scale::linear) {
        throw usage_error("argument --bands: only a mel or log axis has bands: add "
                          "--frequency-scale mel or log");
    }
}

} // namespace

// Judges values against each other, which no apply function can do while later options may still
// change them; it has to run on the finished settings. The first conflict found is the one
// reported.
void check_combinations(const run_settings& s) {
    if (s.segment_from_rate && !s.segment) {
        // The segment follows the recording's rate: plan_analysis holds a
        // hop or an overlap to it.
        if (s.hop && s.overlap) {
            throw usage_error("argument --hop: with --overlap too, give --segment: the segment of "
                              "--like viewing follows the recording's sample rate");
        }
        check_bands(s);
        return;
    }
    const std::int64_t segment = s.segment.value_or(default_segment);
    // With a segment of 256 an overlap of 255 passes and one of 256 does not, for it would leave a
    // hop of 0. From here on segment - *s.overlap is at least 1.
    if (s.overlap && *s.overlap >= segment) {
        throw usage_error("argument --overlap: must be below the segment length " +
                          std::to_string(segment) + ": '" + std::to_string(*s.overlap) + "'");
    }
    // After --like librosa --segment 256 the preset's hop of 512 is too long. The user never typed
    // that number, so the message says where it came from.
    const std::string hop_given = s.hop_preset ? " (from --like " + *s.hop_preset + ")" : "";
    // A hop equal to the segment is allowed: the segments then follow each other without sharing
    // samples.
    if (s.hop && *s.hop > segment) {
        // A mel or log axis left to its defaults takes longer segments only
        // once it knows the recording: the hop is held to the shortest.
        const bool axis_chooses = !s.segment && s.axis_scale != frequency_scale::linear &&
                                  !s.bands && !s.min_frequency && !s.max_frequency;
        throw usage_error(
            "argument --hop: must be at most the segment length " + std::to_string(segment) +
            ": '" + std::to_string(*s.hop) + "'" + hop_given +
            (axis_chooses
                 ? " (a " + std::string(frequency_scale_names[static_cast<int>(s.axis_scale)]) +
                       " axis left to its defaults takes longer segments only once it "
                       "knows the recording: give --segment with a longer hop)"
                 : ""));
    }
    // Given both, the two must describe the same spacing: segments of 256 overlapping by 32 need a
    // hop of 224.
    if (s.hop && s.overlap && *s.hop != segment - *s.overlap) {
        throw usage_error("argument --hop: " + std::to_string(*s.hop) + hop_given +
                          " disagrees with --overlap " + std::to_string(*s.overlap) +
                          ": segments of " + std::to_string(segment) + " samples overlapping by " +
                          std::to_string(*s.overlap) + " are " +
                          std::to_string(segment - *s.overlap) + " apart");
    }
    // The parameters count as tuned once they differ from their defaults, while a lead-in counts
    // as soon as it is set, even to 0.
    const bool pcen_tuned = !(s.normalisation == pcen_parameters{}) || s.pcen_lead_in;
    if (!s.pcen && pcen_tuned) {
        throw usage_error(std::string("argument ") +
                          (s.pcen_lead_in ? "--pcen-lead-in" : "--pcen-parameters") +
                          ": only --pcen has parameters: add --pcen");
    }
    if (s.pcen && s.background) {
        throw usage_error("argument --background: --pcen already removes each band's slowly "
                          "varying level, and its values are not decibels, so a background in dB "
                          "has no meaning there: leave out one of them");
    }
    // levels_given limits this to a scale from --levels; one that is only the default is not
    // refused. The --pcen test below does the same.
    if (s.background && s.levels_given && s.levels.below_top) {
        throw usage_error("argument --levels: --background's pictures are dB above each row's "
                          "background, which starts at 0: give LOW:HIGH of those, as 0:40");
    }
    if (s.pcen && s.levels_given && s.levels.below_top) {
        throw usage_error("argument --levels: top:RANGE is decibels below a picture's peak, and "
                          "--pcen's values are not decibels: give LOW:HIGH of its values");
    }
    check_bands(s);
}

// Needs the names of the options given beside the settings, because the refusals at the end turn
// on an option having been given, whatever its value.
void check_long_term(const run_settings& s, const std::vector<std::string>& given_options) {
    if (!s.long_term) {
        return;
    }
    const long_term_setting& bins = *s.long_term;
    const std::string label = "argument --long-term";
    // step * denominator / numerator bins per picture, a whole number.
    __extension__ typedef __int128 wide; // step_seconds may be any 64-bit number
    // Widened before multiplying: the denominator can be 10^9, and that times a large step_seconds
    // does not fit 64 bits. Pictures of 60 s with bins of 0.5 s, kept as 1/2, give 120 % 1 = 0 and
    // pass; bins of 7 s give 60 % 7 = 4 and are refused.
    const wide scaled = static_cast<wide>(s.step_seconds) * bins.denominator;
    // step_seconds is tested on its own because 0 leaves no remainder and would otherwise pass as
    // a picture holding no bins at all.
    if (s.step_seconds < 1 || scaled % bins.numerator != 0) {
        throw usage_error(label + ": bins of " + bins.seconds_text +
                          " s do not fill step_seconds " + std::to_string(s.step_seconds) +
                          ": the seconds of a picture must hold a whole number of bins");
    }
    // Long names without dashes, as given_options holds them, each with the rest of its message.
    // They are tried in this order, so the first one that was given decides what the user reads.
    const char* const refused[][2] = {
        {"legend", "long-term pictures are not drawn inside a legend yet: leave out --legend"},
        {"start", "a long-term run pictures every span that holds audio: leave out -s/--start"},
        {"end", "a long-term run pictures every span that holds audio: leave out -e/--end"},
        {"number", "a long-term run pictures every span that holds audio: leave out -n/--number"},
        {"pcen", "a long-term run's columns are statistics of spectra, not normalised: leave out "
                 "--pcen"},
        {"background", "a long-term run's columns are statistics of spectra already: leave out "
                       "--background"},
    };
    for (const auto& [name, why] : refused) {
        // Each element is a std::string compared with a C string, so this matches the text of the
        // name and not its address.
        if (std::find(given_options.begin(), given_options.end(), name) != given_options.end()) {
            throw usage_error(label + ": " + why);
        }
    }
}
