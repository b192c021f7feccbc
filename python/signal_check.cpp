#include "signal_check.hpp"

#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>

namespace py = pybind11;

namespace {

// As numpy's long loops look: taking the interpreter's lock this seldom
// costs nothing beside the spectra.
constexpr std::chrono::milliseconds signal_interval{50};

} // namespace

window_source::check signal_check() {
    auto looked =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [looked] {
        const auto now = std::chrono::steady_clock::now();
        if (now - *looked < signal_interval) {
            return;
        }
        {
            const py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                throw windows_stopped();
            }
        }
        *looked = std::chrono::steady_clock::now();
    };
}
