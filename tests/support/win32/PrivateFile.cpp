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

}  // namespace pelmora::test
