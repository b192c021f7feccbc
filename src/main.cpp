#include "command_line.hpp"
#include "diagnostic.hpp"
#include "ignored_options.hpp"
#include "machine_limits.hpp"
#include "options_file.hpp"
#include "run_driver.hpp"
#include "terminal_width.hpp"
#include "text_file.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// The options of the file SONOSLICE_OPTIONS names, none where it is unset
// or empty. Throws usage_error.
options_file options_from_environment() {
    const char* path = std::getenv(options_file_variable);
    if (path == nullptr || *path == '\0') {
        return {};
    }
    try {
        return options_file_of(text_file(path), path);
    } catch (const std::system_error& e) {
        throw usage_error(options_file_place(path) + "cannot be read: " + e.code().message());
    }
}

// The command line with the options file's before it. --help and
// --version are answered from the command line alone, so that a file that
// cannot be read or is refused does not hide them. Throws usage_error.
command_line parsed_command_line(const std::vector<std::string>& args) {
    try {
        command_line alone = parse_command_line(args);
        if (alone.help_requested || alone.version_requested) {
            return alone;
        }
    } catch (const usage_error&) {
        // What the file's options give may be what the command line lacks.
    }
    return parse_command_line(args, options_from_environment());
}

} // namespace

int main(int argc, char** argv) {
    // As the usual argument parsers do: the name, not the path, it was run by.
    const std::string invoked = argc > 0 && argv[0][0] != '\0' ? argv[0] : "sonoslice";
    const std::string program_name = invoked.substr(invoked.rfind('/') + 1);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        const command_line parsed = parsed_command_line(args);
        if (parsed.help_requested || parsed.version_requested) {
            // The environment is read for the help's layout alone, as users
            // of other console programs expect.
            std::cout << (parsed.help_requested
                              ? help_text(program_name,
                                          terminal_width(std::getenv("COLUMNS"), STDOUT_FILENO))
                              : version_text())
                      << std::flush;
            if (!std::cout) {
                throw std::runtime_error("cannot write to standard output");
            }
            return 0;
        }
        const std::string ignored = ignored_options_warning(parsed);
        if (!ignored.empty()) {
            std::cerr << diagnostic_line(ignored, "warning");
        }
        const run_outcome outcome =
            run_windows(parsed.settings, this_machine(), std::cout, std::cerr, std::cin);
        return outcome.failed_write_num + outcome.failed_recording_num +
                           outcome.damaged_recording_num >
                       0
                   ? 1
                   : 0;
    } catch (const usage_error& e) {
        std::cerr << usage_text(program_name, terminal_width(std::getenv("COLUMNS"), STDERR_FILENO))
                  << diagnostic_line(e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        std::cerr << diagnostic_line("not enough memory");
        return 1;
    } catch (const std::exception& e) {
        std::cerr << diagnostic_line(e.what());
        return 1;
    }
}
