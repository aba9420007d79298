// The dated run log: beside a program copied into a folder of databases; in
// root's system log folder or the user's state folder for an installed one;
// in a folder of the user's choosing for the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace pelmora {

// Appends "<time stamp>:  <message>" CR LF to the log of today in
// RunLogFolder(), creating the
// file when missing, the message escaped by EscapeControls. The file is
// opened, written and closed on every call. Raises Error when the file
// cannot be opened or written, and refuses a log that is a link or not a
// regular file (platform/LogFile).
void WriteLog(const std::string& message);

// The same line in the log of moment's day in folder, for a caller that
// chose the folder and read the clock itself (a line may be written a little
// after the event it stamps).
void WriteLogIn(const std::filesystem::path& folder, const std::string& message, const platform::LocalDateTime& moment);

// Where a run logs unless told otherwise: the program's folder, unless the
// program is installed there (platform::IsInstalledProgramFolder); then
// platform::InstalledLogFolder(), created with mode 700 when missing.
// Raises Error, naming the folder, when it cannot be made or written.
std::filesystem::path RunLogFolder();

// Where pelmora-check keeps its log: none with noLog; given when set,
// created with mode 700 when missing; else RunLogFolder(). Raises Error as
// RunLogFolder does, so that a run that cannot log stops before it opens
// any database.
std::optional<std::filesystem::path> CommandLineLogFolder(const std::optional<std::filesystem::path>& given,
                                                          bool noLog);

// The text with its control characters spelled out, so that no name can
// end a line of the log or the terminal, start a forged one, or reach the
// terminal as a command: CR as \r, LF as \n, every other byte below 0x20,
// DEL (0x7F), the two bytes of each C1 control (U+0080 to U+009F) and each
// byte that is not part of valid UTF-8 as \x and two uppercase hex digits.
// All other bytes, the backslash among them, stay as they are.
std::string EscapeControls(const std::string& text);

// "Pelmora" year month day ".log", month and day without leading zeros, so
// 11 January and 1 November share a file.
std::string LogFileName(const platform::LocalDateTime& date);

}  // namespace pelmora
