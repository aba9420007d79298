// The file list box's entries on Windows: the *.mdb and *.accdb files of a
// folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelmora::win32 {

// Bare names (UTF-16 as the folder holds them) of the files in folder whose
// names match "*.mdb" or "*.accdb" letter case aside; hidden and system files, and
// folders, are not listed. Sorted letter case aside. Raises Error when the
// folder cannot be listed.
std::vector<std::wstring> DatabaseFiles(const std::filesystem::path& folder);

}  // namespace pelmora::win32
