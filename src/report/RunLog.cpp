#include "report/RunLog.h"

#include "platform/LogFile.h"
#include "platform/Platform.h"

namespace pelmora {

std::string LogFileName(const platform::LocalDateTime& date) {
    return "Pelmora" + std::to_string(date.year) + std::to_string(date.month) + std::to_string(date.day) + ".log";
}

void WriteLog(const std::string& message) {
    // One reading of the clock names the file and stamps the line, so a line
    // written at midnight never lands in the other day's file.
    const platform::LocalDateTime now = platform::Now();
    const std::filesystem::path path = platform::FileInFolder(platform::ProgramFolder(), LogFileName(now));
    platform::AppendLogLine(path, platform::LogText(platform::LocalTimeStamp(now) + ":  " + message + "\r\n"));
}

}  // namespace pelmora
