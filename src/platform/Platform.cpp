/*
 * Answers where the program runs, what time it is and how many workers it may use, from the system
 * layer unless a test has set a replacement. The replacements are shared by all threads, so they
 * are read and written under one mutex, and an empty one means that none is set. The quota reader
 * stands apart: it only parses the text it is given.
 */
#include "platform/Platform.h"

#include <charconv>
#include <cstdint>
#include <mutex>

#include "core/WorkerPool.h"
#include "platform/Processors.h"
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
    // The clock is copied under the lock and called after it is released, so a slow clock holds up
    // no other reader and one that sets a seam itself cannot deadlock.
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
    // The override counts only where the system layer names a folder; otherwise the user's state
    // folder is used, whatever a test has set.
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

unsigned ProgramWorkers() { return WorkerPool::WorkersFor(UsableProcessors()); }

// Takes "quota period" and rounds up: "150000 100000" gives (150000 + 99999) / 100000 = 2. Returns
// 0 when the text sets no limit or cannot be read.
unsigned ProcessorsOfQuota(std::string_view cpuMax) {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view quotaText = cpuMax.substr(0, space), periodText = cpuMax.substr(space + 1);
    std::uint64_t quota = 0, period = 0;
    const auto number = [](std::string_view text, std::uint64_t& value) {
        // The whole text must be digits, and zero is refused, which also keeps the division below
        // from a zero period.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size() && value > 0;
    };
    if (quotaText == "max" || !number(quotaText, quota) || !number(periodText, period)) return 0;
    const std::uint64_t processors = (quota + period - 1) / period;
    return processors > 4096 ? 4096 : static_cast<unsigned>(processors);
}

}  // namespace pelmora::platform
