// The folder search on Windows: the same rules as on POSIX, with Windows'
// own marks. Hidden and system entries stand for dot names; a reparse point
// (junction or symbolic link) to a folder is never followed, so no loop can
// arise; a file's identity is its volume and file index; paths are joined
// with a backslash.
#include "cli/FindDatabases.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/DatabaseName.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinExtendedPath.h"
#include "platform/win32/WinText.h"

namespace pelmora::cli {

namespace {

using platform::win32::ExtendedPath;
using platform::win32::Utf8;
using platform::win32::Wide;

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L'\\' + name;
}

using FileIdentity = std::tuple<DWORD, DWORD, DWORD>;  // volume, file index high and low

// Where a link leads, the target's identity; none when the file cannot be
// asked (then it is checked and fails there, with its own error).
std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
    HANDLE handle = CreateFileW(ExtendedPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

class Search final : public TargetSearch {
public:
    explicit Search(std::vector<Target>& found) : found_(found) {}

    std::size_t Reached() const override { return reached_; }

    // A folder named on the command line is searched even through a link.
    bool IsFolder(const std::string& operand) override {
        const DWORD attributes = GetFileAttributesW(ExtendedPath(Wide(operand)).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    void Folder(const std::string& operand) override { Folder(Wide(operand)); }

    void File(const std::string& path) override {
        if (FirstTime(Wide(path))) found_.push_back({path, std::nullopt});
    }

private:
    void Folder(const std::wstring& folder) {
        WIN32_FIND_DATAW entry{};
        // Paths stay as the user wrote them, joined; only the calls get
        // the extended form that a deep folder needs.
        HANDLE search = FindFirstFileExW(ExtendedPath(Join(folder, L"*")).c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND)
                found_.push_back({Utf8(folder), platform::win32::FileError(code, Utf8(folder))});
            return;
        }
        std::vector<WIN32_FIND_DATAW> entries;
        do {
            constexpr DWORD kSkipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
            const std::wstring_view name = entry.cFileName;
            // Hidden names, and with them the folder itself and its parent.
            if (name[0] != L'.' && !(entry.dwFileAttributes & kSkipped))
                entries.push_back(entry);
        } while (FindNextFileW(search, &entry));
        const DWORD code = GetLastError();
        FindClose(search);
        if (code != ERROR_NO_MORE_FILES) {
            found_.push_back({Utf8(folder), platform::win32::FileError(code, Utf8(folder))});
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
            return std::wstring_view(a.cFileName) < std::wstring_view(b.cFileName);
        });
        for (const WIN32_FIND_DATAW& e : entries) {
            const std::wstring path = Join(folder, e.cFileName);
            if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!(e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Folder(path);
                continue;
            }
            // A link to a database file is checked, as on POSIX; devices are
            // not files.
            if (!platform::IsDatabaseName(std::wstring_view(e.cFileName)) ||
                (e.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
                continue;
            ++reached_;
            if (FirstTime(path)) found_.push_back({Utf8(path), std::nullopt});
        }
    }

    bool FirstTime(const std::wstring& path) {
        const std::optional<FileIdentity> identity = IdentityOf(path);
        return !identity || files_.insert(*identity).second;
    }

    std::vector<Target>& found_;
    std::set<FileIdentity> files_;
    std::size_t reached_ = 0;
};

}  // namespace

std::vector<Target> FindTargets(const std::vector<std::string>& operands, bool recursive) {
    std::vector<Target> targets;
    Search search(targets);
    SearchOperands(operands, recursive, search, targets);
    return targets;
}

}  // namespace pelmora::cli
