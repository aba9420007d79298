#include "platform/Platform.h"

#include <mutex>

#include "platform/SystemPlatform.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

namespace {

// The seams are read by every job of a parallel run; a test sets them
// between runs.
std::mutex& SeamMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<LocalDateTime()>& ClockOverride() {
    static std::function<LocalDateTime()> clock;
    return clock;
}

fs::path& ProgramFolderOverride() {
    static fs::path folder;
    return folder;
}

fs::path& SystemLogFolderOverride() {
    static fs::path folder;
    return folder;
}

}  // namespace

LocalDateTime Now() {
    std::function<LocalDateTime()> clock;
    {
        std::lock_guard lock(SeamMutex());
        clock = ClockOverride();
    }
    return clock ? clock() : system::Now();
}

fs::path ProgramFolder() {
    {
        std::lock_guard lock(SeamMutex());
        if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
    }
    return system::ProgramFolder();
}

fs::path InstalledLogFolder() {
    if (const std::optional<fs::path> folder = system::SystemLogFolder()) {
        std::lock_guard lock(SeamMutex());
        return SystemLogFolderOverride().empty() ? *folder : SystemLogFolderOverride();
    }
    return UserStateFolder() / "pelmora";
}

void SetClockForTesting(std::function<LocalDateTime()> clock) {
    std::lock_guard lock(SeamMutex());
    ClockOverride() = std::move(clock);
}

void SetProgramFolderForTesting(fs::path folder) {
    std::lock_guard lock(SeamMutex());
    ProgramFolderOverride() = std::move(folder);
}

void SetSystemLogFolderForTesting(fs::path folder) {
    std::lock_guard lock(SeamMutex());
    SystemLogFolderOverride() = std::move(folder);
}

}  // namespace pelmora::platform
