#include "keyword_options.hpp"

#include "command_line.hpp"
#include "option_table.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace py = pybind11;

run_settings settings_of(const py::kwargs& options, std::vector<std::string> leading,
                         const std::vector<std::string>& positionals,
                         const std::vector<refused_option>& refused) {
    std::vector<std::string> args = std::move(leading);
    for (const auto& [key, value] : options) {
        const std::string name = py::cast<std::string>(key);
        for (const refused_option& option : refused) {
            if (name == option.name) {
                throw py::value_error("'" + name + "' does not apply here: " + option.reason);
            }
        }
        std::string long_name = name;
        std::replace(long_name.begin(), long_name.end(), '_', '-');
        // Only whole names: an abbreviation that the command line takes
        // today may name another option once options are added.
        const std::optional<any_option> option =
            name.find('-') == std::string::npos ? option_named(long_name) : std::nullopt;
        if (!option) {
            throw py::type_error("unexpected keyword argument '" + name + "'");
        }
        if (value.is_none()) {
            continue;
        }
        const bool is_bool = py::isinstance<py::bool_>(value);
        if (!option->takes_value()) {
            if (!is_bool) {
                throw py::type_error("'" + name + "' is True or False, got " +
                                     py::cast<std::string>(py::repr(value)));
            }
            if (py::cast<bool>(value)) {
                args.push_back("--" + long_name);
            }
            continue;
        }
        if (is_bool) {
            throw py::type_error("'" + name + "' takes a value, not " +
                                 py::cast<std::string>(py::repr(value)));
        }
        // Joined to its option, so that a value beginning with a minus sign
        // is never read as an option.
        args.push_back("--" + long_name + "=" + py::cast<std::string>(py::str(value)));
    }
    args.emplace_back("--");
    args.insert(args.end(), positionals.begin(), positionals.end());
    try {
        return parse_command_line(args).settings;
    } catch (const usage_error& e) {
        throw py::value_error(e.what());
    }
}
