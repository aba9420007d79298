// The append of one line to the run log, hardened against a log path that
// someone else prepared: the log lives in the program's folder, which a
// run with more rights than its owner's may write to.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::platform {

// Appends `bytes` (one line already in the log's encoding, ending in CR LF)
// to the file at `path`, creating it when missing. Refuses a link in the
// last component or a non-regular file (Error 75, nothing written
// anywhere); starts on a new line when a non-empty file does not end with
// CR LF. Raises Error with the platform's number (platform/FileError) on any
// failure.
void AppendLogLine(const std::filesystem::path& path, const std::string& bytes);

}  // namespace pelmora::platform
