// The settings file on Windows. What is checked, on the handle that is then
// read:
// - it is a file on a disk, not a folder, device or link (reparse point);
// - its owner is the user running the program, the Administrators group or
//   SYSTEM;
// - its access control list lets read or write it nobody but its owner,
//   Administrators and SYSTEM: any other allowing entry that applies to the
//   file itself (Users, Everyone, Authenticated Users, another user, ...)
//   with read, write or full rights opens it to others, and so does a file
//   with no list at all (which lets everyone in). Deny entries, and entries
//   that only pass to files created inside, are not counted.
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/SettingsFile.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinExtendedPath.h"
#include "platform/win32/WinText.h"

namespace pelmora::platform {

namespace {

constexpr ACCESS_MASK kReadOrWrite = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                                     GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | WRITE_DAC | WRITE_OWNER;

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() { CloseHandle(handle); }
};

struct LocalFreer {
    void* memory = nullptr;
    ~LocalFreer() {
        if (memory) LocalFree(memory);
    }
};

bool IsAdministratorsOrSystem(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// The SID of the user this process runs as; empty when it cannot be read.
std::vector<BYTE> CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    const HandleCloser closer{token};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    std::vector<BYTE> copy(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

std::string SidText(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        std::wstring full = domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
        return win32::Utf8(full);
    }
    return "an unknown account";
}

}  // namespace

std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file) {
    const std::string name = win32::Utf8(file.native());
    const std::wstring systemName = win32::ExtendedPath(file.native());
    const auto cannotRead = [&name](DWORD code) {
        return Error(errc::PathFileAccessError,
                     "Cannot read the settings file " + name + ": " + win32::FileError(code, name).Description(),
                     win32::SystemErrorDetail(code));
    };
    const auto notRegular = [&name] {
        return Error(errc::PathFileAccessError, "The settings file " + name + " is not a regular file.");
    };

    // The reparse flag opens a link itself, so that it can be refused.
    HANDLE handle = CreateFileW(systemName.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // No file, or no folder for it: no settings, as on POSIX.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
        const DWORD attributes = GetFileAttributesW(systemName.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) throw notRegular();
        throw cannotRead(code);
    }
    const HandleCloser closer{handle};

    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK) throw notRegular();
    if (!GetFileInformationByHandle(handle, &info)) throw cannotRead(GetLastError());
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) throw notRegular();

    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalFreer descriptor;
    const DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor.memory);
    if (status != ERROR_SUCCESS) throw cannotRead(status);

    // Someone else's file could hand Pelmora a password of their choosing;
    // the administrators' and the system's are the machine's own.
    std::vector<BYTE> user = CurrentUser();
    if (user.empty()) throw cannotRead(GetLastError());
    if (owner == nullptr || (!EqualSid(owner, user.data()) && !IsAdministratorsOrSystem(owner))) {
        throw Error(errc::PermissionDenied, "The settings file " + name +
                                                " holds the database password and belongs to " +
                                                (owner ? SidText(owner) : std::string("no one")) +
                                                ". It must belong to you, Administrators or SYSTEM: takeown /f \"" +
                                                name + "\"");
    }

    bool open = dacl == nullptr;
    for (DWORD i = 0; !open && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) throw cannotRead(GetLastError());
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((ace->Mask & kReadOrWrite) == 0) continue;
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (EqualSid(sid, owner) || IsAdministratorsOrSystem(sid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid))
            continue;
        open = true;
    }
    if (open) {
        throw Error(errc::PermissionDenied,
                    "The settings file " + name +
                        " holds the database password and other users can access it. Allow only its owner, "
                        "Administrators and SYSTEM: icacls \"" + name +
                        "\" /inheritance:r /grant:r \"%USERNAME%:F\" *S-1-5-32-544:F *S-1-5-18:F");
    }

    std::string content;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) throw cannotRead(GetLastError());
        if (got == 0) break;
        content.append(buffer, got);
    }
    return content;
}

bool NameExists(const std::filesystem::path& name, bool mustExist) {
    if (GetFileAttributesW(win32::ExtendedPath(name.native()).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (mustExist) throw win32::FileError(GetLastError(), win32::Utf8(name.native()));
    return false;
}

}  // namespace pelmora::platform
