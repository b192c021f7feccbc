#include "program_runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

namespace {

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

} // namespace

program_result run_program(const scratch_dir& dir, const std::vector<std::string>& args) {
    // A time limit turns a hang into a failed test instead of a stuck suite.
    std::string command =
        "cd " + quoted(dir.path.string()) + " && timeout 120 " + quoted(SONOSLICE_BINARY);
    for (const auto& arg : args) {
        command += " " + quoted(arg);
    }
    command += " >.stdout 2>.stderr";
    const int raw = std::system(command.c_str());
    program_result result;
    result.status = WIFEXITED(raw) && WEXITSTATUS(raw) != 124 ? WEXITSTATUS(raw) : -1;
    result.out = read_bytes(dir / ".stdout");
    result.err = read_bytes(dir / ".stderr");
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return result;
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}
