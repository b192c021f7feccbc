#pragma once

#include "diagnostic.hpp"
#include "power_batches.hpp"
#include "run_events.hpp"
#include "run_settings.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct recording_job;

// What a warning says of an axis whose bands hold no frequency bin, with
// windows of `step_seconds` at `sample_rate`, under the --like preset
// `like`; "" when none is empty.
std::string empty_bands_warning(const window_analysis& analysis, std::int64_t step_seconds,
                                std::int64_t sample_rate, double min_frequency,
                                const std::optional<std::string>& like);

// The warnings a recording gets as soon as it is opened, one line of text
// each without the diagnostic's opening: cut short (a file holding fewer
// frames than its header declares), empty bands. For the program's single
// runs and the Python module alike.
std::vector<std::string> opening_warnings(const recording_job& job, const run_settings& settings);

// The messages of a run on its error stream, with their counts: warnings
// as recordings open, are cut short or picture nothing; a batch's failed
// recordings, each reported and counted so that the next one follows (a
// single run's failure ends it, and main reports it); damage, each place
// said and the recording counted; and at the end what
// the batch's recordings share (empty bands) and the whole windows the
// default -n left unpictured, unless the run failed.
struct run_messages {
    run_messages(const run_settings& given, diagnostic_stream& stream)
        : settings(given), diagnostics(stream) {}

    // A receiver of the run's events (run_events.hpp).
    void operator()(const run_event& event);

    // Recordings of a batch that were refused or failed.
    std::int64_t failed_recording_num() const { return failed_num; }
    // Recordings, of a batch or a single run, that lost audio to damage.
    std::int64_t damaged_recording_num() const { return damaged_num; }

    void on(const recording_opened& event);
    void on(const recording_refused& event);
    void on(const recording_cut_short& event);
    void on(const recording_damaged& event);
    void on(const nothing_pictured& event);
    void on(const windows_taken& event);
    void on(const recording_failed& event);
    void on(const nothing_listed& event);
    void on(const windows_ended& event);
    template <typename other_event> void on(const other_event&) {}

  private:
    void warn_about(const recording_job& job, const std::string& why);
    void fail(const std::string& name, const std::exception_ptr& failure);
    void note_empty_bands(const recording_job& job);
    void note_unpictured_windows(const recording_job& job);
    void warn_empty_bands_of_batch();
    void warn_unpictured_windows();

    const run_settings& settings;
    diagnostic_stream& diagnostics;
    std::atomic<std::int64_t> failed_num{0};   // told by the taking and the keeping thread
    std::int64_t damaged_num = 0;              // told by the taking thread alone
    std::set<std::int64_t> damaged;            // their numbers
    std::int64_t empty_band_recording_num = 0; // of a batch
    std::pair<std::string, std::string> first_empty_bands; // the first one's name and warning
    struct {
        std::int64_t recording_num = 0; // recordings with whole windows left unpictured
        std::int64_t pictured_num = 0;  // a single run's windows pictured
        std::int64_t window_num = 0;    // the most whole windows any of them holds
        bool count_unknown = false;     // a stream went on past -n: by how much is not known
    } unpictured;
};
