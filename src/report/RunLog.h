// The dated run log: in the program's folder for the window, in a folder
// of the user's choosing or their state folder for the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace pelmora {

// Appends "<time stamp>:  <message>" CR LF to the log of today, creating the
// file when missing, the message escaped by EscapeLogText. The file is
// opened, written and closed on every call. Raises Error when the file
// cannot be opened or written, and refuses a log that is a link or not a
// regular file (platform/LogFile).
void WriteLog(const std::string& message);

// The same line in the log of moment's day in folder, for a caller that
// chose the folder and read the clock itself (a line may be written a little
// after the event it stamps).
void WriteLogIn(const std::filesystem::path& folder, const std::string& message, const platform::LocalDateTime& moment);

// Where pelmora-check keeps its log: none with noLog; given when set; else
// the program's folder when this user can write it, as the window does;
// else UserStateFolder()/pelmora, created with mode 700. Raises Error when
// that folder cannot be made.
std::optional<std::filesystem::path> CommandLineLogFolder(const std::optional<std::filesystem::path>& given,
                                                          bool noLog);

// The text with its control characters spelled out, so that no name can
// end a log line or start a forged one: CR as \r, LF as \n, every other byte
// below 0x20 and DEL (0x7F) as \x and two uppercase hex digits. All other
// bytes, the backslash among them, stay as they are.
std::string EscapeLogText(const std::string& text);

// "Pelmora" year month day ".log", month and day without leading zeros, so
// 11 January and 1 November share a file.
std::string LogFileName(const platform::LocalDateTime& date);

}  // namespace pelmora
