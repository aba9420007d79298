// Whether the settings file lies open to others on Windows: its access
// control list may let read or write the file only its owner, the built-in
// Administrators group and the SYSTEM account. Any other allowing entry that
// applies to the file itself (Users, Everyone, Authenticated Users, another
// user, ...) with read or write rights opens it to others; so does a missing
// list (no list means everyone has full access). Deny entries and entries
// that only pass to children are not counted.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/PrivateFile.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace pelmora::platform {

namespace {

constexpr ACCESS_MASK kReadOrWrite = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                                     GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | WRITE_DAC | WRITE_OWNER;

struct LocalMemory {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~LocalMemory() {
        if (descriptor) LocalFree(descriptor);
    }
};

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// The SID of an allowing entry, or null for entries of other kinds.
PSID AllowedSid(const ACE_HEADER* header, ACCESS_MASK& mask) {
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        mask = ace->Mask;
        return const_cast<DWORD*>(&ace->SidStart);
    }
    return nullptr;
}

}  // namespace

bool PrivateFileExists(const std::filesystem::path& file) {
    const std::string shown = win32::Utf8(file.native());
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
        throw Error(errc::PathFileAccessError, "Cannot read the settings file " + shown + ": " +
                                                   win32::FileError(code, shown).Description());
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        throw Error(errc::PathFileAccessError, "The settings file " + shown + " is not a regular file.");

    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory memory;
    const DWORD status = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                               &dacl, nullptr, &memory.descriptor);
    if (status != ERROR_SUCCESS) {
        throw Error(errc::PathFileAccessError, "Cannot read the access rights of the settings file " + shown + ": " +
                                                   win32::FileError(status, shown).Description());
    }

    bool open = dacl == nullptr;
    for (DWORD i = 0; !open && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            throw Error(errc::PathFileAccessError, "Cannot read the access rights of the settings file " + shown + ".");
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        ACCESS_MASK mask = 0;
        PSID sid = AllowedSid(header, mask);
        if (sid == nullptr || (mask & kReadOrWrite) == 0) continue;
        if ((owner && EqualSid(sid, owner)) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
            IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinCreatorOwnerRightsSid))
            continue;
        open = true;
    }
    if (open) {
        throw Error(errc::PermissionDenied,
                    "The settings file " + shown +
                        " holds the database password and other users can access it. Allow only its owner, "
                        "Administrators and SYSTEM: icacls \"" + shown +
                        "\" /inheritance:r /grant:r \"%USERNAME%:F\" Administrators:F SYSTEM:F");
    }
    return true;
}

}  // namespace pelmora::platform
