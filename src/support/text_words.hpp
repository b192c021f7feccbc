#pragma once

#include <cstring>
#include <string>
#include <vector>

// The words of `text` between runs of the characters in `separators`,
// none empty: "a  b\nc" split on " \n" gives a, b and c.
inline std::vector<std::string> words_between(const std::string& text, const char* separators) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::strchr(separators, c) == nullptr) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}
