// Appends one already-encoded log line (ending in CR LF) to a file, creating
// it; refuses links and non-regular files (Error 75); a torn last line is
// ended first.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::platform {

void AppendLogLine(const std::filesystem::path& path, const std::string& bytes);

}  // namespace pelmora::platform
