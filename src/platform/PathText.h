// A path from the program's text (UTF-8) and back: the bytes as they are on
// POSIX, UTF-16 on Windows, whose narrow forms are the code page's. Part of
// the engine's file access, so free of Qt.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::platform {

std::filesystem::path PathFromText(const std::string& text);
std::string PathText(const std::filesystem::path& path);

}  // namespace pelmora::platform
