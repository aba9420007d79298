#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pelmora::test {

fs::path FixturesDir() { return fs::path(PELMORA_FIXTURES_DIR); }

fs::path Fixture(const std::string& relative) { return FixturesDir() / relative; }

std::vector<fs::path> AllFixtureDatabases() {
    std::vector<fs::path> files;
    for (const char* sub : {"real", "scenarios", "ace/real", "ace/scenarios", "ace/encrypted"}) {
        for (const auto& entry : fs::directory_iterator(FixturesDir() / sub)) {
            const fs::path extension = entry.path().extension();
            // Encrypted ACE files need their password and are not read by mdbtools.
            if (extension == ".mdb" || (extension == ".accdb" && fs::path(sub).filename() != "encrypted"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<unsigned char> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("pelmora-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path TempDir::CopyFixture(const std::string& relative, const std::string& asName) const {
    fs::path source = Fixture(relative);
    fs::path target = path_ / (asName.empty() ? source.filename().string() : asName);
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return target;
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::vector<std::size_t> DifferingOffsets(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    std::vector<std::size_t> offsets;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) offsets.push_back(i);
    }
    return offsets;
}

}  // namespace pelmora::test
