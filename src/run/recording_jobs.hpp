#pragma once

#include "font_face.hpp"
#include "machine_limits.hpp"
#include "output_file.hpp"
#include "recording_list.hpp"
#include "recording_reader.hpp"
#include "run_plan.hpp"
#include "run_settings.hpp"
#include "window_source.hpp"

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Creates `out_dir` with its parents unless it is empty or exists. Throws
// std::runtime_error saying what stands in the way. A directory is always
// created before the input it is for is opened (a run's before its list or
// recording, a listed recording's before that recording), so that it exists
// even when that input proves unreadable, whether the run is single or a
// batch.
void create_output_directory(const std::string& out_dir);

// The recordings of a run, one at a time, each opened and planned: the one
// the settings name, or those of the list they name. The taking thread's.
struct recording_jobs {
    // Loads the legend's font when the settings ask for legends on
    // pictures. Throws std::runtime_error when it cannot.
    recording_jobs(const run_settings& given, const machine_limits& limits);

    // For a batch: creates the output directory (with --index, removing
    // what killed runs left of its page there), then opens the list the
    // settings name ("-": `in`). Its inputs are in list_inputs.
    void open_list(std::istream& in);

    // The next recording, opened or refused, or nothing when none is left.
    std::optional<opened_recording> open_next();

    // Why a batch pictured no recording because its list, or its share of
    // it, named none; "" when it named one, and for a single run.
    std::string why_nothing_is_listed() const;

  private:
    opened_recording opened_as(const std::string& path, const std::string& name,
                               const std::vector<read_input>& list_read);

  public:
    const run_settings& settings;
    const machine_limits machine;
    std::shared_ptr<const font_face> legend_font; // with --legend on pictures, loaded once
    recording_list list;                          // a batch's
    std::int64_t entry_num = 0;
    bool single_given = false;
    std::vector<read_input> list_inputs; // a batch's list, when it is a file
};
