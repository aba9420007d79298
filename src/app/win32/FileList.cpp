/*
 * Lists one folder's database files as UTF-16 names: it walks the entries, drops those with an
 * unwanted attribute or name, and sorts the rest. A search that breaks off raises an error instead
 * of returning a partial list.
 */
#include "app/win32/FileList.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform/DatabaseName.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace pelmora::win32 {

using platform::win32::Utf8;

std::vector<std::wstring> DatabaseFiles(const std::filesystem::path& folder) {
    std::vector<std::wstring> names;
    // Every name, matched here: the system's own "*.mdb" would also match
    // the short names of longer extensions, and takes one pattern only.
    const std::wstring pattern = folder.native() + L"\\*";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder without a single entry, not even the dot ones, such as an empty drive root,
        // gives an empty list, not a failure.
        if (code == ERROR_FILE_NOT_FOUND) return names;
        throw platform::win32::FileError(code, Utf8(folder.native()));
    }
    constexpr DWORD kNotListed = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_DEVICE;
    do {
        if (found.dwFileAttributes & kNotListed) continue;
        std::wstring name = found.cFileName;
        if (platform::IsDatabaseName(std::wstring_view(name))) names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may overwrite it. The loop stops on a failure as well as after
    // the last entry, and this code tells them apart.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) throw platform::win32::FileError(code, Utf8(folder.native()));

    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                               static_cast<int>(b.size()), TRUE);
        // Names equal but for case are ordered by code unit, so the order stays fixed.
        return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a < b;
    });
    return names;
}

}  // namespace pelmora::win32
