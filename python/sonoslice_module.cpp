// The program's pictures and arrays in Python, without files: the same
// settings, checks, readers and stages, with numpy arrays for PNG and .npy.
#include "axis_values.hpp"
#include "call_arguments.hpp"
#include "call_signature.hpp"
#include "file_window.hpp"
#include "frequency_axis.hpp"
#include "keyword_options.hpp"
#include "lent_buffers.hpp"
#include "machine_limits.hpp"
#include "recording_formats.hpp"
#include "recording_reader.hpp"
#include "run_driver.hpp"
#include "run_messages.hpp"
#include "run_plan.hpp"
#include "signal_check.hpp"
#include "window_producer.hpp"
#include "window_source.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Options for runs that write files: they mean nothing to a call that
// returns arrays.
const std::vector<refused_option> file_run_options = {
    {"batch", "call once per recording"},
    {"index", "overview pages are written beside the program's files"},
    {"shard", "share a list of recordings among calls yourself"},
    {"zero_terminated", "no paths are listed"},
    {"skip_existing", "no files are written"},
    {"out_dir", "no files are written"},
    {"format", "pictures() and picture() give pictures, arrays() and array() arrays"},
    {"metadata", "metadata.json is written beside the program's files"},
    {"legend", "pictures are the spectrogram's own pixels; draw axes with your plotting library"},
    {"long_term", "write() writes a recording's long-term spectrograms; a deployment's are "
                  "the program's (sonoslice --batch --long-term)"},
};

// Besides those: samples in memory are one window, whatever their length.
std::vector<refused_option> samples_options() {
    std::vector<refused_option> refused = file_run_options;
    const char* const one_window = "samples in memory are one window: slice the array";
    for (const char* name : {"start", "end", "number", "jobs"}) {
        refused.push_back({name, one_window});
    }
    return refused;
}

// What the command line says of the kind of window made.
std::vector<std::string> kind_options(window_form kind) {
    return kind == window_form::decibels ? std::vector<std::string>{"--format=npy"}
                                         : std::vector<std::string>{};
}

void warn(const std::string& text) {
    // At the line that called the package's function, above its wrapper.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) {
        throw py::error_already_set(); // warnings turned into errors
    }
}

// OSError, with the system's error number, for a file that cannot be
// opened (FileNotFoundError, PermissionError, IsADirectoryError, ...), or
// else ValueError, for a file that is not a recording the program reads:
// the exception for the program's `message` of why `path` was not pictured.
py::object unopened_error(const std::string& path, const std::string& message) {
    const py::module_ builtins = py::module_::import("builtins");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || ::access(path.c_str(), R_OK) != 0) {
        return builtins.attr("OSError")(errno, message);
    }
    if (S_ISDIR(status.st_mode)) {
        return builtins.attr("OSError")(EISDIR, message);
    }
    return builtins.attr("ValueError")(message);
}

[[noreturn]] void raise_error(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Opens `path`: OSError when the file cannot be opened, ValueError when it
// is not a recording the program reads, each with the program's message.
recording open_file(const std::string& path) {
    std::string message;
    {
        py::gil_scoped_release unlocked;
        try {
            return open_recording(path);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
    }
    raise_error(unopened_error(path, message));
}

run_plan plan_or_refuse(const run_settings& settings, const recording_properties& properties) {
    try {
        return plan_run(settings, properties, this_machine());
    } catch (const std::runtime_error& e) {
        throw py::value_error(e.what());
    }
}

// Bytes as the file system has them, for str, bytes and os.PathLike alike.
// Throws pybind11::value_error for a NUL byte, as Python's own calls do.
std::string path_of(const py::object& path) {
    auto bytes = py::cast<std::string>(py::module_::import("os").attr("fsencode")(path));
    // The system would read the name up to the NUL: another file.
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    return bytes;
}

py::array array_of(made_window&& made) {
    if (made.channels == 0) {
        auto* held = new std::vector<float>(std::move(made.decibels));
        const py::capsule owner(held, [](void* p) { delete static_cast<std::vector<float>*>(p); });
        return py::array_t<float>({made.rows, made.cols}, held->data(), owner);
    }
    auto* held = new std::vector<std::uint8_t>(std::move(made.bytes));
    const py::capsule owner(held,
                            [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    if (made.channels == 1) {
        return py::array_t<std::uint8_t>({made.rows, made.cols}, held->data(), owner);
    }
    return py::array_t<std::uint8_t>({made.rows, made.cols, made.channels}, held->data(), owner);
}

// The iterator pictures() and arrays() return. Its producer lives as long
// as it does, so that a close() on one thread leaves a next() waiting on
// another a producer to return from.
struct window_iterator {
    std::unique_ptr<window_producer> producer;
    pid_t owner = ::getpid();

    window_iterator() = default;
    window_iterator(window_iterator&&) = default;
    window_iterator& operator=(window_iterator&&) = default;
    ~window_iterator() {
        if (producer && ::getpid() != owner) {
            // A forked copy: its threads stayed in the parent, and its locks
            // may have been copied held.
            static_cast<void>(producer.release());
            return;
        }
        close();
    }

    py::tuple next() {
        if (!producer) {
            throw py::stop_iteration();
        }
        if (::getpid() != owner) { // it would wait for threads it does not have
            throw py::value_error("windows iterated in another process than the one that "
                                  "made the iterator: make it where it is used");
        }
        std::optional<made_window> made;
        std::optional<std::string> failure;
        bool stopped = false;
        {
            py::gil_scoped_release unlocked;
            try {
                wait_for_window();
                made = producer->next();
            } catch (const windows_stopped&) {
                stopped = true;
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
        }
        if (stopped) { // by a signal handler's error: the making ends with it
            close();
            throw py::error_already_set();
        }
        if (failure) { // a window that could not be read
            PyErr_SetString(PyExc_OSError, failure->c_str());
            throw py::error_already_set();
        }
        if (!made) {
            close();
            throw py::stop_iteration();
        }
        const std::int64_t start = made->span.cur_start_second;
        const std::int64_t end = made->span.cur_end_second;
        return py::make_tuple(start, end, array_of(std::move(*made)));
    }

    // Waits for the producer's next window, looking for signals meanwhile
    // (the caller has released the interpreter's lock): windows_stopped
    // when a handler raised.
    void wait_for_window() {
        const window_source::check check = signal_check();
        while (!producer->wait_ready(std::chrono::milliseconds(50))) {
            check();
        }
    }

    void close() {
        if (producer && ::getpid() == owner) {
            py::gil_scoped_release unlocked;
            producer->close();
        }
    }
};

// Options of calls on one window of a file, and of counting windows.
std::vector<refused_option> one_file_window_options() {
    std::vector<refused_option> refused = file_run_options;
    refused.push_back({"start", "the window's start is start_second"});
    for (const char* name : {"end", "number"}) {
        refused.push_back({name, "one window is made"});
    }
    refused.push_back({"jobs", "one window is made, on the calling thread"});
    return refused;
}

std::vector<refused_option> counting_options() {
    std::vector<refused_option> refused = file_run_options;
    refused.push_back({"jobs", "no window is made"});
    return refused;
}

// A recording opened and planned for a call on one file, warned of as the
// program warns as it opens a recording.
struct planned_file {
    std::shared_ptr<recording_job> job;
    run_settings settings;
};

planned_file plan_file(const py::object& path_object, const std::vector<std::string>& leading,
                       const py::object& step_seconds, const py::kwargs& options,
                       const std::vector<refused_option>& refused) {
    const std::string path = path_of(path_object);
    planned_file planned;
    planned.settings = settings_of(options, leading,
                                   {path, py::cast<std::string>(py::str(step_seconds))}, refused);
    if (path == "-") {
        throw py::value_error("'-' (standard input) is not read here: give a file's path");
    }
    recording source = open_file(path);
    const run_plan plan = plan_or_refuse(planned.settings, source.properties);
    planned.job = job_of(path, std::move(source), plan);
    for (const std::string& text : opening_warnings(*planned.job, planned.settings)) {
        warn(text);
    }
    return planned;
}

// OSError with a read's `failure`.
[[noreturn]] void raise_read_failure(const std::string& failure) {
    PyErr_SetString(PyExc_OSError, failure.c_str());
    throw py::error_already_set();
}

window_iterator windows(window_form kind, const py::object& path_object,
                        const py::object& step_seconds, const py::kwargs& options) {
    // Every window: the program's default number is its command line's, not
    // an iterator's.
    std::vector<std::string> leading = kind_options(kind);
    leading.push_back("--number=" + std::to_string(std::numeric_limits<std::int64_t>::max()));
    planned_file file = plan_file(path_object, leading, step_seconds, options, file_run_options);
    if (file.job->plan.windows.max_image_num == 0) {
        warn(file.job->plan.nothing_pictured);
    }
    window_iterator iterator;
    iterator.producer = std::make_unique<window_producer>(std::move(file.job), file.settings, kind);
    return iterator;
}

// The window of the file at `path_object` from `start_object` on, made on
// the calling thread: a file's samples read where they lie, a stream's
// decoded from its start.
py::array window_of_file(window_form form, const py::object& path_object,
                         const py::object& start_object, const py::object& step_seconds,
                         const py::kwargs& options) {
    if (!PyIndex_Check(start_object.ptr()) || py::isinstance<py::bool_>(start_object)) {
        throw py::type_error("start_second must be a whole number of seconds, got " +
                             py::cast<std::string>(py::repr(start_object)));
    }
    std::vector<std::string> leading = kind_options(form);
    leading.push_back("--start=" + py::cast<std::string>(py::str(start_object)));
    leading.emplace_back("--number=1");
    planned_file file =
        plan_file(path_object, leading, step_seconds, options, one_file_window_options());
    const run_plan plan = file.job->plan;
    if (plan.windows.max_image_num == 0) {
        throw py::index_error(plan.nothing_pictured);
    }
    std::optional<made_window> made;
    std::string failure;
    bool stopped = false;
    {
        py::gil_scoped_release unlocked;
        const lent_buffers lent;
        try {
            made = first_window(std::move(file.job), file.settings, form, lent.buffers[0],
                                signal_check());
        } catch (const windows_stopped&) {
            stopped = true;
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    if (stopped) {
        throw py::error_already_set();
    }
    if (!failure.empty()) {
        raise_read_failure(failure);
    }
    if (!made) {
        const window span = window_at(plan.windows, 0);
        throw py::index_error("the recording ends before second " +
                              std::to_string(span.cur_end_second) + ": no window from second " +
                              std::to_string(span.cur_start_second));
    }
    return array_of(std::move(*made));
}

// How many windows the file at `path_object` gives, as len() of its
// iterator would say: a stream is decoded to its end to know.
std::int64_t count_windows(const py::object& path_object, const py::object& step_seconds,
                           const py::kwargs& options) {
    std::vector<std::string> leading = {"--number=" +
                                        std::to_string(std::numeric_limits<std::int64_t>::max())};
    planned_file file = plan_file(path_object, leading, step_seconds, options, counting_options());
    if (!file.job->is_stream) {
        return file.job->plan.windows.max_image_num;
    }
    std::string failure;
    std::int64_t count = 0;
    bool stopped = false;
    {
        py::gil_scoped_release unlocked;
        try {
            count = window_num(std::move(file.job), file.settings, signal_check());
        } catch (const windows_stopped&) {
            stopped = true;
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    if (stopped) {
        throw py::error_already_set();
    }
    if (!failure.empty()) {
        raise_read_failure(failure);
    }
    return count;
}

// One row of `samples` (1-D: the row 0) as doubles, read where it lies: a
// strided or sliced view is not made contiguous first.
// The frequency of each row and the time of each column's centre of the
// arrays arrays() gives of the file at `path_object` with `options`, as
// its metadata.json lists them.
py::tuple axes_of(const py::object& path_object, const py::object& step_seconds,
                  const py::kwargs& options) {
    const planned_file file = plan_file(path_object, kind_options(window_form::decibels),
                                        step_seconds, options, counting_options());
    const run_plan& plan = file.job->plan;
    if (plan.windows.max_image_num == 0) { // as arrays() warns: no window, no axes
        warn(plan.nothing_pictured);
    }
    const int rate = plan.recording.sample_rate;
    const auto as_array = [](const std::vector<double>& values) {
        return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
    };
    return py::make_tuple(as_array(row_frequencies(plan.analysis, rate)),
                          as_array(column_seconds(plan.analysis.layout, rate)));
}

template <typename sample_type>
std::vector<double> row_as_doubles(const py::array& samples, py::ssize_t row) {
    const auto typed = py::array_t<sample_type, py::array::forcecast>::ensure(samples);
    std::vector<double> values(static_cast<std::size_t>(typed.shape(typed.ndim() - 1)));
    if (typed.ndim() == 1) {
        const auto view = typed.template unchecked<1>();
        for (py::ssize_t i = 0; i < view.shape(0); ++i) {
            values[static_cast<std::size_t>(i)] = static_cast<double>(view(i));
        }
    } else {
        const auto view = typed.template unchecked<2>();
        for (py::ssize_t i = 0; i < view.shape(1); ++i) {
            values[static_cast<std::size_t>(i)] = static_cast<double>(view(row, i));
        }
    }
    return values;
}

// How samples of `type` are stored. Throws TypeError for any other type.
stored_sample stored_of(const py::dtype& type) {
    const char kind = type.kind();
    const py::ssize_t item_size = type.itemsize();
    if (kind == 'i' && item_size == 2) {
        return stored_sample::pcm_16;
    }
    if (kind == 'i' && item_size == 4) {
        return stored_sample::pcm_32;
    }
    if (kind == 'f' && item_size == 4) {
        return stored_sample::float_32;
    }
    if (kind == 'f' && item_size == 8) {
        return stored_sample::float_64;
    }
    throw py::type_error("samples must be int16, int32, float32 or float64, got " +
                         py::cast<std::string>(py::str(static_cast<const py::handle&>(type))));
}

// Samples given as a 1-D array, or as (channels, samples) as torchaudio.load
// gives them: how many channels, and how they are stored. Throws TypeError
// or ValueError naming what is wrong.
std::pair<int, stored_sample> layout_of(const py::array& samples) {
    const stored_sample stored = stored_of(samples.dtype());
    if (samples.ndim() != 1 && samples.ndim() != 2) {
        throw py::value_error("samples must be a 1-D array or (channels, samples), got " +
                              std::to_string(samples.ndim()) + " dimensions");
    }
    if (samples.size() == 0) {
        throw py::value_error("samples must hold at least one sample");
    }
    // More channels than samples: laid out as (samples, channels), as
    // soundfile.read gives them, which would picture each sample as a
    // channel of a few samples.
    if (samples.ndim() == 2 && samples.shape(0) > samples.shape(1)) {
        throw py::value_error("samples of 2 dimensions must be (channels, samples), got " +
                              std::to_string(samples.shape(0)) + " channels: transpose them");
    }
    return {samples.ndim() == 1 ? 1 : static_cast<int>(samples.shape(0)), stored};
}

// The samples of `channel` as doubles, `stored` as layout_of found them.
std::vector<double> channel_samples(const py::array& samples, stored_sample stored, int channel) {
    switch (stored) {
    case stored_sample::pcm_16:
        return row_as_doubles<std::int16_t>(samples, channel);
    case stored_sample::pcm_32:
        return row_as_doubles<std::int32_t>(samples, channel);
    case stored_sample::float_32:
        return row_as_doubles<float>(samples, channel);
    default:
        return row_as_doubles<double>(samples, channel);
    }
}

// A sample rate given as a whole number of Hz that an int holds.
int sample_rate_of(const py::object& rate_object) {
    if (!PyIndex_Check(rate_object.ptr()) || py::isinstance<py::bool_>(rate_object)) {
        throw py::type_error("sample_rate must be a whole number of Hz, got " +
                             py::cast<std::string>(py::repr(rate_object)));
    }
    const auto rate = py::cast<std::int64_t>(rate_object);
    if (rate < 1 || rate > INT_MAX) {
        throw py::value_error("sample_rate must be between 1 and " + std::to_string(INT_MAX) +
                              ", got " + py::cast<std::string>(py::repr(rate_object)));
    }
    return static_cast<int>(rate);
}

// The window of `values` (samples in memory) made on the calling thread
// without the interpreter's lock, which is taken between batches of its
// segments to run the signal handlers: a KeyboardInterrupt or any error a
// handler raises ends the call then, not when the window is done.
made_window window_of_samples(const std::vector<double>& values, const run_plan& plan,
                              const window_analysis& analysis, int sample_rate, window_form kind) {
    made_window made;
    bool stopped = false;
    {
        py::gil_scoped_release unlocked;
        const lent_buffers lent;
        const window_source::check check = signal_check();
        const sample_source read = [&](std::int64_t offset, std::int64_t count, double* into) {
            check();
            std::copy_n(values.begin() + offset, count, into);
        };
        try {
            made = make_window(read, plan, analysis, sample_rate, kind, lent.buffers[0]);
        } catch (const windows_stopped&) {
            stopped = true;
        }
    }
    if (stopped) {
        throw py::error_already_set();
    }
    return made;
}

py::array one_window(window_form kind, const py::object& given, const py::object& rate_object,
                     const py::kwargs& options) {
    // What the buffer protocol or __array__ offers (a torch tensor, say), as
    // a view of it where its type and layout allow: no copy of its own.
    const py::array samples = py::array::ensure(given);
    if (!samples) {
        PyErr_Clear();
        throw py::type_error("samples must be an array of numbers (numpy's, or what the buffer "
                             "protocol or __array__ gives), got " +
                             py::cast<std::string>(given.get_type().attr("__name__")));
    }
    const auto [channel_num, stored] = layout_of(samples);
    const std::int64_t rate = sample_rate_of(rate_object);
    const std::int64_t frame_num = samples.shape(samples.ndim() - 1);
    const std::int64_t seconds = std::max<std::int64_t>(1, frame_num / rate);
    const run_settings settings = settings_of(
        options, kind_options(kind), {"samples", std::to_string(seconds)}, samples_options());
    // The plan of a recording of whole seconds near the samples' length
    // checks and fits every setting as a file's run does; the analysis is
    // then that of the samples' own length.
    recording_properties properties;
    properties.sample_rate = static_cast<int>(rate);
    properties.channel_num = channel_num;
    properties.frame_num = seconds * rate;
    properties.full_scale = full_scale_of(stored);
    const run_plan plan = plan_or_refuse(settings, properties);
    const std::vector<double> values = channel_samples(samples, stored, plan.channel);
    window_analysis analysis;
    try {
        analysis = plan_analysis(settings, frame_num, properties.sample_rate);
    } catch (const std::runtime_error& e) {
        throw py::value_error(e.what());
    }
    const std::string empty = empty_bands_warning(
        analysis, seconds, rate, settings.min_frequency.value_or(0.0), settings.like);
    if (!empty.empty()) {
        warn(empty);
    }
    return array_of(window_of_samples(values, plan, analysis, properties.sample_rate, kind));
}

// Options of a run of many recordings: write() pictures one.
const std::vector<refused_option> batch_options = {
    {"batch", "call write() once per recording (dask.bag's map, say)"},
    {"shard", "share a list of recordings among calls yourself"},
    {"zero_terminated", "the written paths are returned, not listed"},
};

// `error` raised with `written`, the paths of the files written before it.
[[noreturn]] void raise_after(const py::object& error, const py::list& written) {
    error.attr("written") = written;
    raise_error(error);
}

// Warns of each warning among the program's `diagnostics` lines; gives
// the others' messages, joined.
std::string warn_of(const std::string& diagnostics) {
    const std::string warning = "sonoslice: warning: ";
    const std::string error = "sonoslice: error: ";
    std::istringstream lines(diagnostics);
    std::string errors;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(warning, 0) == 0) {
            warn(line.substr(warning.size()));
        } else {
            errors += (errors.empty() ? "" : "; ") +
                      (line.rfind(error, 0) == 0 ? line.substr(error.size()) : line);
        }
    }
    return errors;
}

// What the program writes for one recording, by the program's own run in
// this process: the same files, warnings and failures. The recording is
// opened and planned first, so that a call refused for its input leaves
// nothing behind.
py::list write_files(const py::object& path_object, const py::object& step_seconds,
                     const py::object& out_dir, const py::kwargs& options) {
    const std::string path = path_of(path_object);
    run_settings settings = settings_of(
        options, {}, {path, py::cast<std::string>(py::str(step_seconds)), path_of(out_dir)},
        batch_options);
    if (path == "-") {
        throw py::value_error("'-' (standard input) is not read here: give a file's path");
    }
    plan_or_refuse(settings, open_file(path).properties);
    settings.zero_terminated = true; // a folder's name may hold a line break
    std::ostringstream listed;
    std::ostringstream diagnostics;
    std::istringstream no_list;
    run_outcome outcome;
    std::string failure;
    bool stopped = false;
    {
        py::gil_scoped_release unlocked;
        const lent_buffers lent;
        try {
            outcome = run_windows(settings, this_machine(), listed, diagnostics, no_list,
                                  {lent.buffers, signal_check()});
        } catch (const windows_stopped&) {
            stopped = true; // once the windows in flight are written
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    if (stopped) {
        throw py::error_already_set();
    }
    const py::object decoded = py::module_::import("os").attr("fsdecode");
    py::list written;
    std::istringstream paths(listed.str());
    for (std::string line; std::getline(paths, line, '\0');) {
        written.append(decoded(py::bytes(line)));
    }
    const std::string errors = warn_of(diagnostics.str());
    const py::object os_error = py::module_::import("builtins").attr("OSError");
    if (!failure.empty()) {
        raise_after(os_error(failure), written);
    }
    if (outcome.failed_write_num > 0) {
        raise_after(os_error(std::to_string(outcome.failed_write_num) +
                             " of the files not written (" + errors + "); " +
                             std::to_string(py::len(written)) + " written, in .written"),
                    written);
    }
    return written;
}

// Defines `shape`'s call, with its signature and keywords in its docstring
// before `summary`, as `body(values, options)`: the arguments bound to its
// parameters, and its keywords left.
template <typename body_type>
void define(py::module_& module, const call_shape& shape, const std::string& summary,
            body_type body) {
    const std::string doc =
        documented_signature(shape.name, shape.parameters, shape.refused, summary);
    module.def(
        shape.name.c_str(),
        [shape, body](const py::args& args, const py::kwargs& kwargs) {
            const bound_call bound = bind_call(shape, args, kwargs);
            return body(bound.values, bound.options);
        },
        doc.c_str());
}

using arguments = std::vector<py::object>;

// The calls that give windows.
void add_window_calls(py::module_& module) {
    define(module, {"pictures", {"path", "step_seconds=3"}, file_run_options},
           "Pictures of a recording's windows: (start_second, end_second, uint8 array of shape "
           "(size, size, 3) in RGB order, or (size, size) with colormap='gray'), the pixels the "
           "program writes to PNG.",
           [](const arguments& given, const py::kwargs& options) {
               return windows(window_form::pixels, given[0], given[1], options);
           });
    define(module, {"arrays", {"path", "step_seconds=3"}, file_run_options},
           "Arrays of a recording's windows: (start_second, end_second, float32 array of shape "
           "(rows, segments)), the decibels the program writes with --format npy.",
           [](const arguments& given, const py::kwargs& options) {
               return windows(window_form::decibels, given[0], given[1], options);
           });
    define(module, {"picture", {"samples", "sample_rate"}, samples_options()},
           "The picture of one window of samples in memory (1-D int16, int32, float32 or "
           "float64, on the scale the program reads that encoding in).",
           [](const arguments& given, const py::kwargs& options) {
               return one_window(window_form::pixels, given[0], given[1], options);
           });
    define(module, {"array", {"samples", "sample_rate"}, samples_options()},
           "The array of decibels of one window of samples in memory.",
           [](const arguments& given, const py::kwargs& options) {
               return one_window(window_form::decibels, given[0], given[1], options);
           });
}

// The calls on one file that take no iterator: a window, a count, files.
void add_file_calls(py::module_& module) {
    const std::vector<std::string> at = {"path", "start_second", "step_seconds=3"};
    define(module, {"picture_at", at, one_file_window_options()},
           "The picture of one window of a recording, from start_second on: the pixels of the "
           "PNG file the program writes for it, as pictures() gives them, made at once on the "
           "calling thread (a dataset's __getitem__, say). MP3, Ogg Vorbis and Opus are decoded "
           "from their start up to the window. IndexError when the recording holds no such "
           "window.",
           [](const arguments& given, const py::kwargs& options) {
               return window_of_file(window_form::pixels, given[0], given[1], given[2], options);
           });
    define(module, {"array_at", at, one_file_window_options()},
           "The array of decibels of one window of a recording, from start_second on, as "
           "arrays() gives it; made as picture_at() makes a picture.",
           [](const arguments& given, const py::kwargs& options) {
               return window_of_file(window_form::decibels, given[0], given[1], given[2], options);
           });
    define(module, {"count", {"path", "step_seconds=3"}, counting_options()},
           "How many windows pictures() and arrays() give of a recording with these options, "
           "without making any: of MP3, Ogg Vorbis and Opus, once decoded to their end.",
           [](const arguments& given, const py::kwargs& options) {
               return count_windows(given[0], given[1], options);
           });
    define(module, {"axes", {"path", "step_seconds=3"}, counting_options()},
           "What the rows and columns of the arrays arrays() and array_at() give of a recording "
           "with these options stand for: (row_hertz, column_seconds), float64 arrays of the "
           "frequency of each row from row 0 (the lowest) and the time of each column's centre "
           "in seconds from its window's start, as metadata.json lists them. Pictures stretch "
           "these rows and columns to their size.",
           [](const arguments& given, const py::kwargs& options) {
               return axes_of(given[0], given[1], options);
           });
    define(module, {"write", {"path", "step_seconds", "out_dir"}, batch_options},
           "Writes into out_dir what the program writes for the recording at path with these "
           "options, the program's defaults included (at most 200 windows unless number is "
           "given), and returns the written files' paths in window order. A recording that "
           "cannot be read or pictured raises OSError or ValueError before anything is "
           "written; a file that cannot be written, or a read that fails midway, raises "
           "OSError, whose .written lists the files written, none of them half-written.",
           [](const arguments& given, const py::kwargs& options) {
               return write_files(given[0], given[1], given[2], options);
           });
}

} // namespace

// The compiled part of the `sonoslice` package, whose __init__ gives its
// names and whose stub their types.
PYBIND11_MODULE(_sonoslice, module) {
    // Each function's signature is the first lines of its docstring.
    py::options options;
    options.disable_function_signatures();
    module.doc() = "Spectrogram pictures and arrays of recordings, as the sonoslice program "
                   "makes them, as numpy arrays.";
    module.attr("__version__") = SONOSLICE_VERSION;

    py::class_<window_iterator>(module, "Windows",
                                "Windows of one recording in order, as (start_second, "
                                "end_second, array); made ahead by the program's workers.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &window_iterator::next)
        .def("__len__",
             [](const window_iterator& self) {
                 // Compressed audio's length is what decodes: known at its end.
                 if (self.producer && self.producer->plan.windows.recording_window_num < 0) {
                     throw py::type_error("the number of windows of compressed audio is known "
                                          "only once it is decoded");
                 }
                 return self.producer ? self.producer->plan.windows.max_image_num : 0;
             })
        .def("close", &window_iterator::close,
             "Stops making windows and frees what they hold; the iteration ends.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](window_iterator& self, const py::args&) { self.close(); });

    add_window_calls(module);
    add_file_calls(module);
}
