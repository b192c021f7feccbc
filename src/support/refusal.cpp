/*
 * Throws the message as an exception, so control never returns to the caller.
 */
#include "refusal.hpp"

#include <stdexcept>

void refuse(const std::string& message) {
    throw std::runtime_error(message);
}
