#pragma once

#include "wav_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The program as users run it, in `dir`, with what it printed on each stream.
struct program_result {
    int status = -1; // -1: killed or timed out
    std::string out;
    std::string err;
};

// Standard output goes to `out_path` instead of being captured when given
// (say /dev/full); `out` is then empty. `shell_limits` runs in the shell
// before the program (say "ulimit -v 300000").
// `input` is a shell command whose output is piped to the program's
// standard input.
program_result run_program(const scratch_dir& dir, const std::vector<std::string>& args,
                           const std::string& out_path = "", const std::string& shell_limits = "",
                           const std::string& input = "");

std::size_t line_count(const std::string& text);

// Passes when the run ended with `status` and its standard error holds
// exactly one diagnostic, "sonoslice: error: ..." on one line containing
// `part`, after the usage (one line or more) when the status is 2.
::testing::AssertionResult failed_with(const program_result& result, int status,
                                       const std::string& part);
