// The engine's files on Windows: wide-character names, positioned reads and
// writes through OVERLAPPED offsets on a synchronous handle, and byte-range
// locks with LockFileEx, as the Jet engine itself locks on this system.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/FileIo.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinExtendedPath.h"
#include "platform/win32/WinText.h"

namespace pelmora::platform {

namespace {

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

// Length 0 reaches to the end of any file; the system takes any range, also
// one past the end of the file.
std::uint64_t Span(ByteRange range) { return range.length == 0 ? UINT64_MAX - range.offset : range.length; }

// As FileIoError on POSIX: a full disk is 61, so that the user knows what to
// free; anything else the engine's 3043.
[[noreturn]] void Failed(const char* what, const std::string& path, DWORD code) {
    const std::string reason = "system error " + std::to_string(code);
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        throw Error(platform::errc::DiskFull,
                    std::string("Disk full: ") + what + " '" + path + "' failed (" + reason + ").",
                    win32::SystemErrorDetail(code));
    throw Error(pelmora::errc::IoError,
                std::string("Disk or network error: ") + what + " '" + path + "' failed (" + reason + ").",
                win32::SystemErrorDetail(code));
}

bool IsMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE || code == ERROR_BAD_PATHNAME ||
           code == ERROR_FILENAME_EXCED_RANGE;
}

class WinFile final : public File {
public:
    // `name` is the name the file was opened by, `path` the user's text.
    WinFile(HANDLE handle, std::wstring name, std::string path, Access access)
        : handle_(handle), name_(std::move(name)), path_(std::move(path)), access_(access) {}
    ~WinFile() override {
        // Locks go with the handle anyway; release them first, as the system
        // asks, so that another process sees them gone at once.
        for (const Held& held : held_) {
            OVERLAPPED ov = At(held.offset);
            UnlockFileEx(handle_, 0, static_cast<DWORD>(held.length), static_cast<DWORD>(held.length >> 32), &ov);
        }
        CloseHandle(handle_);
    }

    std::uint64_t Size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_, &size)) Failed("size of", path_, GetLastError());
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            OVERLAPPED ov = At(offset + done);
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(handle_, buffer + done, ask, &got, &ov)) {
                const DWORD code = GetLastError();
                if (code == ERROR_HANDLE_EOF) break;
                Failed("read of", path_, code);
            }
            if (got == 0) break;  // the file ends here
            done += got;
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            OVERLAPPED ov = At(offset + done);
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
            DWORD put = 0;
            if (!WriteFile(handle_, buffer + done, ask, &put, &ov)) Failed("write to", path_, GetLastError());
            if (put == 0) Failed("write to", path_, ERROR_WRITE_FAULT);
            done += put;
        }
    }

    void Sync() override {
        if (!FlushFileBuffers(handle_)) Failed("sync of", path_, GetLastError());
    }

    bool RangeLockedByOthers(ByteRange range) override {
        // A range this handle holds cannot be tested through it (the test
        // would meet its own lock); nobody else can hold any of it, since
        // the lock is exclusive. Test only the parts outside.
        std::uint64_t from = range.offset;
        const std::uint64_t end = range.offset + Span(range);
        std::vector<Held> held = held_;
        std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.offset < b.offset; });
        for (const Held& h : held) {
            const std::uint64_t hEnd = h.offset + h.length;
            if (hEnd <= from || h.offset >= end) continue;
            if (h.offset > from && TestLocked(from, h.offset - from)) return true;
            from = std::max(from, hEnd);
            if (from >= end) return false;
        }
        return from < end && TestLocked(from, end - from);
    }

    // Windows has no lock on a file as a whole apart from byte ranges; what
    // stands for one is another program's open that may write: one that
    // shares no writing fails a writable Open (3045), and a read-only open
    // finds any by asking, once, to share no writing itself.
    bool WholeFileLockedByOthers() override {
        // While this handle may write, no open that shares no writing can
        // start, and one from before would have failed this open.
        if (access_ == Access::ReadWrite) return false;
        HANDLE probe = CreateFileW(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            return false;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION) return true;
        // Gone from this name since: no one holds it there.
        if (IsMissing(code)) return false;
        Failed("lock test on", path_, code);
    }

    bool TryLockRange(ByteRange range) override {
        const std::uint64_t length = Span(range);
        if (!Lock(range.offset, length)) return false;
        held_.push_back({range.offset, length});
        return true;
    }

private:
    struct Held {
        std::uint64_t offset;
        std::uint64_t length;
    };

    // Takes an exclusive lock without waiting: false when another holds a
    // lock on any of the range.
    bool Lock(std::uint64_t offset, std::uint64_t length) {
        OVERLAPPED ov = At(offset);
        if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(length),
                       static_cast<DWORD>(length >> 32), &ov))
            return true;
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
        Failed("lock of", path_, code);
    }

    bool TestLocked(std::uint64_t offset, std::uint64_t length) {
        if (!Lock(offset, length)) return true;
        OVERLAPPED ov = At(offset);
        if (!UnlockFileEx(handle_, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov))
            Failed("lock test on", path_, GetLastError());
        return false;
    }

    HANDLE handle_;
    std::wstring name_;
    std::string path_;
    Access access_;
    std::vector<Held> held_;
};

class WinFileSystem final : public FileSystem {
public:
    std::unique_ptr<File> Open(const std::string& path, Access access) override {
        const std::wstring name = win32::ExtendedPath(win32::Wide(path));
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            if (code == ERROR_SHARING_VIOLATION) InUse(path, code);
            if (IsMissing(code)) NotFound(path, code);
            if (code == ERROR_ACCESS_DENIED) throw win32::FileError(code, path);
            CannotOpen(path, code);
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) NotFound(path);
        // The system refuses to write a read-only file to anyone, also to a
        // process it would otherwise let (as Wine does for root).
        if (access == Access::ReadWrite && (attributes & FILE_ATTRIBUTE_READONLY)) ReadOnlyFile();

        // Others may go on reading and writing: Jet shares a database and
        // arbitrates with byte-range locks, not with the open.
        const DWORD desired = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        HANDLE handle = CreateFileW(name.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Opened elsewhere without sharing: exclusively, or by one that
            // refuses our access.
            if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) InUse(path, code);
            if (IsMissing(code)) NotFound(path, code);
            if (access == Access::ReadWrite && (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT)) {
                // Refused writing, or any access: only a file it may read is
                // read-only.
                if (!Readable(name)) throw win32::FileError(code, path);
                ReadOnlyFile(code);
            }
            if (code == ERROR_ACCESS_DENIED) throw win32::FileError(code, path);
            CannotOpen(path, code);
        }
        if (const DWORD type = GetFileType(handle); type != FILE_TYPE_DISK) {
            CloseHandle(handle);
            throw NotARegularFileError(path, type == FILE_TYPE_PIPE ? "not a regular file but a pipe"
                                                                   : "not a regular file but a device");
        }
        return std::make_unique<WinFile>(handle, name, path, access);
    }

    std::vector<std::string> FolderEntries(const std::string& folder) override {
        std::vector<std::string> names;
        std::wstring pattern = win32::Wide(folder);
        // One separator: the extended form takes a doubled one literally.
        pattern += !pattern.empty() && (pattern.back() == L'\\' || pattern.back() == L'/') ? L"*" : L"\\*";
        pattern = win32::ExtendedPath(pattern);
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) return names;
            throw win32::FileError(code, folder);
        }
        do {
            names.push_back(win32::Utf8(found.cFileName));
        } while (FindNextFileW(search, &found));
        const DWORD code = GetLastError();
        FindClose(search);
        if (code != ERROR_NO_MORE_FILES) throw win32::FileError(code, folder);
        return names;
    }

private:
    static bool Readable(const std::wstring& name) {
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
        CloseHandle(handle);
        return true;
    }
    // `code`: what the failed call left in GetLastError; ERROR_SUCCESS where
    // a check of what a call returned failed instead.
    static std::string CauseDetail(DWORD code) {
        return code == ERROR_SUCCESS ? std::string() : win32::SystemErrorDetail(code);
    }
    [[noreturn]] static void NotFound(const std::string& path, DWORD code = ERROR_SUCCESS) {
        throw FileNotFoundError(path, CauseDetail(code));
    }
    [[noreturn]] static void CannotOpen(const std::string& path, DWORD code = ERROR_SUCCESS) {
        throw CannotOpenFileError(path, CauseDetail(code));
    }
    [[noreturn]] static void InUse(const std::string& path, DWORD code) { throw FileInUseError(path, CauseDetail(code)); }
    [[noreturn]] static void ReadOnlyFile(DWORD code = ERROR_SUCCESS) { throw ReadOnlyError(CauseDetail(code)); }
};

}  // namespace

FileSystem& SystemFileSystem() {
    static WinFileSystem system;
    return system;
}

std::uint64_t PhysicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

}  // namespace pelmora::platform
