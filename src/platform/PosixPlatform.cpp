// The POSIX build's platform: the system's clock and folders, and the
// locale's time stamp from the tables taken from Qt at build time.
#include <fcntl.h>
#include <sched.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/FileError.h"
#include "platform/LocaleStamp.h"
#include "platform/Processors.h"
#include "platform/SystemPlatform.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

namespace {

// A locale category's name as Qt reads it for QLocale::system(): LC_ALL,
// then the category's own variable, then LANG, then C.
std::string_view LocaleName(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    // A service account started without HOME still has its passwd entry.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir)
        return entry->pw_dir;
    throw NumberedFileError(errc::PathNotFound, "$HOME");  // no call failed: no system error to name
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

bool MayFollowLink(const fs::path& from, const fs::path& to) {
    struct stat front {}, back {};
    if (::stat(from.c_str(), &front) != 0 || ::stat(to.c_str(), &back) != 0) return false;
    return front.st_uid == ::geteuid() || front.st_uid == 0 || back.st_uid == front.st_uid;
}

bool IsInstalledProgramFolder(const fs::path& folder) {
    // A program copied beside the databases never lies in a folder named
    // so; one installed by a package or by hand always does.
    const fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    return name == "bin" || name == "sbin" || !CanWriteFolder(folder);
}

void CreatePrivateFolder(const fs::path& folder) {
    if (folder.empty()) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw NumberedFileError(errc::PathNotFound, folder.string());
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) CreatePrivateFolder(folder.parent_path());
    // Another job may have made it in the meantime.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(errno, folder.string());
}

std::string LocalTimeStamp(const LocalDateTime& moment) {
    return LocaleTimeStamp(moment, LocaleName("LC_TIME"), LocaleName("LC_NUMERIC"));
}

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
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     int(now.tv_nsec / 1000000)};
}

fs::path ProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw FileError(ec.value(), "/proc/self/exe");
    return exe.parent_path();
}

std::optional<fs::path> SystemLogFolder() {
    if (::geteuid() == 0) return fs::path("/var/log/pelmora");
    return std::nullopt;
}

}  // namespace system

namespace {

std::string FileText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fewest processors the CPU quotas of the process's cgroup v2 group and
// of the groups above it allow; 0 for none (or no cgroup v2).
unsigned QuotaProcessors() {
    std::istringstream groups(FileText("/proc/self/cgroup"));
    std::string line, path;
    // cgroup v2 is the one line "0::<path>".
    while (std::getline(groups, line))
        if (line.starts_with("0::")) path = line.substr(3);
    if (path.empty() || path.front() != '/') return 0;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    unsigned fewest = 0;
    for (;;) {
        const std::string group = path == "/" ? "/sys/fs/cgroup" : "/sys/fs/cgroup" + path;
        const unsigned allowed = ProcessorsOfQuota(FileText(group + "/cpu.max"));
        if (allowed != 0 && (fewest == 0 || allowed < fewest)) fewest = allowed;
        if (path == "/") return fewest;
        const auto slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

unsigned UsableProcessors() {
    unsigned processors = 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = static_cast<unsigned>(CPU_COUNT(&set));
    // More than CPU_SETSIZE processors: the mask above is cut off; a machine
    // that large gets what it shows.
    const unsigned quota = QuotaProcessors();
    if (quota != 0 && quota < processors) processors = quota;
    return processors > 0 ? processors : 1;
}

}  // namespace pelmora::platform
