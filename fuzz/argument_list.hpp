#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzzer's input as an argument list: arguments separated by NUL bytes,
// after `first` when that is not empty.
inline std::vector<std::string> argument_list(const std::uint8_t* data, std::size_t size,
                                              const std::string& first = "") {
    std::vector<std::string> args;
    if (!first.empty()) {
        args.push_back(first);
    }
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) {
        args.push_back(current);
    }
    return args;
}
