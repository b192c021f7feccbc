// A signature in the docstring is what lets help(), editors and stub
// checkers see every keyword of a call that takes them as **kwargs, so that
// an unknown one can be answered with the program's own advice.
#include "call_signature.hpp"

#include "option_table.hpp"

#include <algorithm>

namespace {

struct keyword_help {
    std::string name;
    std::string help;
};

std::vector<keyword_help> keywords(const std::vector<refused_option>& refused) {
    std::vector<keyword_help> found;
    const auto add = [&](const auto& table) {
        for (const auto& option : table) {
            std::string name = option.long_name;
            std::replace(name.begin(), name.end(), '-', '_');
            const bool is_refused =
                std::any_of(refused.begin(), refused.end(),
                            [&](const refused_option& given) { return name == given.name; });
            if (!is_refused) {
                // The help's line breaks are the terminal's layout, not its sense.
                std::string help = option.help;
                std::replace(help.begin(), help.end(), '\n', ' ');
                found.push_back({name, help});
            }
        }
    };
    add(value_options());
    add(text_options());
    add(flag_options());
    return found;
}

} // namespace

std::string documented_signature(const std::string& name,
                                 const std::vector<std::string>& positionals,
                                 const std::vector<refused_option>& refused,
                                 const std::string& summary) {
    const std::vector<keyword_help> taken = keywords(refused);
    std::string text = name + "(";
    for (const std::string& positional : positionals) {
        text += positional + ", ";
    }
    text += "*";
    for (const keyword_help& keyword : taken) {
        text += ", " + keyword.name + "=None";
    }
    // CPython's marker of a signature line, which help() shows as the
    // signature and not as text.
    text += ")\n--\n\n" + summary +
            "\n\nKeywords: the program's options of the same long names, "
            "None (or False) leaving its default:\n";
    for (const keyword_help& keyword : taken) {
        text += "    " + keyword.name + ": " + keyword.help + "\n";
    }
    return text;
}
