#include "platform/Platform.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <system_error>

#include "platform/FileError.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

namespace {

std::function<QDateTime()>& ClockOverride() {
    static std::function<QDateTime()> clock;
    return clock;
}

fs::path& ProgramFolderOverride() {
    static fs::path folder;
    return folder;
}

}  // namespace

QDateTime Now() {
    const auto& clock = ClockOverride();
    return clock ? clock() : QDateTime::currentDateTime();
}

fs::path ProgramFolder() {
    if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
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

void SetClockForTesting(std::function<QDateTime()> clock) { ClockOverride() = std::move(clock); }

void SetProgramFolderForTesting(fs::path folder) { ProgramFolderOverride() = std::move(folder); }

}  // namespace pelmora::platform
