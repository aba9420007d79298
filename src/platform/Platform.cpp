#include "platform/Platform.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/FileError.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

namespace {

// The seams are read by every job of a parallel run; a test sets them
// between runs.
std::mutex& SeamMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<QDateTime()>& ClockOverride() {
    static std::function<QDateTime()> clock;
    return clock;
}

fs::path& ProgramFolderOverride() {
    static fs::path folder;
    return folder;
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

QDateTime Now() {
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(SeamMutex());
        clock = ClockOverride();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

fs::path ProgramFolder() {
    {
        std::lock_guard lock(SeamMutex());
        if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
    }
    if (QCoreApplication::instance())
        return fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    // Before (or without) an application object: ask the kernel, as Qt does.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw FileError(ec.value(), "/proc/self/exe");
    return exe.parent_path();
}

fs::path CurrentFolder() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (ec) throw FileError(ec.value(), ".");
    return folder;
}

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

void SetClockForTesting(std::function<QDateTime()> clock) {
    std::lock_guard lock(SeamMutex());
    ClockOverride() = std::move(clock);
}

void SetProgramFolderForTesting(fs::path folder) {
    std::lock_guard lock(SeamMutex());
    ProgramFolderOverride() = std::move(folder);
}

}  // namespace pelmora::platform
