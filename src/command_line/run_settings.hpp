#pragma once

#include "colour_maps.hpp"
#include "energy_normalisation.hpp"
#include "frequency_axis.hpp"
#include "level_scale.hpp"
#include "long_term_bins.hpp"
#include "power_spectrogram.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What each window becomes: a PNG picture, or a NumPy array of decibels.
enum class output_format { png, npy };

// --long-term SECONDS[:STATISTIC]: each column of a picture is one bin of
// numerator / denominator seconds (a decimal, held exactly), the statistic
// over its segments' spectra.
struct long_term_setting {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1; // a power of 10
    std::string seconds_text;     // as given, for messages
    bin_statistic statistic;
};

// Samples per periodogram segment where none is given and no axis chooses.
constexpr std::int64_t default_segment = 256;

// Everything a run needs from its command line. Whole numbers are 64-bit so
// that frame positions derived from them cannot overflow for any file the
// reader accepts.
struct run_settings {
    std::string wav_filename;
    std::int64_t step_seconds = 3;
    std::string out_dir;
    std::int64_t start = 0;
    std::int64_t end = -1;
    std::int64_t number = 200;    // at most this many images
    bool number_given = false;    // -n was given: windows it leaves are the user's choice
    std::int64_t size = 500;      // width and height of every image, in pixels
    std::int64_t channel = 0;     // the channel pictured, 0 the first
    std::int64_t jobs = 0;        // images made at once; 0: one per core this process may use
    bool zero_terminated = false; // listed paths, and batch entries, end with NUL, not a line break
    bool batch = false;           // wav_filename names a list of recordings
    bool skip_existing = false;   // an image whose final file exists is listed, not made
    std::int64_t shard_index = 0; // --shard I/N: a batch takes the entries at I modulo N
    std::int64_t shard_count = 0; // 0: no --shard, every entry
    colour_map colormap = colour_map::jet;
    bool colormap_given = false; // --colormap chose `colormap`, not a preset
    bool levels_given = false;   // --levels chose `levels`, not a preset
    level_scale levels;          // as given, with a power_factor of 1; plan_run adds the full scale
    bool full_scale = false;     // powers of samples divided by the full scale of their encoding
    // Samples per periodogram segment; none: 256, or on a mel or log axis
    // whose bands and frequency range are not given either, a segment of
    // the axis's own that fills every band (plan_analysis).
    std::optional<std::int64_t> segment;
    // With no segment given: about 22 ms of the recording's samples
    // (--like viewing; plan_analysis).
    bool segment_from_rate = false;
    std::optional<std::int64_t> overlap; // samples segments share; none: segment / 8
    // With no overlap or hop given: half the segment (--like viewing).
    bool half_overlap = false;
    std::optional<std::int64_t> hop; // samples from a segment's start to the next's; none:
                                     // segment - overlap
    // The --like preset that gave `hop`, which a later --overlap drops;
    // none: --hop gave it, or there is none.
    std::optional<std::string> hop_preset;
    spectrum_estimator estimator; // window function, detrend, scaling, centring
    // Hz; none: 0 Hz, or the lowest frequency a log axis left to its
    // defaults fills every band from (plan_analysis).
    std::optional<double> min_frequency;
    std::optional<double> max_frequency; // Hz; none: half the sample rate
    frequency_scale axis_scale = frequency_scale::linear;
    std::optional<std::int64_t> bands; // mel and log axes; none: 128
    mel_formula mel = mel_formula::slaney;
    mel_norm mel_bank_norm = mel_norm::slaney;
    std::optional<std::string> like; // the --like preset last applied
    // Options the options file gave and the command line did not give again,
    // by long name, with their place in it (see option_places.hpp).
    std::vector<std::pair<std::string, std::string>> option_places;
    output_format format = output_format::png;
    bool index = false;    // an overview page, index.html, beside each recording's images
    bool metadata = false; // metadata.json beside each recording's images or arrays
    bool legend = false;   // pictures drawn inside axes, a title and a colour bar
    std::optional<long_term_setting> long_term; // none: one column per segment
    bool pcen = false; // per-channel energy normalisation of the rows, not decibels
    pcen_parameters normalisation;
    // Seconds of frames before a window that its smoother runs over first;
    // none: until what is left of the earlier state is below float32's
    // resolution.
    std::optional<double> pcen_lead_in;
};
