// Opening and closing: which members exist, open or bound after each step,
// and what the user is shown when opening fails.
#include <gtest/gtest.h>

#include "core/Error.h"
#include "run/DatabaseConnection.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

// The members depend on their order: the folder must exist before cwd_ enters it, and members_ is
// destroyed first. With the current folder there, tests open databases by bare file name, while
// recorder_ keeps the messages for checking.
class DatabaseConnectionTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    test::ScopedCurrentDir cwd_{dir_.path()};
    test::RecordingFrontend recorder_;
    DatabaseMembers members_;
};

TEST_F(DatabaseConnectionTest, ASuccessfulOpenShowsNothingAndBindsTheCatalog) {
    dir_.CopyFixture("scenarios/password-broken-v2000.mdb", "Sales.mdb");
    OpenDatabase(members_, "Sales.mdb", "password", recorder_);

    EXPECT_TRUE(recorder_.messages.shown.empty());
    // ASSERT, because the lines below reach into the connection and mean nothing without one.
    ASSERT_TRUE(members_.HasDbConnection());
    EXPECT_EQ(members_.DbConnection().State(), adStateOpen);
    // The values the run set, read back by name.
    EXPECT_EQ(members_.DbConnection().Provider(), kJetProvider);
    // The path comes back as it was passed, not expanded to a full one.
    EXPECT_EQ(members_.DbConnection().Properties().Item("Data Source").Value().ToText(), "Sales.mdb");
    ASSERT_TRUE(members_.HasDbCatalog());
    // Reading the tables shows that the catalog works on the opened database and was not merely
    // created.
    EXPECT_GT(members_.DbCatalog().Tables().Count(), 0u);

    CloseDatabase(members_);
    EXPECT_FALSE(members_.HasDbConnection());
    EXPECT_FALSE(members_.HasDbCatalog());
}

// OpenDatabase handles this failure itself: it shows one warning and returns normally, with no
// exception. HasDbConnection is true even so, which means a caller has to look at State() to learn
// whether the open succeeded.
TEST_F(DatabaseConnectionTest, AnyOtherFailureIsReportedAndTheCallReturns) {
    dir_.CopyFixture("scenarios/password-broken-v2000.mdb", "Sales.mdb");
    OpenDatabase(members_, "Sales.mdb", "wrong", recorder_);

    ASSERT_EQ(recorder_.messages.shown.size(), 1u);
    EXPECT_EQ(recorder_.messages.shown[0],
              (test::ShownMessage{"An error has occured\r\nError Number: 3031\r\nError Description :Not a valid password.",
                                  MessageStyle::Warning, "Error"}));
    // The connection exists, not open; the catalog was never created.
    ASSERT_TRUE(members_.HasDbConnection());
    EXPECT_EQ(members_.DbConnection().State(), adStateClosed);
    EXPECT_FALSE(members_.HasDbCatalog());

    // Closing after a failed open closes nothing and empties both; twice is fine.
    CloseDatabase(members_);
    CloseDatabase(members_);
    EXPECT_FALSE(members_.HasDbConnection());
    EXPECT_FALSE(members_.HasDbCatalog());
}

// No Orders.mdb is copied in. The end of the program reaches the test as a ProgramEnded exception
// carrying the exit status, so the checks after the catch can still run.
TEST_F(DatabaseConnectionTest, AMissingFileEndsTheProgramAfterItsMessage) {
    try {
        OpenDatabase(members_, "Orders.mdb", "", recorder_);
        ADD_FAILURE() << "the program did not end";
    } catch (const test::ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 1);
    }
    // The message is recorded before the program ends. Unlike the warning for a wrong password, it
    // has the plain style and no title.
    ASSERT_EQ(recorder_.messages.shown.size(), 1u);
    EXPECT_EQ(recorder_.messages.shown[0],
              (test::ShownMessage{
                  "Unable to open Orders.mdb, please ensure you have saved this file in the correct location",
                  MessageStyle::Plain, std::nullopt}));
}

TEST_F(DatabaseConnectionTest, EveryDatabaseGetsTheSamePassword) {
    PELMORA_REQUIRE_FIXTURE("real/password-v2003.mdb");
    dir_.CopyFixture("scenarios/password-broken-v2000.mdb", "First.mdb");
    dir_.CopyFixture("real/password-v2003.mdb", "Second.mdb");
    // One members_ serves both files, as in a run over several databases, so each pass closes what
    // it opened before the next begins.
    for (const char* name : {"First.mdb", "Second.mdb"}) {
        OpenDatabase(members_, name, "password", recorder_);
        EXPECT_EQ(members_.DbConnection().State(), adStateOpen) << name;
        // Read back from the connection, to show that the second database got the same password as
        // the first.
        EXPECT_EQ(members_.DbConnection().Properties().Item("Jet OLEDB:Database Password").Value().ToText(),
                  "password");
        CloseDatabase(members_);
    }
    // The recorder gathers messages over both passes, so a single check at the end covers them.
    EXPECT_TRUE(recorder_.messages.shown.empty());
}

}  // namespace
}  // namespace pelmora
