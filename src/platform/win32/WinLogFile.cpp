// The run log's append on Windows: the file opened for appending (created
// when missing), never through a link, written and closed on every call.
#include <windows.h>

#include "platform/FileError.h"
#include "platform/LogFile.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinExtendedPath.h"
#include "platform/win32/WinText.h"

namespace pelmora::platform {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    // A close that fails may have lost written data: report it.
    DWORD Close() {
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok ? ERROR_SUCCESS : GetLastError();
    }

private:
    HANDLE h_;
};

[[noreturn]] void NotAFile(const std::string& path) {
    throw Error(errc::PathFileAccessError, "Path/File access error: " + path);
}

void WriteAll(HANDLE file, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // All ones as the offset: at the end of the file, whoever else
        // appends meanwhile.
        OVERLAPPED ov{};
        ov.Offset = 0xFFFFFFFFu;
        ov.OffsetHigh = 0xFFFFFFFFu;
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, &ov))
            throw win32::FileError(GetLastError(), path);
        if (put == 0) throw win32::FileError(ERROR_WRITE_FAULT, path);
        done += put;
    }
}

}  // namespace

void AppendLogLine(const std::filesystem::path& path, const std::string& bytes) {
    const std::string shown = win32::Utf8(path.native());
    const std::wstring name = win32::ExtendedPath(path.native());
    // The reparse flag opens a link itself, never what it points to, so that
    // it can be refused.
    Handle file(CreateFileW(name.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder where the file should be: not a file at all.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            NotAFile(shown);
        throw win32::FileError(code, shown);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) NotAFile(shown);
    if (!GetFileInformationByHandle(file.get(), &info)) throw win32::FileError(GetLastError(), shown);
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) NotAFile(shown);
    // A second name for another file is a link too.
    if (info.nNumberOfLinks > 1) NotAFile(shown);

    // A line cut short (a crash, a full disk) is ended first, so that this
    // line starts at the beginning of one.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    std::string data;
    if (size > 0) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
        char last = 0;
        DWORD got = 0;
        if (!ReadFile(file.get(), &last, 1, &got, &ov)) throw win32::FileError(GetLastError(), shown);
        if (got == 1 && last != '\n') data = "\r\n";
    }
    data += bytes;
    WriteAll(file.get(), data, shown);
    if (const DWORD code = file.Close(); code != ERROR_SUCCESS) throw win32::FileError(code, shown);
}

}  // namespace pelmora::platform
