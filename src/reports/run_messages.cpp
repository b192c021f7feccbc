#include "run_messages.hpp"

#include "number_text.hpp"
#include "option_table.hpp"
#include "recording_job.hpp"

#include <algorithm>

namespace {

// A batch's diagnostics name the recording they are about, once.
std::string about(const std::string& name, const std::string& message) {
    if (message.find("'" + name + "'") != std::string::npos) {
        return message;
    }
    return "cannot picture '" + name + "': " + message;
}

} // namespace

// Bands too narrow for the bins they span, and what widens them: longer
// segments, unless they already span the whole window or a library's
// values are asked for, whose segment a longer one would no longer be.
std::string empty_bands_warning(const window_analysis& analysis, std::int64_t step_seconds,
                                std::int64_t sample_rate, double min_frequency,
                                const std::optional<std::string>& like) {
    const frequency_axis& axis = analysis.axis;
    const int empty = axis.empty_band_num;
    if (empty == 0) {
        return "";
    }
    const bool one = axis.row_num == 1;
    std::string text = std::to_string(empty) + " of " + std::to_string(axis.row_num) + " " +
                       frequency_scale_names[static_cast<int>(axis.axis_scale)] +
                       (one ? " band" : " bands") +
                       (empty == 1 ? " holds no frequency bin and stays empty: "
                                   : " hold no frequency bin and stay empty: ");
    const bool longer_segment = analysis.layout.length < step_seconds * sample_rate;
    if (axis.axis_scale == frequency_scale::log && min_frequency == 0.0) {
        // From its first bin a log axis's lowest bands narrow faster than
        // any segment's bins: it starts there already, so only a start well
        // above it helps.
        return text + "a --min-frequency well above the axis's start, " +
               number_text(axis.min_hertz, "%.10g") + " Hz, fewer --bands" +
               (longer_segment ? " or a longer --segment" : "") + " fixes it";
    }
    const std::optional<library_names> library = library_of(like);
    if (library && axis.axis_scale == frequency_scale::mel) {
        // A mel band's width in Hz grows with its frequency: the empty ones
        // are the lowest.
        return text + "fewer --bands or a higher --min-frequency fixes it and keeps the values " +
               library->library + " gives with the same " + library->bands + " or " +
               library->min_frequency + " (a longer --segment would not)";
    }
    if (longer_segment) {
        return text + "a longer --segment fixes it";
    }
    return text + "the segments already span the whole " + std::to_string(step_seconds) +
           "-second window: a longer step or fewer --bands fixes it";
}

namespace {

std::string empty_bands_text(const recording_job& job, double min_frequency) {
    return empty_bands_warning(job.plan.analysis, job.plan.windows.step_seconds,
                               job.plan.windows.sample_rate, min_frequency, job.plan.like);
}

} // namespace

std::vector<std::string> opening_warnings(const recording_job& job, const run_settings& settings) {
    std::vector<std::string> warnings;
    const std::string cut = cut_short(job.source, job.source.properties.frame_num);
    if (!cut.empty()) {
        warnings.push_back(cut);
    }
    const std::string empty = empty_bands_text(job, settings.min_frequency.value_or(0.0));
    if (!empty.empty()) {
        warnings.push_back(empty);
    }
    return warnings;
}

void run_messages::operator()(const run_event& event) {
    std::visit([this](const auto& told) { on(told); }, event);
}

void run_messages::on(const recording_opened& event) {
    const recording_job& job = event.job;
    const std::string cut = cut_short(job.source, job.source.properties.frame_num);
    if (!cut.empty()) {
        warn_about(job, cut);
    }
    note_empty_bands(job);
    note_unpictured_windows(job);
}

void run_messages::on(const recording_refused& event) {
    fail(event.name, event.failure);
}

void run_messages::on(const recording_cut_short& event) {
    const std::string why = cut_short(event.job.source, event.came);
    if (!why.empty()) {
        warn_about(event.job, why);
    }
}

// Damage fails the recording, though its windows without lost audio are
// pictured: each place is said, the recording counted once.
void run_messages::on(const recording_damaged& event) {
    const recording_job& job = event.job;
    diagnostics.say(
        diagnostic_line(settings.batch ? "'" + job.name + "': " + event.line : event.line));
    if (damaged.insert(job.number).second) {
        ++damaged_num;
    }
}

void run_messages::on(const nothing_pictured& event) {
    warn_about(event.job, event.why);
}

// A stream that holds another whole window after the last one -n allows:
// how many more is not known.
void run_messages::on(const windows_taken& event) {
    if (event.goes_on) {
        ++unpictured.recording_num;
        unpictured.pictured_num = event.job.plan.windows.max_image_num;
        unpictured.count_unknown = true;
    }
}

void run_messages::on(const recording_failed& event) {
    fail(event.job.name, event.failure);
}

void run_messages::on(const nothing_listed& event) {
    diagnostics.say(diagnostic_line(event.why, "warning"));
}

void run_messages::on(const windows_ended& event) {
    warn_empty_bands_of_batch();
    if (!event.failure) {
        warn_unpictured_windows();
    }
}

void run_messages::warn_about(const recording_job& job, const std::string& why) {
    diagnostics.say(
        diagnostic_line(settings.batch ? "'" + job.name + "': " + why : why, "warning"));
}

// A batch's failed recording; a single run's failure ends it, and main says so.
void run_messages::fail(const std::string& name, const std::exception_ptr& failure) {
    if (settings.batch) {
        diagnostics.say(diagnostic_line(about(name, message_of(failure))));
        ++failed_num;
    }
}

// At once for a single run; a batch's recordings mostly share their rate,
// and with it the same empty bands: one line at the end says it for all.
void run_messages::note_empty_bands(const recording_job& job) {
    if (job.plan.analysis.axis.empty_band_num == 0) {
        return;
    }
    if (!settings.batch) {
        warn_about(job, empty_bands_text(job, settings.min_frequency.value_or(0.0)));
    } else if (empty_band_recording_num++ == 0) {
        first_empty_bands = {job.name, empty_bands_text(job, settings.min_frequency.value_or(0.0))};
    }
}

void run_messages::warn_empty_bands_of_batch() {
    if (empty_band_recording_num == 0) {
        return;
    }
    const std::int64_t others = empty_band_recording_num - 1;
    const std::string more = others == 0
                                 ? ""
                                 : " and " + std::to_string(others) +
                                       (others == 1 ? " more recording" : " more recordings");
    diagnostics.say(diagnostic_line(
        "'" + first_empty_bands.first + "'" + more + ": " + first_empty_bands.second, "warning"));
}

// The whole windows of the recording that -n or -e leave unpictured, to be
// said once at the end of a run that did not fail.
void run_messages::note_unpictured_windows(const recording_job& job) {
    const window_plan& windows = job.plan.windows;
    // Nothing pictured says so itself; a stream, read no further than its
    // last window, may end long before the length it declares. What a
    // given -n or -e leaves out was asked for: only the default -n is
    // remarked on.
    if (job.is_stream || windows.max_image_num == 0 || settings.number_given ||
        windows.max_image_num >= windows.span_window_num) {
        return;
    }
    ++unpictured.recording_num;
    unpictured.pictured_num = windows.max_image_num;
    unpictured.window_num = std::max(unpictured.window_num, windows.span_window_num);
}

void run_messages::warn_unpictured_windows() {
    if (unpictured.recording_num == 0) {
        return;
    }
    const std::string options = "-n " + std::to_string(settings.number) + " by default";
    // Arrays are not pictures: what a run of them made is said in its words.
    const bool arrays = settings.format == output_format::npy;
    const std::string makes = arrays ? " makes arrays of " : " pictures ";
    // A stream is read no further than it has to be: only that it goes on
    // is known.
    const std::string cure =
        unpictured.count_unknown
            ? "a larger -n" + makes + "the rest"
            : "-n " + std::to_string(unpictured.window_num) + makes + "them all";
    const std::string pictured =
        (arrays ? "made arrays of " : "pictured ") + std::to_string(unpictured.pictured_num);
    const std::string what =
        settings.batch
            ? std::to_string(unpictured.recording_num) +
                  (unpictured.recording_num == 1 ? " recording has" : " recordings have") +
                  " whole windows left " + (arrays ? "without arrays" : "unpictured")
        : unpictured.count_unknown
            ? pictured + " windows, and the recording goes on"
            : pictured + " of " + std::to_string(unpictured.window_num) + " windows";
    diagnostics.say(diagnostic_line(what + " (" + options + "): " + cure, "note"));
}
