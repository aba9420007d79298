#include "platform/PathText.h"

#include "platform/win32/WinText.h"

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(win32::Wide(text)); }

std::string PathText(const std::filesystem::path& path) { return win32::Utf8(path.native()); }

std::optional<std::string> StoredPathFrom(const std::string& folder, const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    // Drive and UNC paths replace the folder; a rooted one keeps its drive;
    // a relative one is joined to it.
    return PathText(PathFromText(folder) / PathFromText(stored));
}

}  // namespace pelmora::platform
