// Helpers shared by the test suites: where the fixtures are, and throw-away
// folders to copy them into (the originals are read-only and shared).
//
// Fixtures are named relative to a fixtures root, e.g. "scenarios/seeds-v2000.mdb".
// "scenarios/..." and "ace/scenarios/..." are the repository's own tests/data,
// unpacked by the build, and always there. Everything else ("real/...",
// "ace/real/...", "ace/encrypted/...") comes from ../shared/fixtures beside the
// checkout, which a clone may not have: a test that needs such a file skips,
// with the reason, when its folder is absent (never when only the file is:
// that is a fault of the test).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::test {

// The unpacked tests/data, laid out as scenarios/ and ace/scenarios/.
std::filesystem::path DataDir();
// ../shared/fixtures, as configured at build time; it may not exist.
std::filesystem::path SharedFixturesDir();
// The file a relative fixture name stands for, in DataDir() or SharedFixturesDir().
std::filesystem::path Fixture(const std::string& relative);
// Why the fixture cannot be had (its shared folder is absent), or nullopt.
std::optional<std::string> WhyAbsent(const std::string& relative);

// Every database mdbtools reads, as relative names, sorted: *.mdb and
// *.accdb under real/, scenarios/ and ace/ (its encrypted *.accdb files left
// out). A shared
// folder that is absent stands in the list as the folder's own name ("real/"),
// for which WhyAbsent() gives the reason: a suite made from this list reports
// the missing set as a skip instead of quietly testing less.
std::vector<std::string> AllFixtureDatabases();

// Fixtures a test had to leave out: it runs on the others, then reports the
// skip with PELMORA_SKIP_IF_ABSENT.
class AbsentFixtures {
public:
    // True when `relative` is absent; it is then noted.
    bool Take(const std::string& relative);
    bool empty() const { return reasons_.empty(); }
    std::string Reason() const;

private:
    std::vector<std::string> reasons_;
};

std::vector<unsigned char> ReadAll(const std::filesystem::path& file);
// The file's bytes as text; empty when it is missing or cannot be read.
std::string ReadText(const std::filesystem::path& file);
// Little-endian fields of a database image, for tests that damage or
// rearrange one.
inline void Put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}
inline void Put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    for (int n = 0; n < 4; ++n) bytes[at + n] = static_cast<unsigned char>(value >> (8 * n));
}

// Creates or replaces `file` with `bytes`.
void WriteAll(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);
// Unpacks a .gz file into `to` with the host's gzip (a Windows test cannot
// run it); the command on failure.
::testing::AssertionResult Gunzip(const std::filesystem::path& packed, const std::filesystem::path& to);

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Copies a fixture in (writable), returns the copy's path.
    std::filesystem::path CopyFixture(const std::string& relative, const std::string& asName = "") const;

private:
    std::filesystem::path path_;
};

// Changes the process's current folder for the lifetime of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

// Sets an environment variable for the lifetime of the object, and puts
// back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Lets only the file's owner (on Windows also Administrators and SYSTEM)
// read and write it, as a settings file with a password must be.
void MakePrivate(const std::filesystem::path& file);
#ifdef _WIN32
// Replaces the file's access list with the one an SDDL text describes.
void SetFileAccess(const std::filesystem::path& file, const std::wstring& sddl);
// Lets everyone read the file beside its owner.
void MakeOpenToOthers(const std::filesystem::path& file);
// Creates (or replaces) a file with these bytes, whatever its name.
void PutFile(const std::filesystem::path& file, const std::string& bytes);
// Holds the file open, as another program would, with this access
// (GENERIC_READ, GENERIC_WRITE) and these sharing flags (FILE_SHARE_...)
// while it lives.
class HeldOpen {
public:
    HeldOpen(const std::filesystem::path& file, unsigned long access, unsigned long sharing);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    void* handle_;
};
// Holds the file open for writing, sharing only reading, while it lives.
class ExclusiveOpen : public HeldOpen {
public:
    explicit ExclusiveOpen(const std::filesystem::path& file);
};
// Whether the tests run under Wine rather than Windows.
bool UnderWine();
// Whether an error's detail names system error `code` and the system's
// text for it (whose wording differs between Windows and Wine); code 0:
// no system cause, an empty detail.
inline ::testing::AssertionResult NamesSystemError(const std::string& detail, unsigned long code) {
    if (code == 0)
        return detail.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "detail " << detail;
    const std::string prefix = "system error " + std::to_string(code) + ": ";
    if (detail.size() > prefix.size() && detail.compare(0, prefix.size(), prefix) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "detail '" << detail << "', not " << prefix << "<text>";
}
#endif

// The lines of a text whose lines end in CR LF (the output panel's, the
// run log's); a last line without one is a line too. Empty for "".
std::vector<std::string> SplitCrLf(const std::string& text);
// The messages of the run logs (Pelmora*.log) in folder, by file name,
// their time stamps cut off.
std::vector<std::string> RunLogMessages(const std::filesystem::path& folder);
// The files of folder, by file name, as one text: the logs that runs left
// in a folder of their own.
std::string LogsText(const std::filesystem::path& folder);

// Byte offsets at which two files differ, over the length they share.
std::vector<std::size_t> DifferingOffsets(const std::vector<unsigned char>& a,
                                          const std::vector<unsigned char>& b);

}  // namespace pelmora::test

// Skips the running test (from its body or SetUp) when the fixture's shared
// folder is absent.
#define PELMORA_REQUIRE_FIXTURE(relative)                                    \
    if (auto pelmoraWhyAbsent = ::pelmora::test::WhyAbsent(relative)) \
    GTEST_SKIP() << *pelmoraWhyAbsent

// Ends the running test as skipped when it had to leave fixtures out.
#define PELMORA_SKIP_IF_ABSENT(absent) \
    if (!(absent).empty()) GTEST_SKIP() << (absent).Reason()
