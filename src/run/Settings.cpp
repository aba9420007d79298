#include "run/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/Platform.h"

namespace pelmora {

namespace {

constexpr std::int32_t kPermissionDenied = 70;
constexpr std::int32_t kPathFileAccess = 75;
constexpr const char* kPasswordKey = "DatabasePassword";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

Error NotRegular(const std::string& name) {
    return Error(kPathFileAccess, "The settings file " + name + " is not a regular file.");
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path SettingsFile() { return platform::ProgramFolder() / kSettingsFileName; }

std::filesystem::path CommandLineSettingsFile(const std::optional<std::filesystem::path>& given) {
    struct stat info {};
    if (given) {
        // A file named on purpose and missing is a mistake, not "no password".
        if (::lstat(given->c_str(), &info) != 0) throw platform::FileError(errno, given->string());
        return *given;
    }
    const std::filesystem::path besideProgram = SettingsFile();
    // Anything by that name counts, so that a broken one is reported rather
    // than passed over for another.
    if (::lstat(besideProgram.c_str(), &info) == 0) return besideProgram;
    return platform::UserConfigFolder() / "pelmora" / kSettingsFileName;
}

std::string ReadDatabasePassword(const std::filesystem::path& settingsFile) {
    const std::string name = settingsFile.string();
    const auto cannotRead = [&name](int error) {
        return Error(kPathFileAccess, "Cannot read the settings file " + name + ": " + std::strerror(error));
    };

    // Opened once, and every check below is made on what was opened, so the
    // file cannot be swapped between the check and the read. A link is not
    // followed (its target's owner is not the one who placed it), and a FIFO
    // fails the regular-file check instead of blocking the start.
    const int fd = ::open(settingsFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return "";
        if (errno == ELOOP) throw NotRegular(name);
        throw cannotRead(errno);
    }
    const FileCloser closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) throw cannotRead(errno);
    if (!S_ISREG(info.st_mode)) throw NotRegular(name);
    // Someone else's file could hand Pelmora a password of their choosing;
    // root's is the administrator's.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        throw Error(kPermissionDenied, "The settings file " + name +
                                           " holds the database password and belongs to another user (uid " +
                                           std::to_string(info.st_uid) +
                                           "). It must belong to you or to root: chown " +
                                           std::to_string(::geteuid()) + " " + name);
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw Error(kPermissionDenied, "The settings file " + name +
                                           " holds the database password and other users can access it. "
                                           "Allow only its owner: chmod 600 " + name);
    }

    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw cannotRead(errno);
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    // Windows editors save UTF-8 with a byte-order mark; left in place it
    // would hide the first line's key.
    std::string_view text(content);
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());

    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string::npos || Trim(line.substr(0, equals)) != kPasswordKey) continue;
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
    }
    return "";
}

}  // namespace pelmora
