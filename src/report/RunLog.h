// The dated run log in the program's folder.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <string>

namespace pelmora {

// Appends "<time stamp>:  <message>" CR LF to the log of today, creating the
// file when missing. The file is opened, written and closed on every call.
// Raises Error when the file cannot be opened or written.
void WriteLog(const std::string& message);

// "Pelmora" year month day ".log", month and day without leading zeros, so
// 11 January and 1 November share a file.
std::string LogFileName(const QDate& date);

// The locale's short date and long time (four-digit year, no time zone);
// the date alone at exactly midnight.
std::string LogTimeStamp(const QDateTime& moment, const QLocale& locale);

}  // namespace pelmora
