#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "run/Settings.h"
#include "core/Error.h"
#include "platform/Platform.h"
#include "support/CaughtError.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps \r\n and the byte order mark exactly as the caller gave them. The unnamed
// stream closes at the end of its statement, so the content is on disk before the mode changes,
// and replace makes the mode independent of the umask.
fs::path WriteSettings(const test::TempDir& dir, const std::string& content, fs::perms perms) {
    fs::path file = dir.path() / kSettingsFileName;
    std::ofstream(file, std::ios::binary) << content;
    fs::permissions(file, perms, fs::perm_options::replace);
    return file;
}

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// The mark and the key are separate literals because a \x escape takes every hex digit that
// follows: joined, the D and a of DatabasePassword would become part of the last byte.
TEST(DatabasePasswordSetting, ReadsTheValueOfItsLine) {
    struct Case {
        const char* content;
        const char* expected;
    } cases[] = {
        {"DatabasePassword=lorit71\n", "lorit71"},
        {"DatabasePassword=lorit71", "lorit71"},                           // no final line break
        {"DatabasePassword=lorit71\r\n", "lorit71"},                       // edited on Windows
        {"; the database password\n[Pelmora]\nDatabasePassword=a=b c\n", "a=b c"},  // value taken whole
        {"DatabasePassword=\n", ""},
        {"Other=1\n", ""},
        {"", ""},
        // Saved as UTF-8 by a Windows editor.
        {"\xEF\xBB\xBF" "DatabasePassword=lorit71\r\n", "lorit71"},
        {"\xEF\xBB\xBF", ""},
        // Only a whole mark, and only at the start, is skipped.
        {"\xEF\xBB" "DatabasePassword=lorit71\n", ""},
        {"Other=1\n\xEF\xBB\xBF" "DatabasePassword=lorit71\n", ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        EXPECT_EQ(ReadDatabasePassword(WriteSettings(dir, c.content, kOwnerOnly)), c.expected) << c.content;
    }
}

// The window and pelmora-check take the same file: beside the program for
// the tool copied into a folder of databases, else the user's own, as an
// installed program's folder holds none the user could keep private.
TEST(DatabasePasswordSetting, TheFileBesideTheProgramElseTheUsersOwn) {
    test::TempDir program;
    test::TempDir config;
    const test::ScopedEnvironment configHome("XDG_CONFIG_HOME", config.path().string());
    platform::SetProgramFolderForTesting(program.path());
    EXPECT_EQ(SettingsFile(), config.path() / "pelmora" / kSettingsFileName);
    EXPECT_EQ(CommandLineSettingsFile(std::nullopt), config.path() / "pelmora" / kSettingsFileName);
    // Anything by that name, a broken link too, is taken and its fault reported.
    fs::create_symlink(program.path() / "gone", program.path() / kSettingsFileName);
    EXPECT_EQ(SettingsFile(), program.path() / kSettingsFileName);
    EXPECT_EQ(CommandLineSettingsFile(std::nullopt), program.path() / kSettingsFileName);
    EXPECT_EQ(CommandLineSettingsFile(config.path()), config.path());
    platform::SetProgramFolderForTesting({});
}

// No file at all gives the same empty result as an empty value or a missing line, and raises
// nothing.
TEST(DatabasePasswordSetting, MissingFileMeansNoPassword) {
    test::TempDir dir;
    EXPECT_EQ(ReadDatabasePassword(dir.path() / kSettingsFileName), "");
}

TEST(DatabasePasswordSetting, RefusesAFileOthersCanAccess) {
    for (fs::perms extra : {fs::perms::group_read, fs::perms::group_write, fs::perms::group_exec,
                            fs::perms::others_read, fs::perms::others_write, fs::perms::others_exec}) {
        SCOPED_TRACE(static_cast<int>(extra));
        test::TempDir dir;
        const fs::path file = WriteSettings(dir, "DatabasePassword=lorit71\n", kOwnerOnly | extra);
        const Error error = test::CaughtError([&] { ReadDatabasePassword(file); });
        EXPECT_EQ(error.Number(), 70);
        // Names the file and the fix, and never the secret itself.
        EXPECT_EQ(error.Description(), "The settings file " + file.string() +
                                           " holds the database password and other users can access it. "
                                           "Allow only its owner: chmod 600 " + file.string());
        EXPECT_EQ(error.Description().find("lorit71"), std::string::npos);
    }
}

// Someone else's file, or a file put in place of Pelmora.ini as a link,
// would hand Pelmora a password of their choosing.
TEST(DatabasePasswordSetting, RefusesAFileOwnedBySomeoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    test::TempDir dir;
    const fs::path file = WriteSettings(dir, "DatabasePassword=lorit71\n", kOwnerOnly);
    ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0);
    const Error error = test::CaughtError([&] { ReadDatabasePassword(file); });
    EXPECT_EQ(error.Number(), 70);
    EXPECT_EQ(error.Description(), "The settings file " + file.string() +
                                       " holds the database password and belongs to another user (uid 4321). "
                                       "It must belong to you or to root: chown 0 " + file.string());
}

TEST(DatabasePasswordSetting, RefusesWhatIsNotARegularFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& settings, const fs::path& elsewhere)> make;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }},
        // The target passes every check; the link itself is refused.
        {"a link to a good file", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e, f); }},
        {"a link to nothing", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e / "gone", f); }},
        // Fails at once instead of waiting for a writer.
        {"a FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::TempDir other;
        const fs::path good = WriteSettings(other, "DatabasePassword=lorit71\n", kOwnerOnly);
        const fs::path file = dir.path() / kSettingsFileName;
        c.make(file, good);
        const Error error = test::CaughtError([&] { ReadDatabasePassword(file); });
        EXPECT_EQ(error.Number(), 75);
        EXPECT_EQ(error.Description(), "The settings file " + file.string() + " is not a regular file.");
    }
}

}  // namespace
}  // namespace pelmora
