/*
 * Words the warning about options that were given but have no effect on array output. The names
 * kept by the parser are looked up in the three option tables, and those marked picture_only are
 * joined into one sentence; the result is empty for any other format or when no such option was
 * given.
 */
#include "ignored_options.hpp"

#include "option_table.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

bool picture_only(const std::string& long_name) {
    const auto named = [&long_name](const auto& option) {
        return option.picture_only && long_name == option.long_name;
    };
    return std::any_of(value_options().begin(), value_options().end(), named) ||
           std::any_of(text_options().begin(), text_options().end(), named) ||
           std::any_of(flag_options().begin(), flag_options().end(), named);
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
        // One name gives "--a", two "--a and --b", three "--a, --b and --c".
        names += (i == 0 ? "" : i + 1 == ignored.size() ? " and " : ", ") + ignored[i];
    }
    return names + (ignored.size() == 1 ? " does" : " do") +
           " not apply to arrays (--format npy): " + (ignored.size() == 1 ? "it is" : "they are") +
           " ignored";
}
