#pragma once

#include "keyword_options.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

// A call of the module: its name, its parameters before the keywords (each
// as Python writes it: "path", "step_seconds=3", a default being a whole
// number), and the program's options it refuses, each with why.
struct call_shape {
    std::string name;
    std::vector<std::string> parameters;
    std::vector<refused_option> refused;
};

// A call's arguments bound to its shape's parameters, as Python binds a
// function's.
struct bound_call {
    std::vector<pybind11::object> values; // one per parameter, defaults filled in
    pybind11::kwargs options;             // the keywords left: the program's options
};

// `args` and `kwargs` bound to `shape`. Throws TypeError worded as Python's
// for more positional arguments than parameters, a parameter given twice or
// one missing; before a missing one is named, a keyword that names neither a
// parameter nor an option, with the program's advice of the names close to
// it ("did you mean 'sample_rate'?"). Whether an option applies and its
// value are settings_of's to check.
bound_call bind_call(const call_shape& shape, const pybind11::args& args,
                     const pybind11::kwargs& kwargs);
