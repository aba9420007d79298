// A private file on Windows: an access list of its own (nothing inherited
// from the folder) that lets in only the current user, Administrators and
// SYSTEM.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>
#include <string>

#include "support/TestSupport.h"

namespace pelmora::test {

void SetFileAccess(const std::filesystem::path& file, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        throw std::runtime_error("bad security descriptor");
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const DWORD status = SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set the access of " + file.string());
}

bool EveryoneMayRead(const std::filesystem::path& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount && !found; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) break;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        found = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                IsWellKnownSid(const_cast<DWORD*>(&ace->SidStart), WinWorldSid) && (ace->Mask & FILE_READ_DATA);
    }
    LocalFree(descriptor);
    return found;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void MakePrivate(const std::filesystem::path& file) {
    // Wine keeps access in the host's mode bits and cannot store this list;
    // its test runs create every file private (tests/win32/wine-run.sh).
    if (UnderWine()) return;
    // OW: the owner; BA: Administrators; SY: SYSTEM.
    SetFileAccess(file, L"D:P(A;;FA;;;OW)(A;;FA;;;BA)(A;;FA;;;SY)");
}

void MakeOpenToOthers(const std::filesystem::path& file) {
    if (!UnderWine()) {
        SetFileAccess(file, L"D:P(A;;FA;;;OW)(A;;FR;;;WD)");
        return;
    }
    // Wine shows "other" read bits as read access for Everyone; it cannot
    // set them itself, but it runs host programs.
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) throw std::runtime_error("no wine_get_unix_file_name");
    char* name = unixName(file.c_str());
    std::wstring command = L"Z:\\bin\\chmod 644 \"";
    for (const char* c = name; *c; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    command += L"\"";
    HeapFree(GetProcessHeap(), 0, name);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error("cannot run chmod");
    // Wine neither waits for a host program nor passes on its status: wait
    // until the file shows Everyone's access.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int tries = 0; tries < 500 && !EveryoneMayRead(file); ++tries) Sleep(10);
    if (!EveryoneMayRead(file)) throw std::runtime_error("chmod did not open " + file.string());
}

void PutFile(const std::filesystem::path& file, const std::string& bytes) {
    // The library's streams take only the code page's names here.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + file.string());
    DWORD put = 0;
    const BOOL ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(handle);
    if (!ok || put != bytes.size()) throw std::runtime_error("cannot write " + file.string());
}

HeldOpen::HeldOpen(const std::filesystem::path& file, unsigned long access, unsigned long sharing)
    : handle_(CreateFileW(file.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
}

HeldOpen::~HeldOpen() { CloseHandle(handle_); }

// Others may still read it, as the tests do to compare its bytes.
ExclusiveOpen::ExclusiveOpen(const std::filesystem::path& file)
    : HeldOpen(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ) {}

}  // namespace pelmora::test
