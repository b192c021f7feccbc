// Binding a call's arguments here rather than by pybind11's overloads: a
// keyword misspelt for a parameter ("samplerate") then gets the program's
// advice, not a list of overloads that names no keyword.
#include "call_arguments.hpp"

#include <cstddef>
#include <optional>

namespace py = pybind11;

namespace {

// One entry of a shape's parameter list, split into its parts; an empty `default_value` marks the
// parameter as required.
struct parameter {
    std::string name;
    std::optional<long long> default_value;
};

// Splits each entry at its first '=': "step_seconds=3" gives the name "step_seconds" and the
// default 3, while "path" gives no default. std::stoll throws when the text after '=' does not
// begin with a number.
std::vector<parameter> parameters_of(const call_shape& shape) {
    std::vector<parameter> found;
    for (const std::string& written : shape.parameters) {
        const std::size_t equals = written.find('=');
        if (equals == std::string::npos) {
            found.push_back({written, std::nullopt});
        } else {
            found.push_back({written.substr(0, equals), std::stoll(written.substr(equals + 1))});
        }
    }
    return found;
}

std::size_t required_num(const std::vector<parameter>& parameters) {
    std::size_t count = 0;
    for (const parameter& p : parameters) {
        if (!p.default_value) {
            ++count;
        }
    }
    return count;
}

// As Python says it: "f() takes 2 positional arguments but 3 were given".
[[noreturn]] void refuse_positional_num(const call_shape& shape,
                                        const std::vector<parameter>& parameters,
                                        std::size_t given) {
    // With parameters "path" and "step_seconds=3", `least` is 1 of 2, so the text reads "from 1 to
    // 2"; without defaults it is the single count.
    const std::size_t least = required_num(parameters);
    const std::string taken =
        least == parameters.size()
            ? std::to_string(least)
            : "from " + std::to_string(least) + " to " + std::to_string(parameters.size());
    throw py::type_error(shape.name + "() takes " + taken + " positional argument" +
                         (parameters.size() == 1 ? "" : "s") + " but " + std::to_string(given) +
                         (given == 1 ? " was" : " were") + " given");
}

std::vector<std::string> names_of(const std::vector<parameter>& parameters) {
    std::vector<std::string> names;
    for (const parameter& p : parameters) {
        names.push_back(p.name);
    }
    return names;
}

} // namespace

bound_call bind_call(const call_shape& shape, const py::args& args, const py::kwargs& kwargs) {
    const std::vector<parameter> parameters = parameters_of(shape);
    // Checked before anything is bound, so that each index into `args` below also fits `values`.
    if (args.size() > parameters.size()) {
        refuse_positional_num(shape, parameters, args.size());
    }
    bound_call bound;
    // The new slots are null objects, which test false: that marks a parameter as not bound yet. A
    // None passed by the caller is a real object and counts as given.
    bound.values.resize(parameters.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        bound.values[i] = args[i];
    }
    for (const auto& [key, value] : kwargs) {
        const std::string name = py::cast<std::string>(key);
        std::size_t i = 0;
        while (i < parameters.size() && parameters[i].name != name) {
            ++i;
        }
        if (i == parameters.size()) {
            // Throws for a refused or unknown name, so only names of options reach `options`. As
            // this runs inside the keyword loop, a misspelt keyword is reported before the
            // parameter it leaves missing.
            check_keyword_name(shape.name, name, names_of(parameters), shape.refused);
            bound.options[key] = value;
        } else if (bound.values[i]) {
            // The slot was filled from `args`, since a keyword occurs once in `kwargs`.
            throw py::type_error(shape.name + "() got multiple values for argument '" + name + "'");
        } else {
            // `value` is a handle that owns nothing; borrowing takes a reference of its own, which
            // `bound` keeps.
            bound.values[i] = py::reinterpret_borrow<py::object>(value);
        }
    }
    // Runs once both sources are bound; the first gap in parameter order without a default is the
    // one named.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (bound.values[i]) {
            continue;
        }
        if (!parameters[i].default_value) {
            throw py::type_error(shape.name + "() missing required argument '" +
                                 parameters[i].name + "'");
        }
        bound.values[i] = py::int_(*parameters[i].default_value);
    }
    return bound;
}
