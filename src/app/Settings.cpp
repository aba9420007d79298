/*
 * Looks up the database password in a text file of key=value lines kept in the program's folder. A
 * missing file or key gives an empty password, while a file that exists but can't be read raises
 * an Error.
 */
#include "app/Settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/Error.h"
#include "platform/Platform.h"
#include "platform/PrivateFile.h"

namespace pelmora {

namespace {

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

std::string ReadDatabasePassword(const std::filesystem::path& settingsFile) {
    if (!platform::PrivateFileExists(settingsFile)) return "";

    std::ifstream in(settingsFile);
    if (!in) {
        throw Error(kPathFileAccess, "Cannot read the settings file " + settingsFile.string() + ": " +
                                         std::strerror(errno));
    }
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        // The first matching line wins. Only the key is trimmed: " DatabasePassword = a=b" yields
        // " a=b", since blanks and later equals signs may belong to the password.
        if (equals == std::string::npos || Trim(line.substr(0, equals)) != kPasswordKey) continue;
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
    }
    // getline also stops on a read error, which must not pass for an absent key.
    if (in.bad()) {
        throw Error(kPathFileAccess, "Cannot read the settings file " + settingsFile.string() + ".");
    }
    return "";
}

}  // namespace pelmora
