/*
 * Builds the usage line, the version line and the full help as strings and returns them without
 * printing. The options come from three tables: those that take a value, those that take text and
 * the plain flags. usage_line and help_text walk the tables in the same order, with the text
 * options split around the flags by their after_switches mark, and help_text opens with what
 * usage_line returns.
 */
#include "command_line.hpp"
#include "option_table.hpp"

#include <cctype>

namespace {

std::string placeholder_of(const value_option& option) {
    std::string placeholder = option.long_name;
    for (auto& c : placeholder) {
        // toupper is undefined for a negative char, so the byte goes through unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return placeholder;
}

} // namespace

std::string usage_line(const std::string& program_name) {
    std::string line = "usage: " + program_name + " [-h] [--version]";
    for (const auto& option : value_options()) {
        const std::string placeholder = placeholder_of(option);
        // One form is shown per option, the short one if it has any: -x with the long name abc
        // gives " [-x ABC]", without the -x " [--abc ABC]". Each sum starts from a std::string, as
        // adding a char to a literal would move the pointer instead.
        line += option.short_name != '\0'
                    ? std::string(" [-") + option.short_name + " " + placeholder + "]"
                    : std::string(" [--") + option.long_name + " " + placeholder + "]";
    }
    const auto text_usage = [&line](bool after_switches) {
        for (const auto& option : text_options()) {
            if (option.after_switches == after_switches) {
                line += std::string(" [--") + option.long_name + " " + option.placeholder + "]";
            }
        }
    };
    text_usage(false);
    for (const auto& option : flag_options()) {
        line += option.short_name != '\0' ? std::string(" [-") + option.short_name + "]"
                                          : std::string(" [--") + option.long_name + "]";
    }
    text_usage(true);
    return line + " wav_filename [step_seconds] [out_dir]";
}

std::string version_text() {
    return std::string("sonoslice ") + SONOSLICE_VERSION + "\n";
}

std::string help_text(const std::string& program_name) {
    const auto row = [](const std::string& names, const std::string& help) {
        // Names of up to 27 characters fit with their indent of 2 and at least one space before
        // the help. From 28 on the help follows after two spaces, or starts on the next line if it
        // has several lines.
        const std::size_t column = 30;
        std::string line = "  " + names;
        if (line.size() < column) {
            line += std::string(column - line.size(), ' ');
        } else if (help.find('\n') != std::string::npos) { // a help of its own lines below
            line += "\n" + std::string(column, ' ');
        } else {
            line += "  ";
        }
        // Each further line of the help starts in the same column.
        for (const char c : help) {
            line += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        }
        return line + "\n";
    };
    std::string text = usage_line(program_name) + "\n\n";
    text += "create spectrogram images from a WAV file\n\n";
    text += "positional arguments:\n";
    text += row("wav_filename", "WAV filename");
    text += row("step_seconds", "number of seconds per image");
    text += row("out_dir", "directory name for output images");
    text += "\noptions:\n";
    text += row("-h, --help", "show this help message and exit");
    text += row("--version", "show program's version number and exit");
    for (const auto& option : value_options()) {
        const std::string placeholder = placeholder_of(option);
        std::string names = "--" + std::string(option.long_name) + " " + placeholder;
        // The short form goes in front with its own placeholder, as in "-x ABC, --abc ABC".
        if (option.short_name != '\0') {
            names = std::string("-") + option.short_name + " " + placeholder + ", " + names;
        }
        text += row(names, option.help);
    }
    const auto text_rows = [&](bool after_switches) {
        for (const auto& option : text_options()) {
            if (option.after_switches == after_switches) {
                text += row(std::string("--") + option.long_name + " " + option.placeholder,
                            option.help);
            }
        }
    };
    text_rows(false);
    for (const auto& option : flag_options()) {
        const std::string long_name = std::string("--") + option.long_name;
        text +=
            row(option.short_name != '\0' ? std::string("-") + option.short_name + ", " + long_name
                                          : long_name,
                option.help);
    }
    text_rows(true);
    return text;
}
