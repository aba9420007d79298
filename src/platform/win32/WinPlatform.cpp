// The Windows build's platform: the system clock, the program file's folder
// from the module name, the user's locale for the time stamp, and the ANSI
// code page for the run log.
#include <windows.h>

#include <vector>

#include "platform/SystemPlatform.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace fs = std::filesystem;

namespace pelmora::platform {

namespace {

SYSTEMTIME AsSystemTime(const LocalDateTime& moment) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(moment.year);
    st.wMonth = static_cast<WORD>(moment.month);
    st.wDay = static_cast<WORD>(moment.day);
    st.wHour = static_cast<WORD>(moment.hour);
    st.wMinute = static_cast<WORD>(moment.minute);
    st.wSecond = static_cast<WORD>(moment.second);
    return st;
}

// A date the system cannot format is no date: the clock or a test gave
// nonsense, and the log must say so rather than guess.
[[noreturn]] void BadMoment() { throw Error(5, "Invalid procedure call or argument"); }

}  // namespace

std::string LocalTimeStamp(const LocalDateTime& moment) {
    const SYSTEMTIME st = AsSystemTime(moment);
    wchar_t date[128];
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr) == 0)
        BadMoment();
    std::wstring stamp = date;
    if (moment.hour != 0 || moment.minute != 0 || moment.second != 0) {
        wchar_t time[128];
        // No flags: the locale's long time format.
        if (GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, time, 128) == 0) BadMoment();
        stamp += L' ';
        stamp += time;
    }
    return win32::Utf8(stamp);
}

std::string LogText(const std::string& utf8) { return win32::Ansi(win32::Wide(utf8)); }

fs::path PathFromText(const std::string& text) { return fs::path(win32::Wide(text)); }

std::string PathText(const fs::path& path) { return win32::Utf8(path.native()); }

fs::path FileInFolder(const fs::path& folder, const std::string& fileName) {
    return fs::path(folder.native() + L'\\' + win32::Wide(fileName));
}

fs::path CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(size + 1);
    const DWORD got = size == 0 ? 0 : GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (got == 0 || got >= buffer.size()) throw win32::FileError(GetLastError(), ".");
    return fs::path(std::wstring(buffer.data(), got));
}

namespace system {

LocalDateTime Now() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

fs::path ProgramFolder() {
    // The name can be longer than MAX_PATH; grow until it fits.
    for (DWORD capacity = MAX_PATH;; capacity *= 2) {
        std::vector<wchar_t> buffer(capacity);
        const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (got == 0) throw win32::FileError(GetLastError(), "the program file");
        if (got < capacity) return fs::path(std::wstring(buffer.data(), got)).parent_path();
        if (capacity >= 32768) throw win32::FileError(ERROR_FILENAME_EXCED_RANGE, "the program file");
    }
}

}  // namespace system

}  // namespace pelmora::platform
