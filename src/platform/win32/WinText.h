// The program holds text as UTF-8; Windows' own calls take UTF-16.
#pragma once

#include <string>

namespace pelmora::platform::win32 {

// Invalid UTF-8 becomes U+FFFD, as the system's conversion gives it.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// The system's ANSI code page; characters it lacks as the conversion gives them.
std::string Ansi(const std::wstring& wide);

}  // namespace pelmora::platform::win32
