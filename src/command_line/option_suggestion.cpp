#include "option_suggestion.hpp"
#include "text_words.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

namespace {

// More would be a list to read, not a hint.
constexpr std::size_t max_suggestions = 3;

// Case and '_' for '-' are the commonest slips, and cost nothing.
std::string normalised(const std::string& name) {
    std::string result = name;
    for (auto& c : result) {
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// Insertions, deletions, substitutions and swaps of neighbours that turn
// `a` into `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::vector<std::string> words_of(const std::string& name) {
    return words_between(name, "-");
}

// Equal, or one a start of the other long enough to mean something (freq,
// frequency; not f).
bool words_match(const std::string& a, const std::string& b) {
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    return shorter == longer ||
           (shorter.size() >= 3 && longer.compare(0, shorter.size(), shorter) == 0);
}

// Every word of `some` matches a word of `others`.
bool words_within(const std::vector<std::string>& some, const std::vector<std::string>& others) {
    return !some.empty() && std::all_of(some.begin(), some.end(), [&others](const auto& word) {
        return std::any_of(others.begin(), others.end(),
                           [&word](const auto& other) { return words_match(word, other); });
    });
}

std::size_t shared_start(const std::string& a, const std::string& b) {
    const auto stop = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first;
    return static_cast<std::size_t>(stop - a.begin());
}

} // namespace

std::vector<std::string> closest_options(const std::string& given,
                                         const std::vector<std::string>& long_names) {
    const std::string typed = normalised(given);
    const std::vector<std::string> typed_words = words_of(typed);
    std::vector<std::pair<std::size_t, std::string>> close; // edits away, name
    for (const auto& name : long_names) {
        const std::size_t distance = edit_distance(typed, name);
        const std::vector<std::string> name_words = words_of(name);
        // About one slip in five letters, and one in any name.
        const bool few_edits = distance <= 1 + name.size() / 5;
        const bool same_words =
            words_within(name_words, typed_words) || words_within(typed_words, name_words);
        const std::size_t start = shared_start(typed, name);
        const bool same_start = start >= 4 && 2 * start >= typed.size();
        if (few_edits || same_words || same_start) {
            close.emplace_back(distance, name);
        }
    }
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < close.size() && i < max_suggestions; ++i) {
        names.push_back(close[i].second);
    }
    return names;
}
