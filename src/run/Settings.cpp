#include "run/Settings.h"

#include <string_view>

#include "core/Error.h"
#include "platform/Platform.h"
#include "platform/SettingsFile.h"

namespace pelmora {

namespace {

constexpr const char* kPasswordKey = "DatabasePassword";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path SettingsFile() {
    const std::filesystem::path besideProgram = platform::ProgramFolder() / kSettingsFileName;
    // Anything by that name counts, so that a broken one is reported rather
    // than passed over for another.
    if (platform::NameExists(besideProgram, false)) return besideProgram;
    return platform::UserConfigFolder() / "pelmora" / kSettingsFileName;
}

std::filesystem::path CommandLineSettingsFile(const std::optional<std::filesystem::path>& given) {
    if (!given) return SettingsFile();
    // A file named on purpose and missing is a mistake, not "no password".
    platform::NameExists(*given, true);
    return *given;
}

std::string ReadDatabasePassword(const std::filesystem::path& settingsFile) {
    const std::optional<std::string> content = platform::ReadSettingsFile(settingsFile);
    if (!content) return "";
    // Windows editors save UTF-8 with a byte-order mark; left in place it
    // would hide the first line's key.
    std::string_view text(*content);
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
