/*
 * Resolves relative fixture names to paths and gives tests scratch folders, whole-file reading and
 * writing, and readers for run logs. The leading folders of a name choose its root, and Fixture,
 * WhyAbsent and AllFixtureDatabases share that choice, so a path and the reason for its absence
 * agree. The scoped classes change state of the whole process or of the disk and undo it in their
 * destructors, which use error_code calls so that a failed clean-up does not throw. Nested scopes
 * must therefore end in reverse order of creation.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pelmora::test {

namespace {

// A search from position 0 backwards can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The slash is part of the test: a bare "scenarios" does not count, which is why
// AllFixtureDatabases adds one before asking.
bool InRepository(const std::string& relative) {
    return StartsWith(relative, "scenarios/") || StartsWith(relative, "ace/scenarios/");
}

// The shared folder a relative name lives in: "real", "ace/real", ...
std::string SharedFolderOf(const std::string& relative) {
    const std::size_t first = relative.find('/');
    if (first == std::string::npos) return relative;
    // Compares the whole first segment. For "ace/real/x.accdb" first is 3 and second is 8, giving
    // "ace/real"; for plain "ace/real" second is npos and the name comes back whole. "real/" gives
    // "real".
    if (relative.compare(0, first, "ace") == 0) {
        const std::size_t second = relative.find('/', first + 1);
        return relative.substr(0, second);
    }
    return relative.substr(0, first);
}

}  // namespace

fs::path DataDir() { return fs::path(PELMORA_TEST_DATA_DIR); }

fs::path SharedFixturesDir() { return fs::path(PELMORA_SHARED_FIXTURES_DIR); }

fs::path Fixture(const std::string& relative) {
    return (InRepository(relative) ? DataDir() : SharedFixturesDir()) / relative;
}

std::optional<std::string> WhyAbsent(const std::string& relative) {
    if (InRepository(relative)) return std::nullopt;
    const fs::path folder = SharedFixturesDir() / SharedFolderOf(relative);
    std::error_code ec;
    // With an error_code a lookup that fails counts as an absent folder instead of throwing.
    if (fs::is_directory(folder, ec)) return std::nullopt;
    return "needs " + relative + ", and " + folder.string() +
           " is absent (shared fixtures beside the checkout; configure with -DPELMORA_SHARED_DIR=...)";
}

std::vector<std::string> AllFixtureDatabases() {
    std::vector<std::string> names;
    for (const std::string sub : {"real", "scenarios", "ace/real", "ace/scenarios", "ace/encrypted"}) {
        const fs::path folder = (InRepository(sub + "/") ? DataDir() : SharedFixturesDir()) / sub;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            names.push_back(sub + "/");
            continue;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const fs::path extension = entry.path().extension();
            // Encrypted ACE files need their password and are not read by mdbtools.
            if (extension == ".mdb" || (extension == ".accdb" && sub != "ace/encrypted"))
                names.push_back(sub + "/" + entry.path().filename().string());
        }
    }
    // Directory iteration has no defined order; sorting keeps the list the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Asking twice for the same absent name notes its reason twice.
bool AbsentFixtures::Take(const std::string& relative) {
    auto why = WhyAbsent(relative);
    if (why) reasons_.push_back(*why);
    return why.has_value();
}

// With nothing noted this is still the heading line, so callers test empty() first, as
// PELMORA_SKIP_IF_ABSENT does.
std::string AbsentFixtures::Reason() const {
    std::string text = "ran the cases it could have; left out:";
    for (const std::string& reason : reasons_) text += "\n  " + reason;
    return text;
}

void WriteAll(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Bytes may sit in the stream's buffer until the flush. A failed open or write also leaves the
    // stream failed, so this one test covers all three.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadText(const fs::path& file) {
    // Binary mode keeps CR LF as stored, which SplitCrLf depends on.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
        // False means the folder already exists, so another number is tried; other failures throw
        // at once. path_ is set only to a folder created here, so the destructor never deletes
        // someone else's.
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
        // Done before the increment, which is what opens a subfolder: a folder without read
        // permission gets it before the iterator descends.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit the root itself, and on POSIX removing entries needs write
    // permission on the folder that holds them.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path TempDir::CopyFixture(const std::string& relative, const std::string& asName) const {
    fs::path source = Fixture(relative);
    fs::path target = path_ / (asName.empty() ? source.filename().string() : asName);
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // The copy can take over the read-only mode of its original; replacing the mode lets the test
    // write to it.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return target;
}

// The old folder is saved before the change. If the change throws, no destructor runs and none is
// needed. Declare a TempDir before this object, so that the process leaves the folder before it is
// removed.
ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

namespace {

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable here, so unset and empty are the same on Windows; the
    // POSIX branch keeps them apart.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    // Copied before the change, since setting the variable may invalidate getenv's pointer. When
    // the variable was not set, previous_ stays empty and the destructor unsets it.
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    SetEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironment(name_, previous_); }

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::string::size_type start = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // What follows the last CR LF is kept even when empty: "a\r\nb" gives "a" and "b", while
    // "a\r\n" gives "a" and "".
    lines.push_back(text.substr(start));
    return lines;
}

namespace {

// The texts of the files in folder that `keep` takes, by file name: the
// order in which runs wrote their logs.
std::vector<std::string> TextsByName(const fs::path& folder, bool (*keep)(const fs::path&)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (keep(entry.path())) files.push_back(entry.path());
    // All paths share one folder, so sorting them sorts by file name.
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const fs::path& file : files) texts.push_back(ReadText(file));
    return texts;
}

}  // namespace

std::vector<std::string> RunLogMessages(const fs::path& folder) {
    // Captures nothing, so it converts to the plain function pointer TextsByName takes.
    const auto isRunLog = [](const fs::path& file) {
        return file.filename().string().rfind("Pelmora", 0) == 0 && file.extension() == ".log";
    };
    std::vector<std::string> messages;
    for (std::string text : TextsByName(folder, isRunLog)) {
        // Cuts one final CR LF; otherwise SplitCrLf would add an empty last line, which fails the
        // stamp check below.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
        for (const std::string& line : SplitCrLf(text)) {
            // The first colon followed by two spaces ends the stamp: in "t:  Done" it is at 1, and
            // the message starts at 4. A line without one fails the test but is kept whole, so the
            // list still shows it.
            const std::size_t stamp = line.find(":  ");
            EXPECT_NE(stamp, std::string::npos) << line;
            messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
        }
    }
    return messages;
}

std::string LogsText(const fs::path& folder) {
    std::string text;
    for (const std::string& log : TextsByName(folder, [](const fs::path&) { return true; })) text += log;
    return text;
}

std::vector<std::size_t> DifferingOffsets(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    std::vector<std::size_t> offsets;
    // A difference in length is not reported, so callers that care compare the sizes too.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) offsets.push_back(i);
    }
    return offsets;
}

::testing::AssertionResult Gunzip(const fs::path& packed, const fs::path& to) {
    // The shell creates the target before gzip runs, so the file can exist even after a failure.
    const std::string unpack = "gzip -dc '" + packed.string() + "' > '" + to.string() + "'";
    if (std::system(unpack.c_str()) != 0) return ::testing::AssertionFailure() << unpack;
    return ::testing::AssertionSuccess();
}

}  // namespace pelmora::test
