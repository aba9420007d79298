// A path from the program's text (UTF-8) and back: the bytes as they are on
// POSIX, UTF-16 on Windows, whose narrow forms are the code page's. Part of
// the engine's file access, so free of Qt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text);
std::string PathText(const std::filesystem::path& path);

// The file that a path stored in a database names, seen from here: a
// relative path is taken against `folder` (the database's own), the others
// as stored. None where this system cannot name such a file: a Windows
// drive, UNC or rooted path on POSIX, a device name (\\.\..., \\?\...) on
// Windows. Access writes backslashes, which POSIX
// takes as its separator in a relative path.
std::optional<std::string> StoredPathFrom(const std::string& folder, const std::string& stored);

}  // namespace pelmora::platform
