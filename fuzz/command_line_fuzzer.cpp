// Arbitrary argument lists (arguments separated by NUL bytes) through the
// command-line parser: it answers help, refuses with a usage error, or fills
// every field, and never does anything else.

#include "argument_list.hpp"
#include "command_line.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = argument_list(data, size);
    try {
        const command_line parsed = parse_command_line(args);
        const run_settings& s = parsed.settings;
        if (!parsed.help_requested && (args.empty() || s.jobs < 0)) {
            __builtin_trap(); // accepted without a recording, or with negative jobs
        }
        // The segments' layout and taper take these as given.
        const std::int64_t segment = s.segment.value_or(default_segment);
        if (!parsed.help_requested &&
            ((s.hop && (*s.hop < 1 || *s.hop > segment)) ||
             (s.hop && s.overlap && *s.hop != segment - *s.overlap) ||
             !(s.estimator.taper.parameter >= 0.0 && s.estimator.taper.parameter <= 700.0))) {
            __builtin_trap();
        }
    } catch (const usage_error& e) {
        if (std::string(e.what()).empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
