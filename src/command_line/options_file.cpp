#include "options_file.hpp"

#include "option_table.hpp"
#include "shown_text.hpp"

#include <algorithm>

namespace {

const char* const blanks = " \t\r\v\f";

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "--name VALUE" as the argument "--name=VALUE", "-x VALUE" as "-xVALUE":
// joined, the value is never read as an option of its own.
std::string argument_of(const std::string& line, const std::string& path, std::size_t number) {
    const std::size_t blank = line.find_first_of(blanks);
    const std::string name = line.substr(0, blank);
    if (name.size() < 2 || name[0] != '-' || name == "--") {
        throw usage_error(options_file_place(path, number) + "'" + shown_text(line) +
                          "' is not an option: each line holds one, as --colormap viridis");
    }
    if (blank == std::string::npos) {
        return name;
    }
    const bool long_name = name[1] == '-';
    if (long_name && name.find('=') != std::string::npos) {
        return line; // its value runs on to the line's end
    }
    const std::string value = trimmed(line.substr(blank));
    return long_name ? name + "=" + value : name + value;
}

} // namespace

std::string options_file_place(const std::string& path, std::size_t line_number) {
    return std::string(options_file_variable) + " file '" + shown_text(path) + "'" +
           (line_number > 0 ? ", line " + std::to_string(line_number) : "") + ": ";
}

options_file options_file_of(const std::string& text, const std::string& path) {
    options_file options{path, {}};
    std::size_t number = 0;
    // Saved as UTF-8 with a byte-order mark, as some editors do: the mark
    // is no part of the first line.
    std::size_t start = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++number;
        const std::string line = trimmed(text.substr(start, end - start));
        if (!line.empty() && line[0] != '#') {
            options.lines.push_back({number, argument_of(line, path, number)});
        }
        start = end + 1;
    }
    return options;
}
