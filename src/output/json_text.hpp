#pragma once

#include <string>
#include <vector>

// Values written as JSON text, for the files beside a run's pictures that
// programs read.

// The shortest decimal that reads back as `value`; null for NaN or
// infinity, which JSON has no number for.
std::string json_number(double value);

// A JSON string of `text`. Names that are not UTF-8 (a file system's bytes)
// have each byte from 0x80 up read as Latin-1, so that the file stays JSON.
std::string json_string(const std::string& text);

// A JSON array of json_number's.
std::string json_list(const std::vector<double>& values);
