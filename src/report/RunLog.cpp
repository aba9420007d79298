#include "report/RunLog.h"

#include <algorithm>

#include "platform/FileError.h"
#include "platform/LogFile.h"
#include "platform/PathText.h"
#include "platform/Platform.h"

namespace pelmora {

namespace {

// The length of the valid UTF-8 sequence that starts text[at], or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceAt(text, at);
            // U+0080 to U+009F are C2 80 to C2 9F.
            const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
            if (length == 0 || c1) {
                for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                    AppendHex(out, static_cast<unsigned char>(text[at + i]));
            } else {
                out.append(text, at, length);
            }
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(out, byte);
        } else {
            out += c;
        }
        ++at;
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
    WriteLogIn(RunLogFolder(), message, now);
}

void WriteLogIn(const std::filesystem::path& folder, const std::string& message,
                const platform::LocalDateTime& moment) {
    const std::filesystem::path path = platform::FileInFolder(folder, LogFileName(moment));
    platform::AppendLogLine(path, platform::LogText(platform::LocalTimeStamp(moment) + ":  " + EscapeControls(message) +
                                                    "\r\n"));
}

namespace {

// folder made when missing and writable by this process, or Error with the
// cause's number and a description that names the folder.
void PrepareLogFolder(const std::filesystem::path& folder) {
    const std::string name = platform::PathText(folder);
    try {
        platform::CreatePrivateFolder(folder);
    } catch (const Error& error) {
        throw Error(error.Number(), "The run log folder " + name + " cannot be made: " + error.Description());
    }
    if (!platform::CanWriteFolder(folder))
        throw Error(platform::errc::PermissionDenied,
                    "The run log folder " + name + " cannot be written: Permission denied: " + name);
}

}  // namespace

std::filesystem::path RunLogFolder() {
    // Copied beside the databases it logs there, as it always has; an
    // installed program's folder is no place for a user's or root's logs.
    std::filesystem::path folder = platform::ProgramFolder();
    if (!platform::IsInstalledProgramFolder(folder)) return folder;
    try {
        folder = platform::InstalledLogFolder();
    } catch (const Error& error) {
        throw Error(error.Number(), "No folder for the run log can be found: " + error.Description());
    }
    PrepareLogFolder(folder);
    return folder;
}

std::optional<std::filesystem::path> CommandLineLogFolder(const std::optional<std::filesystem::path>& given,
                                                          bool noLog) {
    if (noLog) return std::nullopt;
    if (!given) return RunLogFolder();
    PrepareLogFolder(*given);
    return *given;
}

}  // namespace pelmora
