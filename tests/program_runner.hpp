#pragma once

#include "wav_fixture.hpp"

#include <string>
#include <vector>

// The program as users run it, in `dir`, with what it printed on each stream.
struct program_result {
    int status = -1; // -1: killed or timed out
    std::string out;
    std::string err;
};

program_result run_program(const scratch_dir& dir, const std::vector<std::string>& args);

std::size_t line_count(const std::string& text);
