#include "report/RunLog.h"

#include "platform/LogFile.h"
#include "platform/Platform.h"

namespace pelmora {

namespace {

// Rewrites the fields of a Qt date/time pattern, leaving quoted literals
// alone: a two-digit year becomes four digits, as the user's general date
// format writes it, and a time-zone field goes, with the space that sets it
// apart: the stamp is local time and that format names no zone.
QString AdjustPattern(const QString& pattern) {
    QString out;
    bool quoted = false;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = pattern[i];
        if (c == u'\'') quoted = !quoted;
        if (quoted || c == u'\'') {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < size && pattern[i + run] == c) ++run;
        if (c == u'y' && run == 2) {
            out += u"yyyy";
        } else if (c == u't') {
            if (out.endsWith(u'(') && i + run < size && pattern[i + run] == u')') {
                out.chop(1);
                ++run;
            }
            while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
            if (out.isEmpty()) {
                while (i + run < size && pattern[i + run].isSpace()) ++run;
            }
        } else {
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

}  // namespace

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

std::string LogFileName(const QDate& date) {
    return "Pelmora" + std::to_string(date.year()) + std::to_string(date.month()) + std::to_string(date.day()) +
           ".log";
}

std::string LogTimeStamp(const QDateTime& moment, const QLocale& locale) {
    QString stamp = locale.toString(moment.date(), AdjustPattern(locale.dateFormat(QLocale::ShortFormat)));
    const QTime time = moment.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        stamp += u' ' + locale.toString(time, AdjustPattern(locale.timeFormat(QLocale::LongFormat)));
    // Newer locale data puts a narrow no-break space before AM/PM; the log
    // keeps the plain space that single-byte text has always had there.
    stamp.replace(QChar(0x202F), u' ');
    return stamp.toStdString();
}

void WriteLog(const std::string& message) {
    // One reading of the clock names the file and stamps the line, so a line
    // written at midnight never lands in the other day's file.
    const QDateTime now = platform::Now();
    WriteLogIn(platform::ProgramFolder(), message, now);
}

void WriteLogIn(const std::filesystem::path& folder, const std::string& message, const QDateTime& moment) {
    // The separator is added without looking at the folder's text: for the
    // root folder that gives "//", which names the same file.
    const std::string path = folder.native() + '/' + LogFileName(moment.date());
    platform::AppendLogLine(path, LogTimeStamp(moment, QLocale::system()) + ":  " + EscapeLogText(message) + "\r\n");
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
