#include "command_line.hpp"
#include "option_table.hpp"
#include "text_words.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

// The layout is that of the usual argument parsers, so that the help looks
// as users of other console programs expect: two columns short of the
// terminal, usage parts moved whole to lines indented under the first part
// after the program's name, and each option's help refilled beside its names
// or, when the names are too long for that column, on the lines below them.

namespace {

// Help texts start no further right than this, so that they keep room on a
// narrow terminal.
constexpr std::int64_t widest_help_column = 30;
// Neither a help text nor the description is filled narrower than this.
constexpr std::int64_t narrowest_text = 11;

std::string placeholder_of(const value_option& option) {
    std::string placeholder = option.long_name;
    for (auto& c : placeholder) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return placeholder;
}

std::vector<std::string> words_of(const std::string& text) {
    return words_between(text, " \t\n\v\f\r");
}

// Joins `parts` with single blanks into lines of at most `width` columns,
// the first line after `first_taken` columns the caller fills, the others
// after `indent`, which they begin with; a part wider than a line stands on
// a line alone.
std::vector<std::string> filled(const std::vector<std::string>& parts, std::int64_t width,
                                const std::string& indent = "", std::int64_t first_taken = 0) {
    std::vector<std::string> lines;
    std::string line;
    bool line_started = false;
    std::int64_t taken = first_taken;
    for (const auto& part : parts) {
        const auto part_width = static_cast<std::int64_t>(part.size());
        if (line_started && taken + 1 + part_width > width) {
            lines.push_back(line);
            line = indent;
            line_started = false;
            taken = static_cast<std::int64_t>(indent.size());
        }
        line += (line_started ? " " : "") + part;
        taken += (line_started ? 1 : 0) + part_width;
        line_started = true;
    }
    if (line_started) {
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Argparse's own width: two columns short of the terminal, for a margin.
std::int64_t text_width(std::size_t width) {
    return static_cast<std::int64_t>(width) - 2;
}

std::string filled_paragraph(const std::string& text, std::size_t width) {
    return joined(filled(words_of(text), std::max(text_width(width), narrowest_text)));
}

// The options' parts of the usage, in the help's order.
std::vector<std::string> option_usage_parts() {
    std::vector<std::string> parts = {"[-h]", "[--version]"};
    for (const auto& option : value_options()) {
        const std::string placeholder = placeholder_of(option);
        parts.push_back(option.short_name != '\0'
                            ? std::string("[-") + option.short_name + " " + placeholder + "]"
                            : std::string("[--") + option.long_name + " " + placeholder + "]");
    }
    const auto text_usage = [&parts](bool after_switches) {
        for (const auto& option : text_options()) {
            if (option.after_switches == after_switches) {
                parts.push_back(std::string("[--") + option.long_name + " " + option.placeholder +
                                "]");
            }
        }
    };
    text_usage(false);
    for (const auto& option : flag_options()) {
        parts.push_back(option.short_name != '\0' ? std::string("[-") + option.short_name + "]"
                                                  : std::string("[--") + option.long_name + "]");
    }
    text_usage(true);
    return parts;
}

const std::vector<std::string> positional_usage_parts = {"wav_filename", "[step_seconds]",
                                                         "[out_dir]"};

struct help_row {
    std::string names;
    std::string help;
};

std::vector<help_row> positional_rows() {
    return {{"wav_filename", "WAV filename"},
            {"step_seconds", "number of seconds per image"},
            {"out_dir", "directory name for output images"}};
}

std::vector<help_row> option_rows() {
    std::vector<help_row> rows = {{"-h, --help", "show this help message and exit"},
                                  {"--version", "show program's version number and exit"}};
    for (const auto& option : value_options()) {
        const std::string placeholder = placeholder_of(option);
        std::string names = "--" + std::string(option.long_name) + " " + placeholder;
        if (option.short_name != '\0') {
            names = std::string("-") + option.short_name + " " + placeholder + ", " + names;
        }
        rows.push_back({names, option.help});
    }
    const auto text_rows = [&rows](bool after_switches) {
        for (const auto& option : text_options()) {
            if (option.after_switches == after_switches) {
                rows.push_back(
                    {std::string("--") + option.long_name + " " + option.placeholder, option.help});
            }
        }
    };
    text_rows(false);
    for (const auto& option : flag_options()) {
        const std::string long_name = std::string("--") + option.long_name;
        rows.push_back({option.short_name != '\0'
                            ? std::string("-") + option.short_name + ", " + long_name
                            : long_name,
                        option.help});
    }
    text_rows(true);
    return rows;
}

const char* const description = "create spectrogram images from a WAV file";

const char* const epilog[] = {
    "wav_filename is a WAV, FLAC, AIFF, Wave64, CAF, MP3, Ogg Vorbis or Opus recording, - for "
    "standard input, or with --batch a list of recordings, one per line.",
    "Environment: SONOSLICE_OPTIONS names a file of options given before these, one a line "
    "(blank lines and lines beginning with # are skipped); --no-SWITCH turns off a switch it "
    "gave, as --no-index, and --like none undoes its --like.",
    "The manual: man sonoslice (from the source tree: man -l doc/sonoslice.1).",
};

} // namespace

std::string usage_text(const std::string& program_name, std::size_t width) {
    const std::string prefix = "usage: ";
    const std::vector<std::string> options = option_usage_parts();
    std::vector<std::string> all = options;
    all.insert(all.end(), positional_usage_parts.begin(), positional_usage_parts.end());
    std::string one_line = prefix + program_name;
    for (const auto& part : all) {
        one_line += " " + part;
    }
    const std::int64_t line_width = text_width(width);
    if (static_cast<std::int64_t>(one_line.size()) <= line_width) {
        return one_line + "\n";
    }
    // The options and the positionals each start a line of their own.
    const auto name_width = static_cast<std::int64_t>(prefix.size() + program_name.size());
    std::vector<std::string> lines;
    const auto add_lines = [&lines, line_width](const std::vector<std::string>& parts,
                                                const std::string& first,
                                                const std::string& indent) {
        std::vector<std::string> added =
            filled(parts, line_width, indent, static_cast<std::int64_t>(first.size()));
        added.front() = first + added.front();
        lines.insert(lines.end(), added.begin(), added.end());
    };
    if (4 * name_width <= 3 * line_width) { // a short name: the parts go beside it
        const std::string indent(static_cast<std::size_t>(name_width) + 1, ' ');
        std::vector<std::string> first = {program_name};
        first.insert(first.end(), options.begin(), options.end());
        add_lines(first, prefix, indent);
        add_lines(positional_usage_parts, indent, indent);
    } else { // a long one stands alone, the parts below it, on one line if they fit
        const std::string indent(prefix.size(), ' ');
        lines = {prefix + program_name};
        add_lines(all, indent, indent);
        if (lines.size() > 2) {
            lines = {prefix + program_name};
            add_lines(options, indent, indent);
            add_lines(positional_usage_parts, indent, indent);
        }
    }
    return joined(lines);
}

std::string version_text() {
    return std::string("sonoslice ") + SONOSLICE_VERSION + "\n";
}

std::string help_text(const std::string& program_name, std::size_t width) {
    const std::vector<help_row> positionals = positional_rows();
    const std::vector<help_row> options = option_rows();
    const std::int64_t line_width = text_width(width);
    constexpr std::int64_t indent = 2;
    std::int64_t longest_names = 0;
    for (const auto* rows : {&positionals, &options}) {
        for (const auto& row : *rows) {
            longest_names = std::max(longest_names, static_cast<std::int64_t>(row.names.size()));
        }
    }
    // The help column: just right of the longest names, but no further than
    // leaves a help text room on a narrow terminal.
    const std::int64_t help_column =
        std::min(longest_names + indent + 2,
                 std::min(widest_help_column, std::max(line_width - 20, 2 * indent)));
    const std::int64_t help_width = std::max(line_width - help_column, narrowest_text);
    const std::string help_indent(static_cast<std::size_t>(help_column), ' ');
    const auto section = [&](const std::string& heading, const std::vector<help_row>& rows) {
        std::string text = heading + ":\n";
        for (const auto& row : rows) {
            std::string first = std::string(indent, ' ') + row.names;
            if (static_cast<std::int64_t>(row.names.size()) <= help_column - indent - 2) {
                first.resize(static_cast<std::size_t>(help_column), ' ');
            } else { // names too long for the column: the help starts below them
                text += first + "\n";
                first = help_indent;
            }
            const std::vector<std::string> help_lines = filled(words_of(row.help), help_width);
            for (std::size_t i = 0; i < help_lines.size(); ++i) {
                text += (i == 0 ? first : help_indent) + help_lines[i] + "\n";
            }
        }
        return text;
    };
    std::string text = usage_text(program_name, width) + "\n";
    text += filled_paragraph(description, width) + "\n";
    text += section("positional arguments", positionals) + "\n";
    text += section("options", options) + "\n";
    for (const char* paragraph : epilog) {
        text += filled_paragraph(paragraph, width);
    }
    return text;
}
