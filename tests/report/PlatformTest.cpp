#include "platform/Platform.h"
#include "platform/QtTimeStamp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

// The folder this test program was built into, as the build knows it.
const fs::path kBuildFolder = PELMORA_TEST_PROGRAM_DIR;

TEST(Platform, ProgramFolderIsTheExecutablesFolderWhateverTheCurrentFolder) {
    test::TempDir elsewhere;
    test::ScopedCurrentDir inElsewhere(elsewhere.path());
    EXPECT_TRUE(fs::equivalent(platform::CurrentFolder(), elsewhere.path()));

    EXPECT_TRUE(fs::equivalent(platform::ProgramFolder(), kBuildFolder)) << platform::ProgramFolder();
    {
        int argc = 1;
        char name[] = "report_tests";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        EXPECT_TRUE(fs::equivalent(platform::ProgramFolder(), kBuildFolder)) << platform::ProgramFolder();
    }

    platform::SetProgramFolderForTesting(elsewhere.path());
    EXPECT_EQ(platform::ProgramFolder(), elsewhere.path());
    platform::SetProgramFolderForTesting({});
    EXPECT_TRUE(fs::equivalent(platform::ProgramFolder(), kBuildFolder));
}

// The stamp follows the locale's own patterns; only the year is widened and
// the time zone left out, quoted literals and field order kept.
TEST(LocaleTimeStamp, FollowsTheLocalesPatterns) {
    const platform::LocalDateTime moment{2024, 3, 5, 14, 7, 9};
    const struct {
        const char* locale;
        const char* stamp;
    } cases[] = {
        {"en_US", "3/5/2024 2:07:09 PM"},
        {"en_GB", "05/03/2024 14:07:09"},
        {"de_DE", "05.03.2024 14:07:09"},
        {"zh_CN", "2024/3/5 14:07:09"},  // zone in front of the time
        {"ja_JP", "2024/03/05 14\xE6\x99\x82" "07\xE5\x88\x86" "09\xE7\xA7\x92"},
        {"bg_BG", "5.03.2024 \xD0\xB3. 14:07:09 \xD1\x87."},  // quoted literals
        {"C", "5 Mar 2024 14:07:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(platform::LocaleTimeStamp(moment, QLocale(QString::fromLatin1(c.locale))), c.stamp);
    }
}

}  // namespace
}  // namespace pelmora
