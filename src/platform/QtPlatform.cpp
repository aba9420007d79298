// The POSIX build's platform: Qt Core for the clock, the program folder and
// the locale's date and time patterns.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/FileError.h"
#include "platform/QtTimeStamp.h"
#include "platform/SystemPlatform.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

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

fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    // A service account started without HOME still has its passwd entry.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir)
        return entry->pw_dir;
    throw FileError(ENOENT, "$HOME");
}

fs::path BaseFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A relative base folder is invalid and is to be ignored.
    if (value != nullptr && *value == '/') return value;
    return HomeFolder() / fallback;
}

}  // namespace

fs::path UserStateFolder() { return BaseFolder("XDG_STATE_HOME", ".local/state"); }

fs::path UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

bool CanWriteFolder(const fs::path& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void CreatePrivateFolder(const fs::path& folder) {
    if (folder.empty()) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw FileError(ENOTDIR, folder.string());
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) CreatePrivateFolder(folder.parent_path());
    // Another job may have made it in the meantime.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(errno, folder.string());
}

std::string LocaleTimeStamp(const LocalDateTime& moment, const QLocale& locale) {
    const QDate date(moment.year, moment.month, moment.day);
    QString stamp = locale.toString(date, AdjustPattern(locale.dateFormat(QLocale::ShortFormat)));
    if (moment.hour != 0 || moment.minute != 0 || moment.second != 0) {
        const QTime time(moment.hour, moment.minute, moment.second);
        stamp += u' ' + locale.toString(time, AdjustPattern(locale.timeFormat(QLocale::LongFormat)));
    }
    // Newer locale data puts a narrow no-break space before AM/PM; the log
    // keeps the plain space that single-byte text has always had there.
    stamp.replace(QChar(0x202F), u' ');
    return stamp.toStdString();
}

std::string LocalTimeStamp(const LocalDateTime& moment) { return LocaleTimeStamp(moment, QLocale::system()); }

std::string LogText(const std::string& utf8) { return utf8; }

fs::path FileInFolder(const fs::path& folder, const std::string& fileName) {
    return fs::path(folder.native() + '/' + fileName);
}

fs::path CurrentFolder() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (ec) throw FileError(ec.value(), ".");
    return folder;
}

namespace system {

LocalDateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()};
}

fs::path ProgramFolder() {
    if (QCoreApplication::instance())
        return fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    // Before (or without) an application object: ask the kernel, as Qt does.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw FileError(ec.value(), "/proc/self/exe");
    return exe.parent_path();
}

}  // namespace system

}  // namespace pelmora::platform
