#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One's own defaults, kept in a file that an environment variable names:
// its options come before the command line's, so that the command line's
// override them as any later option does.
constexpr const char* options_file_variable = "SONOSLICE_OPTIONS";

// One option of an options file, as an argument of the command line.
struct option_line {
    std::size_t number = 0; // the line's, from 1
    std::string argument;   // "--name", "--name=VALUE", "-x" or "-xVALUE"
};

// An options file's options, in the order of its lines.
struct options_file {
    std::string path;
    std::vector<option_line> lines;
};

// The options of `text`, the file at `path`, one a line: a switch, or an
// option and its value after a blank or an equals sign (the rest of the
// line, so a value may begin with a minus sign or hold blanks), after a
// UTF-8 byte-order mark if the text starts with one. Blank lines
// and lines whose first other character is '#' are skipped; blanks around a
// line and a carriage return before its line break are not part of it.
// Throws usage_error naming the file and the line for a line that is no
// option.
options_file options_file_of(const std::string& text, const std::string& path);

// "VARIABLE file 'PATH', line N: " (no line for 0), the opening of a
// message about the options file at `path`.
std::string options_file_place(const std::string& path, std::size_t line_number = 0);
