/*
 * Carries path bytes through unchanged and resolves stored paths against a folder, by their text
 * alone, without touching the disk.
 */
#include "platform/PathText.h"

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(text); }

std::string PathText(const std::filesystem::path& path) { return path.native(); }

std::optional<std::string> StoredPathFrom(const std::string& folder, const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    // A letter and colon suffice, so "C:x.mdb" is refused as well as "C:\x.mdb".
    const bool drive = stored.size() >= 2 && stored[1] == ':' &&
                       ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
    if (drive || stored[0] == '\\') return std::nullopt;
    if (stored[0] == '/') return stored;
    std::string relative = stored;
    // With folder "/srv/db", "sub\x.mdb" becomes "/srv/db/sub/x.mdb".
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return (std::filesystem::path(folder) / relative).native();
}

}  // namespace pelmora::platform
