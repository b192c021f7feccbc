/*
 * Searches the settings' list of name and place pairs from its start; noting a name replaces its
 * entry and forgetting erases it, so these functions keep at most one entry per name.
 */
#include "option_places.hpp"

#include <algorithm>

namespace {

// The iterator points into `settings` and holds only until option_places next changes; it is end()
// for an unknown name.
auto place_of(run_settings& settings, const std::string& long_name) {
    return std::find_if(settings.option_places.begin(), settings.option_places.end(),
                        [&](const auto& entry) { return entry.first == long_name; });
}

} // namespace

void note_option_place(run_settings& settings, const std::string& long_name,
                       const std::string& place) {
    const auto found = place_of(settings, long_name);
    if (found != settings.option_places.end()) {
        found->second = place; // a later line overrides an earlier one
    } else {
        settings.option_places.emplace_back(long_name, place);
    }
}

void forget_option_place(run_settings& settings, const std::string& long_name) {
    const auto found = place_of(settings, long_name);
    if (found != settings.option_places.end()) {
        settings.option_places.erase(found);
    }
}

std::string option_place(const run_settings& settings, const std::string& long_name) {
    for (const auto& [name, place] : settings.option_places) {
        if (name == long_name) {
            return place;
        }
    }
    return "";
}
