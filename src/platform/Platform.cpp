#include "platform/Platform.h"

#include "platform/SystemPlatform.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

namespace {

std::function<LocalDateTime()>& ClockOverride() {
    static std::function<LocalDateTime()> clock;
    return clock;
}

fs::path& ProgramFolderOverride() {
    static fs::path folder;
    return folder;
}

}  // namespace

LocalDateTime Now() {
    const auto& clock = ClockOverride();
    return clock ? clock() : system::Now();
}

fs::path ProgramFolder() {
    if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
    return system::ProgramFolder();
}

void SetClockForTesting(std::function<LocalDateTime()> clock) { ClockOverride() = std::move(clock); }

void SetProgramFolderForTesting(fs::path folder) { ProgramFolderOverride() = std::move(folder); }

}  // namespace pelmora::platform
