#pragma once

#include <cstddef>

// The columns the help is laid out for, as the usual argument parsers find
// them: `columns_variable` (the value of COLUMNS, or null) when it is a
// positive whole number, else the width of the terminal on `descriptor`,
// else 80. At least 1 and at most 1 << 20, so that the layout's
// arithmetic cannot overflow.
std::size_t terminal_width(const char* columns_variable, int descriptor);
