// Helpers shared by the test suites: where the fixtures are, and throw-away
// folders to copy them into (the originals are read-only and shared).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelmora::test {

// ../shared/fixtures, as configured at build time.
std::filesystem::path FixturesDir();
// FixturesDir() / relative, e.g. "scenarios/seeds-v2000.mdb".
std::filesystem::path Fixture(const std::string& relative);
// Every *.mdb under fixtures/real and fixtures/scenarios, sorted.
std::vector<std::filesystem::path> AllFixtureDatabases();

std::vector<unsigned char> ReadAll(const std::filesystem::path& file);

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
// Whether the tests run under Wine rather than Windows.
bool UnderWine();
#endif

// Byte offsets at which two files differ, over the length they share.
std::vector<std::size_t> DifferingOffsets(const std::vector<unsigned char>& a,
                                          const std::vector<unsigned char>& b);

}  // namespace pelmora::test
