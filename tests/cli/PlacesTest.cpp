// Where the installed pelmora-check keeps its run log and reads its
// settings, for a user who cannot write the program's folder and for one who
// can. The real program runs as an ordinary user: when the tests run as
// root it is started through setpriv as nobody.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "cli/CheckCommand.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::vector<fs::path> LogsUnder(const fs::path& folder) {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    return logs;
}

// dir/<program>/pelmora-check, dir/home, dir/data/broken.mdb (database
// password "password", Table1's seed 2 below its maximum 3), all the user's
// but the program's folder, unless it is to be writable.
class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override { Prepare(); }

    // Everything afresh: a case before may have repaired the database and
    // left settings and logs.
    void Prepare(const std::string& programFolder = "program") {
        programFolder_ = programFolder;
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
        for (const std::string& folder : {programFolder_, std::string("home"), std::string("data")})
            fs::create_directory(dir_.path() / folder);
        fs::copy_file(PELMORA_CHECK_PROGRAM, Bin() / "pelmora-check");
        fs::copy_file(test::Fixture("scenarios/password-broken-v2000.mdb"), Data() / "broken.mdb");
        fs::permissions(Data() / "broken.mdb", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }

    fs::path Bin() const { return dir_.path() / programFolder_; }
    fs::path Home() const { return dir_.path() / "home"; }
    fs::path Data() const { return dir_.path() / "data"; }

    // A settings file only its owner may read, unless perms says otherwise.
    void WriteSettings(const fs::path& file, const std::string& password,
                       fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "DatabasePassword=" << password << "\n";
        fs::permissions(file, perms, fs::perm_options::replace);
    }

    // Runs the program in data/ with HOME at home/ and the variables given
    // (the XDG ones otherwise unset); the program's folder is writable only
    // when binWritable.
    int Run(const std::string& arguments, const std::map<std::string, std::string>& environment, bool binWritable) {
        const bool root = ::geteuid() == 0;
        if (root) {
            // The whole tree is the user's, bin/ too when it may be written.
            for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
                if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << entry.path();
            if (::chown(dir_.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << dir_.path();
            if (!binWritable && ::chown(Bin().c_str(), 0, 0) != 0) ADD_FAILURE() << Bin();
        } else {
            fs::permissions(Bin(), binWritable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec,
                            fs::perm_options::replace);
        }
        std::string command = "cd '" + Data().string() + "' && env -u XDG_STATE_HOME -u XDG_CONFIG_HOME HOME='" +
                              Home().string() + "'";
        for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
        if (root) command += " setpriv --reuid=65534 --regid=65534 --clear-groups";
        command += " ../" + programFolder_ + "/pelmora-check " + arguments + " >../out.txt 2>../err.txt";
        const int status = std::system(command.c_str());
        fs::permissions(Bin(), fs::perms::owner_all, fs::perm_options::replace);
        out_ = test::ReadText(dir_.path() / "out.txt");
        err_ = test::ReadText(dir_.path() / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::TempDir dir_;
    std::string programFolder_;
    std::string out_;
    std::string err_;
};

// Each case: where the settings file lies, and where the one log must be.
TEST_F(InstalledProgram, LogAndSettingsGoWhereTheUserCanKeepThem) {
    const fs::path top = dir_.path();
    struct Case {
        const char* name;
        std::string programFolder;
        std::string arguments;
        std::map<std::string, std::string> environment;
        bool binWritable;
        fs::path settings;
        fs::path logFolder;
    } cases[] = {
        {"defaults under HOME", "program", "broken.mdb", {}, false, Home() / ".config/pelmora/Pelmora.ini",
         Home() / ".local/state/pelmora"},
        {"XDG folders", "program", "broken.mdb", {{"XDG_STATE_HOME", (top / "state").string()},
                                       {"XDG_CONFIG_HOME", (top / "conf").string()}},
         false, top / "conf/pelmora/Pelmora.ini", top / "state/pelmora"},
        // A relative base folder is ignored.
        {"relative XDG folders", "program", "broken.mdb", {{"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "conf"}}, false,
         Home() / ".config/pelmora/Pelmora.ini", Home() / ".local/state/pelmora"},
        {"options", "program", "--log-dir '" + (top / "logs").string() + "' --settings '" + (top / "my.ini").string() +
                        "' broken.mdb",
         {}, false, top / "my.ini", top / "logs"},
        // Copied into a folder the user can write, it behaves like the window.
        {"program folder", "program", "broken.mdb", {}, true, top / "program" / "Pelmora.ini", top / "program"},
        // Installed, even where the user may write: never beside itself.
        {"a bin folder the user may write", "bin", "broken.mdb", {}, true, top / "bin" / "Pelmora.ini",
         Home() / ".local/state/pelmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.programFolder);
        fs::create_directories(top / "logs");
        WriteSettings(c.settings, "password");
        // A wrong password in the place that comes next must not be read.
        if (c.settings != Home() / ".config/pelmora/Pelmora.ini")
            WriteSettings(Home() / ".config/pelmora/Pelmora.ini", "wrong");

        ASSERT_EQ(Run(c.arguments, c.environment, c.binWritable), cli::kRepaired) << err_;
        EXPECT_EQ(out_,
                  "Verifying database broken.mdb\nTable1 ID 2 => 4\n"
                  "There were 1 tables with incorrect autonumber seeds, all corrected\n");
        EXPECT_EQ(err_, "");
        const std::vector<fs::path> logs = LogsUnder(top);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].parent_path(), c.logFolder);
        EXPECT_NE(test::ReadText(logs[0]).find(":  Table1 ID 2 => 4\r\n"), std::string::npos);
        if (c.logFolder.filename() == "pelmora") {
            struct stat info {};
            ASSERT_EQ(::stat(c.logFolder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
}

// A settings file named on purpose must be there.
TEST_F(InstalledProgram, AMissingSettingsFileGivenIsAnError) {
    const fs::path missing = dir_.path() / "missing.ini";
    EXPECT_EQ(Run("--settings '" + missing.string() + "' broken.mdb", {}, false), cli::kNotChecked);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "pelmora-check: error 76: Path not found: " + missing.string() + "\n");
}

TEST_F(InstalledProgram, NoLogWritesNone) {
    WriteSettings(Home() / ".config/pelmora/Pelmora.ini", "password");
    ASSERT_EQ(Run("--no-log broken.mdb", {}, false), cli::kRepaired) << err_;
    EXPECT_NE(out_.find("Table1 ID 2 => 4\n"), std::string::npos);
    EXPECT_TRUE(LogsUnder(dir_.path()).empty());
    EXPECT_FALSE(fs::exists(Home() / ".local"));
}

// A service account whose home does not exist: the run stops before it
// opens any database, and says where the log would go, why it cannot, and
// what to do instead.
TEST_F(InstalledProgram, NoHomeForTheLogStopsTheRunBeforeAnyDatabase) {
    const auto before = test::ReadAll(Data() / "broken.mdb");
    EXPECT_EQ(Run("broken.mdb", {{"HOME", "/nonexistent"}}, false), cli::kNotChecked);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_,
              "pelmora-check: error 70: The run log folder /nonexistent/.local/state/pelmora cannot be made: "
              "Permission denied: /nonexistent\n"
              "pelmora-check: log in another folder with --log-dir DIR, or write no log with --no-log\n");
    EXPECT_EQ(test::ReadAll(Data() / "broken.mdb"), before);
    EXPECT_TRUE(LogsUnder(dir_.path()).empty());

    // Either way out repairs as usual.
    WriteSettings(dir_.path() / "my.ini", "password");
    const std::string settings = " --settings '" + (dir_.path() / "my.ini").string() + "'";
    EXPECT_EQ(Run("--no-log" + settings + " broken.mdb", {{"HOME", "/nonexistent"}}, false), cli::kRepaired)
        << err_;
    EXPECT_NE(out_.find("Table1 ID 2 => 4\n"), std::string::npos);
    EXPECT_TRUE(LogsUnder(dir_.path()).empty());
}

// A database this user may not read is refused in the system's words.
TEST_F(InstalledProgram, ADatabaseThatMayNotBeReadIsPermissionDenied) {
    WriteSettings(Home() / ".config/pelmora/Pelmora.ini", "password");
    fs::permissions(Data() / "broken.mdb", fs::perms::owner_write, fs::perm_options::replace);
    for (const char* dryRun : {"", "--dry-run "}) {
        SCOPED_TRACE(dryRun);
        EXPECT_EQ(Run(std::string("--no-log ") + dryRun + "broken.mdb", {}, false), cli::kNotChecked);
        EXPECT_EQ(err_, "pelmora-check: broken.mdb: error 70: Permission denied: " + (Data() / "broken.mdb").string() +
                            " (errno 13: Permission denied)\n");
    }
}

// The checks of the settings file hold in the user's configuration folder
// as beside the program: an exposed password stops the run before any
// database is opened.
TEST_F(InstalledProgram, AnExposedSettingsFileIsRefusedInEveryPlace) {
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside the program" : "configuration folder");
        const fs::path file = beside ? Bin() / "Pelmora.ini" : Home() / ".config/pelmora/Pelmora.ini";
        WriteSettings(file, "password", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const auto before = test::ReadAll(Data() / "broken.mdb");
        EXPECT_EQ(Run("broken.mdb", {}, beside), cli::kNotChecked);
        EXPECT_EQ(out_, "");
        EXPECT_EQ(err_.rfind("pelmora-check: error 70: The settings file " + file.string(), 0), 0u) << err_;
        EXPECT_NE(err_.find("chmod 600"), std::string::npos) << err_;
        EXPECT_EQ(test::ReadAll(Data() / "broken.mdb"), before);
        fs::remove(file);
    }
}

}  // namespace
}  // namespace pelmora
