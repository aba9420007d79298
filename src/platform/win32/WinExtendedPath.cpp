#include "platform/win32/WinExtendedPath.h"

#include <windows.h>

#include <vector>

namespace pelmora::platform::win32 {

namespace {

// A folder's name leaves room for an 8.3 file name within MAX_PATH.
constexpr std::size_t kShortEnough = MAX_PATH - 12;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::wstring ExtendedPath(const std::wstring& path) {
    if (path.empty() || StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
    // The call resolves a relative path against the current folder, which
    // may itself be long; it is not limited to MAX_PATH.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;  // the file call will fail and say why
    std::vector<wchar_t> buffer(needed);
    const DWORD got = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
    if (got == 0 || got >= needed) return path;
    const std::wstring full(buffer.data(), got);
    if (full.size() < kShortEnough) return path;
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace pelmora::platform::win32
