#include "run/Settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/Platform.h"

namespace pelmora {

namespace {

constexpr std::int32_t kPermissionDenied = 70;
constexpr std::int32_t kPathFileAccess = 75;
constexpr const char* kPasswordKey = "DatabasePassword";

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
    struct stat info {};
    if (::stat(settingsFile.c_str(), &info) != 0) {
        if (errno == ENOENT) return "";
        throw Error(kPathFileAccess, "Cannot read the settings file " + settingsFile.string() + ": " +
                                         std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(kPathFileAccess, "The settings file " + settingsFile.string() + " is not a regular file.");
    }
    if ((info.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
        throw Error(kPermissionDenied, "The settings file " + settingsFile.string() +
                                           " holds the database password and other users can access it. "
                                           "Allow only its owner: chmod 600 " + settingsFile.string());
    }

    std::ifstream in(settingsFile);
    if (!in) {
        throw Error(kPathFileAccess, "Cannot read the settings file " + settingsFile.string() + ": " +
                                         std::strerror(errno));
    }
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || Trim(line.substr(0, equals)) != kPasswordKey) continue;
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
    }
    if (in.bad()) {
        throw Error(kPathFileAccess, "Cannot read the settings file " + settingsFile.string() + ".");
    }
    return "";
}

}  // namespace pelmora
