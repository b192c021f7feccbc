/*
 * Builds one sentence that names the picture-only options a run gave although it writes arrays,
 * looking up each given name in the option table.
 */
#include "ignored_options.hpp"

#include "option_table.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace {

bool picture_only(const std::string& long_name) {
    const std::optional<any_option> option = option_named(long_name);
    return option && option->picture_only();
}

} // namespace

std::string ignored_options_warning(const command_line& parsed) {
    if (parsed.settings.format != output_format::npy) {
        return "";
    }
    std::vector<std::string> ignored;
    for (const auto& name : parsed.given_options) {
        if (picture_only(name)) {
            ignored.push_back("--" + name);
        }
    }
    if (ignored.empty()) {
        return "";
    }
    std::string names;
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        // Two names join as "--a and --b", three as "--a, --b and --c": the last takes " and ",
        // the first nothing before it.
        names += (i == 0 ? "" : i + 1 == ignored.size() ? " and " : ", ") + ignored[i];
    }
    return names + (ignored.size() == 1 ? " does" : " do") +
           " not apply to arrays (--format npy): " + (ignored.size() == 1 ? "it is" : "they are") +
           " ignored";
}
