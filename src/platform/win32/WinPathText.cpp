#include "platform/PathText.h"

#include "platform/win32/WinText.h"

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(win32::Wide(text)); }

std::string PathText(const std::filesystem::path& path) { return win32::Utf8(path.native()); }

std::optional<std::string> StoredPathFrom(const std::string& folder, const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    // UNC paths as stored: the library's join takes their server for a
    // folder of the current drive.
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (stored.size() >= 2 && separator(stored[0]) && separator(stored[1])) {
        // A device or raw name (\\.\pipe\..., \\?\...) is no database that
        // Access links to: a file must not make the check open one.
        const bool device = stored.size() >= 3 && (stored[2] == '.' || stored[2] == '?') &&
                            (stored.size() == 3 || separator(stored[3]));
        if (device) return std::nullopt;
        return stored;
    }
    // Drive paths replace the folder; a rooted one keeps its drive; a
    // relative one is joined to it.
    return PathText(PathFromText(folder) / PathFromText(stored));
}

}  // namespace pelmora::platform
