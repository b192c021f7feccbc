#pragma once

#include <string>
#include <vector>

// The names in `long_names` (without dashes) that `given`, an unknown long
// option without its dashes, most likely stands for, closest first, at most
// three; none when nothing is close. Close: a few edits away (letters, '_'
// for '-', case), or all words of one beginning words of the other
// (max-freq-hz for max-frequency, scale for frequency-scale), or a long
// start in common. Ties keep the order of `long_names`.
std::vector<std::string> closest_options(const std::string& given,
                                         const std::vector<std::string>& long_names);
