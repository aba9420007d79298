#include "report/RunLog.h"

#include "platform/LogFile.h"
#include "platform/Platform.h"

namespace pelmora {

std::string EscapeLogText(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string LogFileName(const platform::LocalDateTime& date) {
    return "Pelmora" + std::to_string(date.year) + std::to_string(date.month) + std::to_string(date.day) + ".log";
}

void WriteLog(const std::string& message) {
    // One reading of the clock names the file and stamps the line, so a line
    // written at midnight never lands in the other day's file.
    const platform::LocalDateTime now = platform::Now();
    WriteLogIn(platform::ProgramFolder(), message, now);
}

void WriteLogIn(const std::filesystem::path& folder, const std::string& message,
                const platform::LocalDateTime& moment) {
    const std::filesystem::path path = platform::FileInFolder(folder, LogFileName(moment));
    platform::AppendLogLine(path, platform::LogText(platform::LocalTimeStamp(moment) + ":  " + EscapeLogText(message) +
                                                    "\r\n"));
}

std::optional<std::filesystem::path> CommandLineLogFolder(const std::optional<std::filesystem::path>& given,
                                                          bool noLog) {
    if (noLog) return std::nullopt;
    if (given) return *given;
    // Copied into a folder of databases it behaves like the window; installed
    // for everyone it writes to the user's own state folder.
    const std::filesystem::path programFolder = platform::ProgramFolder();
    if (platform::CanWriteFolder(programFolder)) return programFolder;
    const std::filesystem::path state = platform::UserStateFolder() / "pelmora";
    platform::CreatePrivateFolder(state);
    return state;
}

}  // namespace pelmora
