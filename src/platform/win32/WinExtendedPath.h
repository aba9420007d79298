// Paths past the system's 260-character limit: the name a file call is
// given, in the extended form ("\\?\C:\...", "\\?\UNC\server\share\...")
// where the path needs it. The user's own text stays in every message.
#pragma once

#include <string>

namespace pelmora::platform::win32 {

// `path` itself while its full form is short enough for any call (also a
// folder's, whose limit is 12 shorter); else the full form (absolute, "/"
// as "\", no "." or "..": the extended form takes names as they are)
// behind "\\?\", a UNC path's as "\\?\UNC\...". A path already in a
// "\\?\" or "\\.\" form is left as it is.
std::wstring ExtendedPath(const std::wstring& path);

}  // namespace pelmora::platform::win32
