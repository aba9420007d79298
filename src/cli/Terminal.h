// The width of the terminal that shows the progress line, each system's own.
#pragma once

#include <cstddef>

namespace pelmora::cli {

// Columns of the terminal on standard error; 80 when it cannot be told.
std::size_t TerminalWidth();

}  // namespace pelmora::cli
