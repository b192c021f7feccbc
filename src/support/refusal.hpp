#pragma once

#include <string>

// The one error path: a std::runtime_error whose message is `message`,
// which main alone turns into a diagnostic line and a status.
[[noreturn]] void refuse(const std::string& message);
