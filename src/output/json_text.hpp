#pragma once

#include <string>
#include <vector>

// Values written as JSON text, for the files beside a run's pictures that
// programs read.

// The shortest decimal that reads back as `value`; null for NaN or
// infinity, which JSON has no number for.
std::string json_number(double value);

// A JSON string of `text`, always valid JSON: each ill-formed part of text
// that is not UTF-8 (a file system's bytes) is U+FFFD.
std::string json_string(const std::string& text);

// A name as the members of an object: "key": json_string(name) and, only
// when the name is not UTF-8, "key_bytes": its exact bytes in hexadecimal,
// so that no valid name can be taken for it and its bytes can be recovered.
std::string json_name_members(const std::string& key, const std::string& name);

// A JSON array of json_number's.
std::string json_list(const std::vector<double>& values);
