/*
 * Passes path text through byte for byte, since POSIX paths are plain byte strings.
 */
#include "platform/PathText.h"

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(text); }

std::string PathText(const std::filesystem::path& path) { return path.native(); }

}  // namespace pelmora::platform
