// The error numbers users see and look up: each named number is the one the
// engine's README and the user documentation give, and a failed file-system
// call maps to the number and text of its kind. Tests elsewhere compare
// against the names, so a name bound to another number would pass there;
// here it cannot.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/Error.h"
#include "platform/FileError.h"

namespace pelmora {
namespace {

TEST(ErrorNumbers, AreTheDocumentedOnes) {
    const struct {
        const char* name;
        std::int32_t value;
        std::int32_t documented;
    } cases[] = {
        {"Overflow", errc::Overflow, 6},
        {"OutOfMemory", errc::OutOfMemory, 7},
        {"TypeMismatch", errc::TypeMismatch, 13},
        {"FileNotFound", errc::FileNotFound, 3024},
        {"ReadOnly", errc::ReadOnly, 3027},
        {"NotValidPassword", errc::NotValidPassword, 3031},
        {"IoError", errc::IoError, 3043},
        {"WriteNotVerified", errc::WriteNotVerified, 3044},
        {"CannotOpenFile", errc::CannotOpenFile, 3051},
        {"QuerySyntax", errc::QuerySyntax, 3075},
        {"NoSuchTable", errc::NoSuchTable, 3078},
        {"ItemNotFound", errc::ItemNotFound, 3265},
        {"UnrecognizedFormat", errc::UnrecognizedFormat, 3343},
        {"ObjectClosed", errc::ObjectClosed, 3704},
        {"ObjectOpen", errc::ObjectOpen, 3705},
        {"ProviderNotFound", errc::ProviderNotFound, 3706},
        {"CryptoFailure", errc::CryptoFailure, -2147220991},
        {"DeviceIoError", platform::errc::DeviceIoError, 57},
        {"DiskFull", platform::errc::DiskFull, 61},
        {"TooManyFiles", platform::errc::TooManyFiles, 67},
        {"PermissionDenied", platform::errc::PermissionDenied, 70},
        {"PathFileAccessError", platform::errc::PathFileAccessError, 75},
        {"PathNotFound", platform::errc::PathNotFound, 76},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.documented) << c.name;
}

TEST(FileErrorTest, EachKindOfFailureHasItsNumberAndTextNamingThePath) {
    const struct {
        int errnoValue;
        std::int32_t number;
        const char* text;
    } cases[] = {
        {ENOENT, 76, "Path not found"},         {ENOTDIR, 76, "Path not found"},
        {EACCES, 70, "Permission denied"},      {EPERM, 70, "Permission denied"},
        {EROFS, 70, "Permission denied"},       {ETXTBSY, 70, "Permission denied"},
        {ENOSPC, 61, "Disk full"},              {EDQUOT, 61, "Disk full"},
        {EIO, 57, "Device I/O error"},          {EMFILE, 67, "Too many files"},
        {ENFILE, 67, "Too many files"},         {EISDIR, 75, "Path/File access error"},
        {EINVAL, 75, "Path/File access error"}, {0, 75, "Path/File access error"},
    };
    for (const auto& c : cases) {
        const Error error = platform::FileError(c.errnoValue, "/data/Pelmora2024315.log");
        EXPECT_EQ(error.Number(), c.number) << "errno " << c.errnoValue;
        EXPECT_EQ(error.Description(), std::string(c.text) + ": /data/Pelmora2024315.log") << "errno " << c.errnoValue;
    }
}

// A failed call on an open database keeps the description the engine's
// documentation quotes, and carries the system's number and text for the
// cause in Detail().
TEST(FileErrorTest, FailedCallsOnAnOpenFileCarryTheSystemsNumberAndText) {
    const struct {
        int errnoValue;
        std::int32_t number;
        const char* description;
        const char* detail;
    } cases[] = {
        {EIO, 3043, "Disk or network error: read of '/d/x.mdb' failed (Input/output error).",
         "errno 5: Input/output error"},
        {ENOSPC, 61, "Disk full: read of '/d/x.mdb' failed (No space left on device).",
         "errno 28: No space left on device"},
        {ENOLCK, 3043, "Disk or network error: read of '/d/x.mdb' failed (No locks available).",
         "errno 37: No locks available"},
    };
    for (const auto& c : cases) {
        const Error error = platform::FileIoError(c.errnoValue, "read of", "/d/x.mdb");
        EXPECT_EQ(error.Number(), c.number) << c.detail;
        EXPECT_EQ(error.Description(), c.description);
        EXPECT_EQ(error.Detail(), c.detail);
    }
}

}  // namespace
}  // namespace pelmora
