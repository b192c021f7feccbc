#pragma once

#include <string>

// The whole content of the small file at `path`. Throws std::system_error
// with the cause when it cannot be opened or read (a directory included).
std::string text_file(const std::string& path);
