// The Windows build's platform: the system clock, the program file's folder
// from the module name, the user's locale for the time stamp, and the ANSI
// code page for the run log.
#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "platform/FileError.h"
#include "platform/Processors.h"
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
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr) == 0) BadMoment();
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

fs::path FileInFolder(const fs::path& folder, const std::string& fileName) {
    return fs::path(folder.native() + L'\\' + win32::Wide(fileName));
}

namespace {

fs::path KnownFolder(REFKNOWNFOLDERID id, const char* what) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    if (FAILED(result)) {
        CoTaskMemFree(path);
        throw NumberedFileError(errc::PathNotFound, what, win32::SystemErrorDetail(static_cast<DWORD>(result)));
    }
    fs::path folder(path);
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

// The user's own application data: local (this machine) for the log,
// roaming for settings, as Windows programs keep them.
fs::path UserStateFolder() { return KnownFolder(FOLDERID_LocalAppData, "%LOCALAPPDATA%"); }

fs::path UserConfigFolder() { return KnownFolder(FOLDERID_RoamingAppData, "%APPDATA%"); }

bool CanWriteFolder(const fs::path& folder) {
    // The access list decides, and only trying tells: a file that goes
    // when closed.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::wstring probe = folder.native() + L"\\pelmora-write-test-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(attempt) + L".tmp";
        HANDLE file =
            CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

namespace {

// Whether folder is top or lies below it, letter case aside.
bool IsWithin(const std::wstring& folder, const std::wstring& top) {
    if (top.empty() || folder.size() < top.size()) return false;
    const int length = static_cast<int>(top.size());
    if (CompareStringOrdinal(folder.c_str(), length, top.c_str(), length, TRUE) != CSTR_EQUAL) return false;
    return folder.size() == top.size() || folder[top.size()] == L'\\' || folder[top.size()] == L'/' ||
           top.back() == L'\\';
}

}  // namespace

bool MayFollowLink(const fs::path&, const fs::path&) { return true; }

bool IsInstalledProgramFolder(const fs::path& folder) {
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        PWSTR top = nullptr;
        // A system without the folder has nothing installed there.
        const bool known = SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &top));
        const bool within = known && IsWithin(folder.native(), top);
        CoTaskMemFree(top);
        if (within) return true;
    }
    return !CanWriteFolder(folder);
}

void CreatePrivateFolder(const fs::path& folder) {
    if (folder.empty()) return;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw NumberedFileError(errc::PathNotFound, win32::Utf8(folder.native()));  // no call failed
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) CreatePrivateFolder(folder.parent_path());
    // Within the user's profile the folder takes the profile's access, which
    // is the user's own; another job may have made it in the meantime.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw win32::FileError(GetLastError(), win32::Utf8(folder.native()));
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
        if (capacity >= 32768) throw NumberedFileError(errc::PathFileAccessError, "the program file");  // no call failed
    }
}

// Every user's run log lies in their own application data.
std::optional<fs::path> SystemLogFolder() { return std::nullopt; }

}  // namespace system

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    unsigned processors = 0;
    for (; process != 0; process &= process - 1) ++processors;
    return processors;
}

}  // namespace pelmora::platform
