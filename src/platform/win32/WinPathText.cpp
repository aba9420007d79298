/*
 * Converts paths between UTF-8 text and the wide characters Windows uses natively, one function
 * for each direction.
 */
#include "platform/PathText.h"

#include "platform/win32/WinText.h"

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(win32::Wide(text)); }

std::string PathText(const std::filesystem::path& path) { return win32::Utf8(path.native()); }

}  // namespace pelmora::platform
