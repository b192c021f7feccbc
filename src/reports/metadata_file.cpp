#include "metadata_file.hpp"

#include "axis_values.hpp"
#include "json_text.hpp"
#include "output_file.hpp"
#include "recording_formats.hpp"
#include "recording_job.hpp"
#include "settings_description.hpp"

const char* const metadata_file_name = "metadata.json";

std::string metadata_text(const std::string& recording_name, const run_plan& plan) {
    const bool npy = plan.format == output_format::npy;
    const int sample_rate = plan.recording.sample_rate;
    std::string text = "{\n";
    const auto field = [&text](const std::string& name, const std::string& value,
                               bool last = false) {
        text += "  " + json_string(name) + ": " + value + (last ? "\n" : ",\n");
    };
    field("program", json_string("sonoslice"));
    field("version", json_string(SONOSLICE_VERSION));
    text += "  " + json_name_members("recording", recording_name) + ",\n";
    for (const described_setting& setting : describe_settings(plan).metadata) {
        field(setting.name, setting.value);
    }
    field("rows",
          json_string(npy ? "row 0 of an array (as np.load gives it) is the lowest frequency"
                          : "a picture's bottom row is the lowest frequency; its rows are "
                            "these stretched to its height"));
    field("row_hertz", json_list(row_frequencies(plan.analysis, sample_rate)));
    field("columns",
          json_string(npy ? "one per segment, in time order"
                          : "one per segment, in time order, stretched to the picture's width"));
    field("column_seconds", json_list(column_seconds(plan.analysis.layout, sample_rate)), true);
    return text + "}\n";
}

void write_metadata(const run_settings& settings, const std::string& recording_name,
                    const run_plan& plan, const std::vector<read_input>& inputs) {
    if (!settings.metadata || plan.windows.max_image_num == 0) {
        return;
    }
    const std::string path = plan.windows.out_prefix + metadata_file_name;
    if (settings.skip_existing && final_file_exists(path)) {
        return;
    }
    const std::string text = metadata_text(recording_name, plan);
    replace_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "metadata",
                 inputs, recording_container_name);
}

void metadata_files::operator()(const run_event& event) const {
    if (const auto* opened = std::get_if<recording_opened>(&event)) {
        const recording_job& job = opened->job;
        write_metadata(settings, job.name, job.plan, job.inputs);
    }
}
