#include "keyword_options.hpp"

#include "command_line.hpp"
#include "option_suggestion.hpp"
#include "option_table.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace py = pybind11;

namespace {

// The options a call takes as keywords: every one but the switches'
// negations, which a keyword's False gives.
std::vector<any_option> python_options() {
    std::vector<any_option> options;
    for (const any_option& option : every_option()) {
        const bool negation =
            option.flag != nullptr && std::string(option.long_name()).rfind("no-", 0) == 0;
        if (!negation) {
            options.push_back(option);
        }
    }
    return options;
}

// The keywords close to `name`, an unknown one, among `keywords` (a call's
// parameters) and the options not `refused`, as the program suggests options: " (did you mean
// 'colormap'?)", or "" when none is close.
std::string suggestion_for(const std::string& name, const std::vector<refused_option>& refused,
                           std::vector<std::string> keywords = {}) {
    for (const any_option& option : python_options()) {
        std::string keyword = option.long_name();
        std::replace(keyword.begin(), keyword.end(), '-', '_');
        const bool taken = std::none_of(refused.begin(), refused.end(),
                                        [&](const refused_option& r) { return r.name == keyword; });
        if (taken) {
            keywords.push_back(keyword);
        }
    }
    const std::vector<std::string> close = closest_options(name, keywords);
    if (close.empty()) {
        return "";
    }
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < close.size(); ++i) {
        text += (i == 0 ? "'" : i + 1 == close.size() ? " or '" : ", '") + close[i] + "'";
    }
    return text + "?)";
}

// The option a keyword names: only its whole name, as Python spells it.
std::optional<any_option> option_of(const std::string& name) {
    std::string long_name = name;
    std::replace(long_name.begin(), long_name.end(), '_', '-');
    // Only whole names: an abbreviation that the command line takes today
    // may name another option once options are added.
    if (name.find('-') != std::string::npos) {
        return std::nullopt;
    }
    for (const any_option& option : python_options()) {
        if (long_name == option.long_name()) {
            return option;
        }
    }
    return std::nullopt;
}

// A value of a type its option can take: True or False for a switch; a
// number (what operator.index takes, as numpy's integers, or a float) or a
// str for the others. Else TypeError naming the keyword. Whether the value
// itself is whole, known or in range is the command line's to say
// (ValueError), as it is for the same text on the command line.
void check_value_type(const std::string& name, const any_option& option, const py::handle& value) {
    // numpy's booleans as Python's: what a mask or a comparison gives.
    const py::handle type = value.get_type();
    const bool is_bool = py::isinstance<py::bool_>(value) ||
                         (py::str(type.attr("__module__")).equal(py::str("numpy")) &&
                          py::str(type.attr("__name__")).equal(py::str("bool_")));
    const bool is_number = !is_bool && (PyIndex_Check(value.ptr()) || PyFloat_Check(value.ptr()) ||
                                        py::hasattr(value.get_type(), "__float__"));
    if (!option.takes_value()) {
        if (!is_bool) {
            throw py::type_error("'" + name + "' is True or False, got " +
                                 py::cast<std::string>(py::repr(value)));
        }
        return;
    }
    if (is_bool) {
        throw py::type_error("'" + name + "' takes a value, not " +
                             py::cast<std::string>(py::repr(value)));
    }
    const bool is_text = py::isinstance<py::str>(value);
    if (!is_number && !is_text) {
        throw py::type_error(
            "'" + name + "' takes " +
            (option.with_value != nullptr ? "a whole number" : "a str or a number") + ", got " +
            py::cast<std::string>(py::repr(value)) + " (" +
            py::cast<std::string>(value.get_type().attr("__name__")) + ")");
    }
}

// ValueError with the reason when `name` is among `refused`.
void check_not_refused(const std::string& name, const std::vector<refused_option>& refused) {
    for (const refused_option& option : refused) {
        if (name == option.name) {
            throw py::value_error("'" + name + "' does not apply here: " + option.reason);
        }
    }
}

} // namespace

void check_keyword_name(const std::string& call, const std::string& name,
                        const std::vector<std::string>& parameters,
                        const std::vector<refused_option>& refused) {
    check_not_refused(name, refused);
    if (!option_of(name)) {
        throw py::type_error(call + "() got an unexpected keyword argument '" + name + "'" +
                             suggestion_for(name, refused, parameters));
    }
}

run_settings settings_of(const py::kwargs& options, std::vector<std::string> leading,
                         const std::vector<std::string>& positionals,
                         const std::vector<refused_option>& refused) {
    std::vector<std::string> args = std::move(leading);
    // Keywords have no order in a call, as options have on a command line:
    // the preset comes first, so that every other keyword overrides it
    // wherever it stands.
    std::vector<std::pair<std::string, py::handle>> keywords;
    for (const auto& [key, value] : options) {
        keywords.emplace_back(py::cast<std::string>(key), value);
    }
    std::stable_partition(keywords.begin(), keywords.end(),
                          [](const auto& keyword) { return keyword.first == "like"; });
    for (const auto& [name, value] : keywords) {
        check_not_refused(name, refused);
        const std::optional<any_option> option = option_of(name);
        if (!option) {
            throw py::type_error("unexpected keyword argument '" + name + "'");
        }
        if (value.is_none()) {
            continue;
        }
        check_value_type(name, *option, value);
        const std::string long_name = std::string("--") + option->long_name();
        if (!option->takes_value()) {
            // False turns off what a preset turned on (full_scale=False
            // beside like=...), as its negation does on a command line.
            if (value.cast<py::bool_>()) {
                args.push_back(long_name);
            } else if (option->flag->sets) {
                args.push_back("--no-" + std::string(option->long_name()));
            }
            continue;
        }
        // Joined to its option, so that a value beginning with a minus sign
        // is never read as an option.
        args.push_back(long_name + "=" + py::cast<std::string>(py::str(value)));
    }
    args.emplace_back("--");
    args.insert(args.end(), positionals.begin(), positionals.end());
    run_settings settings;
    try {
        settings = parse_command_line(args).settings;
    } catch (const usage_error& e) {
        throw py::value_error(e.what());
    }
    // The program warns that nothing is pictured; a call is refused, as
    // for any other value out of range.
    if (options.contains("number") && !options["number"].is_none() && settings.number < 1) {
        throw py::value_error("number must be at least 1, got " +
                              py::cast<std::string>(py::repr(options["number"])));
    }
    return settings;
}
