/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page with two calls to Windows: the first,
 * given no buffer, returns the size needed, and the second fills a string of that size. Empty text
 * returns early, since these calls fail on a length of zero.
 */
#include "platform/win32/WinText.h"

#include <windows.h>

#include <climits>

#include "core/Error.h"

namespace pelmora::platform::win32 {

namespace {

// Windows takes lengths as int; a larger size would turn negative in the cast, and -1 means
// null-terminated.
int Length(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw OutOfMemoryError();
    return static_cast<int>(size);
}

std::string Narrow(UINT codePage, const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), Length(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw OutOfMemoryError();
    // No terminator is counted in n, as the length was passed explicitly: a lone U+00E9 gives 2 in
    // UTF-8.
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), Length(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), nullptr, 0);
    if (n <= 0) throw OutOfMemoryError();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& wide) { return Narrow(CP_UTF8, wide); }

std::string Ansi(const std::wstring& wide) { return Narrow(CP_ACP, wide); }

}  // namespace pelmora::platform::win32
