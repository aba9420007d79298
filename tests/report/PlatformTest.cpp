#include "platform/Platform.h"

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

}  // namespace
}  // namespace pelmora
