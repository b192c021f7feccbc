/*
 * Runs the sonoslice binary through the shell and judges what it left behind. run_program joins
 * quoted words into one command that enters the scratch directory, sends the streams to hidden
 * files there, then reads and deletes those files, so a test that lists the directory finds only
 * what the program made. failed_with takes the returned result and checks status and diagnostic
 * together, giving a message that shows the whole standard error.
 */
#include "program_runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

namespace {

// Within single quotes the shell changes nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. The text it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// Under AddressSanitizer an allocation too large to make is refused with a
// warning of the sanitizer's own before the program sees the refusal.
std::string without_sanitizer_notes(const std::string& err) {
    std::string kept;
    std::size_t start = 0;
    while (start < err.size()) {
        // A last line without a line break ends at the last character. For "ab\ncd" the lines are
        // "ab\n" and then "cd", with end 2 and then 4.
        const std::size_t end = std::min(err.find('\n', start), err.size() - 1);
        const std::string line = err.substr(start, end - start + 1);
        if (!(line.rfind("==", 0) == 0 &&
              line.find("WARNING: AddressSanitizer failed to allocate") != std::string::npos)) {
            kept += line;
        }
        start = end + 1;
    }
    return kept;
}

} // namespace

program_result run_program(const scratch_dir& dir, const std::vector<std::string>& args,
                           const std::string& out_path, const std::string& shell_limits,
                           const std::string& input) {
    // A time limit turns a hang into a failed test instead of a stuck suite.
    std::string command = "cd " + quoted(dir.path.string()) + " && " +
                          (shell_limits.empty() ? "" : shell_limits + " && ") +
                          (input.empty() ? "" : input + " | ") + "timeout 120 " +
                          quoted(SONOSLICE_BINARY);
    for (const auto& arg : args) {
        command += " " + quoted(arg);
    }
    command += " >" + (out_path.empty() ? std::string(".stdout") : quoted(out_path)) + " 2>.stderr";
    const int raw = std::system(command.c_str());
    program_result result;
    // timeout ends with 124 when the time is up, so that status counts as no exit at all.
    result.status = WIFEXITED(raw) && WEXITSTATUS(raw) != 124 ? WEXITSTATUS(raw) : -1;
    // With an out_path there is no .stdout file; removing it below then does nothing and does not
    // throw.
    result.out = out_path.empty() ? read_bytes(dir / ".stdout") : "";
    result.err = without_sanitizer_notes(read_bytes(dir / ".stderr"));
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return result;
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

::testing::AssertionResult failed_with(const program_result& result, int status,
                                       const std::string& part) {
    if (result.status != status) {
        return ::testing::AssertionFailure() << "status " << result.status << ", expected "
                                             << status << "; stderr: " << result.err;
    }
    std::string diagnostic = result.err;
    if (status == 2) {
        if (diagnostic.rfind("usage: ", 0) != 0) {
            return ::testing::AssertionFailure() << "no usage line first: " << result.err;
        }
        // The usage, over as many lines as the width asks; those after the
        // first are indented.
        do {
            diagnostic.erase(0, diagnostic.find('\n') + 1);
        } while (diagnostic.rfind(" ", 0) == 0);
    }
    // One line break in all, and that one last, means exactly one whole line. An empty text fails
    // the first test, so back() is not reached.
    if (diagnostic.rfind("sonoslice: error: ", 0) != 0 || line_count(diagnostic) != 1 ||
        diagnostic.back() != '\n') {
        return ::testing::AssertionFailure() << "not one diagnostic line: " << result.err;
    }
    if (diagnostic.find(part) == std::string::npos) {
        return ::testing::AssertionFailure()
               << "the diagnostic does not contain '" << part << "': " << result.err;
    }
    return ::testing::AssertionSuccess();
}
