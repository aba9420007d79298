#include <gtest/gtest.h>

#include <fstream>

#include "app/Settings.h"
#include "core/Error.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

fs::path WriteSettings(const test::TempDir& dir, const std::string& content, fs::perms perms) {
    fs::path file = dir.path() / kSettingsFileName;
    std::ofstream(file, std::ios::binary) << content;
    fs::permissions(file, perms, fs::perm_options::replace);
    return file;
}

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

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
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        EXPECT_EQ(ReadDatabasePassword(WriteSettings(dir, c.content, kOwnerOnly)), c.expected) << c.content;
    }
}

TEST(DatabasePasswordSetting, MissingFileMeansNoPassword) {
    test::TempDir dir;
    EXPECT_EQ(ReadDatabasePassword(dir.path() / kSettingsFileName), "");
}

TEST(DatabasePasswordSetting, RefusesAFileOthersCanRead) {
    for (fs::perms extra : {fs::perms::group_read, fs::perms::others_read, fs::perms::others_write}) {
        test::TempDir dir;
        const fs::path file = WriteSettings(dir, "DatabasePassword=lorit71\n", kOwnerOnly | extra);
        try {
            ReadDatabasePassword(file);
            ADD_FAILURE() << "an exposed settings file was accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), 70);
            // Names the file and the fix, and never the secret itself.
            EXPECT_EQ(error.Description(), "The settings file " + file.string() +
                                               " holds the database password and other users can access it. "
                                               "Allow only its owner: chmod 600 " + file.string());
            EXPECT_EQ(error.Description().find("lorit71"), std::string::npos);
        }
    }
}

TEST(DatabasePasswordSetting, AFolderInPlaceOfTheFileIsAnError) {
    test::TempDir dir;
    const fs::path folder = dir.path() / kSettingsFileName;
    fs::create_directory(folder);
    try {
        ReadDatabasePassword(folder);
        ADD_FAILURE() << "a folder was read as the settings file";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), 75);
        EXPECT_EQ(error.Description(), "The settings file " + folder.string() + " is not a regular file.");
    }
}

}  // namespace
}  // namespace pelmora
