// The dated run log in the program's folder.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace pelmora {

// Appends "<time stamp>:  <message>" CR LF to the log of today, creating the
// file when missing. The file is opened, written and closed on every call.
// Raises Error when the file cannot be opened or written.
void WriteLog(const std::string& message);

// "Pelmora" year month day ".log", month and day without leading zeros, so
// 11 January and 1 November share a file.
std::string LogFileName(const platform::LocalDateTime& date);

}  // namespace pelmora
