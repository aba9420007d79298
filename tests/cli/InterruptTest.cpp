// The real pelmora-check stopped by a signal at a random moment while it
// repairs several files, or by a standard output that closes or fills:
// every counter it changed has its repair line in the run log (and, but for
// a broken output, on standard output), no later file is opened, and it
// exits, never killed, with a status that says so.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "cli/CheckCommand.h"
#include "db/jet/Database.h"
#include "support/Spawn.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCopies = 6;
constexpr auto kBound = std::chrono::seconds(30);  // a run that takes longer has hung

// Each local table's counter, by name.
std::map<std::string, std::int32_t> Counters(const fs::path& file) {
    const auto database = jet::Database::Open(file.string(), "", true);
    std::map<std::string, std::int32_t> counters;
    for (const jet::CatalogObject& object : database->Objects())
        if (object.type == jet::CatalogObject::kLocalTable && object.definitionPage != 0)
            counters[object.name] = database->Counter(object.definitionPage);
    database->Close();
    return counters;
}

// The repair lines of each file, from text in which each file's lines
// follow its "Verifying database" line; a stamped line (the log's) has its
// time stamp cut first.
std::map<std::string, std::vector<std::string>> RepairLines(const std::string& text, bool stamped) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string file;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (stamped) {
            const auto at = line.find(":  ");
            if (at == std::string::npos) continue;
            line = line.substr(at + 3);
        }
        if (line.rfind("Verifying database ", 0) == 0) {
            file = line.substr(19);
            lines[file];
        } else if (line.find(" => ") != std::string::npos) {
            lines[file].push_back(line);
        }
    }
    return lines;
}

struct Finished {
    int status = 0;  // as waitpid gives it
    std::string out;
    Clock::duration sinceFirstOutput{};
};

// Runs the program with stdout on a pipe and stderr into errFile; once its
// first output shows it under way, waits `delay` and sends `signal` (0: none),
// or with closeAfterFirstLine closes the pipe once a line has come, as
// `| head -1` does.
Finished RunProgram(const std::vector<std::string>& arguments, const fs::path& errFile, Clock::duration delay,
                    int signal, bool closeAfterFirstLine = false) {
    const test::Child child = test::SpawnWithPipe(PELMORA_CHECK_PROGRAM, arguments, nullptr, errFile.c_str());
    const pid_t pid = child.pid;
    const int output = child.out;

    Finished finished;
    const auto deadline = Clock::now() + kBound;
    std::optional<Clock::time_point> started;
    bool signalled = signal == 0;
    for (;;) {
        const auto now = Clock::now();
        if (now > deadline) {
            ADD_FAILURE() << "pelmora-check did not end";
            ::kill(pid, SIGKILL);
            break;
        }
        if (started && !signalled && now >= *started + delay) {
            ::kill(pid, signal);
            signalled = true;
        }
        pollfd readable{output, POLLIN, 0};
        ::poll(&readable, 1, started && !signalled ? 1 : 100);
        if (readable.revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got <= 0) break;
        if (!started) started = Clock::now();
        finished.out.append(buffer, static_cast<std::size_t>(got));
        if (closeAfterFirstLine && finished.out.find('\n') != std::string::npos) break;
    }
    ::close(output);
    ::waitpid(pid, &finished.status, 0);
    if (started) finished.sinceFirstOutput = Clock::now() - *started;
    return finished;
}

TEST(Interrupt, EverySeedWrittenIsPrintedAndLoggedWheneverTheSignalComes) {
    test::TempDir dir;
    const fs::path fixture = test::Fixture("scenarios/seeds-v2000.mdb");
    const auto before = Counters(fixture);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("random seed " + std::to_string(seed));

    // Fresh copies in a folder of the run's own; returns the arguments.
    auto prepare = [&](const std::string& name, int jobs) {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder / "log");
        std::vector<std::string> arguments = {"-j", std::to_string(jobs), "--log-dir", (folder / "log").string()};
        for (int copy = 0; copy < kCopies; ++copy) {
            const fs::path file = folder / ("copy" + std::to_string(copy) + ".mdb");
            fs::copy_file(fixture, file);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            arguments.push_back(file.string());
        }
        return arguments;
    };

    for (const int jobs : {1, 4}) {
        // How long a whole run takes from its first line, to aim within it.
        const auto whole = RunProgram(prepare("whole-j" + std::to_string(jobs), jobs), dir.path() / "whole.err", {}, 0);
        ASSERT_TRUE(WIFEXITED(whole.status));
        ASSERT_EQ(WEXITSTATUS(whole.status), cli::kRepaired);
        const auto span = std::max<Clock::duration>(whole.sinceFirstOutput, std::chrono::milliseconds(1));

        for (int run = 0; run < 10; ++run) {
            const int signal = signals[(run + jobs) % 3];
            SCOPED_TRACE("-j " + std::to_string(jobs) + ", run " + std::to_string(run) + ", " + strsignal(signal));
            // A signal that came once the run had ended stopped nothing: that
            // run is made again, aimed earlier.
            auto aim = span;
            for (int attempt = 0;; ++attempt) {
                ASSERT_LT(attempt, 8) << "every signal came after the run had ended";
                const std::string name = "j" + std::to_string(jobs) + "-" + std::to_string(run) + "-" +
                                         std::to_string(attempt);
                const std::vector<std::string> arguments = prepare(name, jobs);
                const fs::path folder = dir.path() / name;
                std::uniform_int_distribution<Clock::rep> moment(0, aim.count());
                const Finished finished =
                    RunProgram(arguments, folder / "err", Clock::duration(moment(random)), signal);
                const std::string err = test::ReadText(folder / "err");
                ASSERT_TRUE(WIFEXITED(finished.status)) << "killed by signal " << WTERMSIG(finished.status);
                const std::size_t said = err.find("pelmora-check: interrupted by ");
                if (said == std::string::npos) {
                    EXPECT_EQ(WEXITSTATUS(finished.status), cli::kRepaired) << err;
                    aim /= 2;
                    continue;
                }
                EXPECT_TRUE(WEXITSTATUS(finished.status) & cli::kInterrupted) << WEXITSTATUS(finished.status);

                const std::string log = test::LogsText(folder / "log");
                EXPECT_NE(log.find("Run interrupted by "), std::string::npos) << log;
                const auto printed = RepairLines(finished.out, false);
                const auto logged = RepairLines(log, true);
                EXPECT_EQ(printed, logged);

                // The file named last was the last opened.
                const std::string stop = err.substr(said);
                bool afterNamed = stop.find(" before the first file") != std::string::npos;
                for (std::size_t copy = 4; copy < arguments.size(); ++copy) {
                    const std::string& file = arguments[copy];
                    const auto after = Counters(file);
                    std::vector<std::string> lines;
                    if (const auto found = printed.find(file); found != printed.end()) lines = found->second;
                    if (afterNamed) {
                        EXPECT_EQ(printed.count(file), 0u) << file << " was opened";
                    }
                    std::size_t changed = 0;
                    for (const auto& [table, counter] : after) {
                        if (counter == before.at(table)) continue;
                        ++changed;
                        // Whole: the value its line gives, nothing between.
                        const std::string ends = " " + std::to_string(before.at(table) + 1) + " => " +
                                                 std::to_string(counter + 1);
                        const std::string starts = table + " ";
                        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                            return l.rfind(starts, 0) == 0 && l.size() >= ends.size() &&
                                   l.compare(l.size() - ends.size(), ends.size(), ends) == 0;
                        });
                        EXPECT_NE(line, lines.end()) << file << ": " << table << " changed to " << counter
                                                     << " without its line";
                        if (line != lines.end()) lines.erase(line);
                    }
                    EXPECT_EQ(lines, std::vector<std::string>{}) << file << ": lines for counters not changed";
                    if (afterNamed) {
                        EXPECT_EQ(changed, 0u) << file;
                    }
                    if (stop.find(" after " + file + "\n") != std::string::npos) afterNamed = true;
                }
                break;
            }
        }
    }
}

TEST(BrokenOutput, APipeClosedOrADiskFullStopsTheRunWithEveryRepairLogged) {
    test::TempDir dir;
    const fs::path fixture = test::Fixture("scenarios/seeds-v2000.mdb");
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "| head -1" : "> /dev/full");
        const fs::path folder = dir.path() / (pipe ? "pipe" : "full");
        fs::create_directories(folder / "log");
        std::vector<std::string> arguments = {"--log-dir", (folder / "log").string()};
        // Enough files that the output fails long before the last.
        for (const char* name : {"a.mdb", "b.mdb", "c.mdb", "d.mdb"}) {
            fs::copy_file(fixture, folder / name);
            fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            arguments.push_back((folder / name).string());
        }
        int status = 0;
        if (pipe) {
            status = RunProgram(arguments, folder / "err", {}, 0, true).status;
        } else {
            std::string command = "'" + std::string(PELMORA_CHECK_PROGRAM) + "'";
            for (const std::string& argument : arguments) command += " '" + argument + "'";
            status = std::system((command + " >/dev/full 2>'" + (folder / "err").string() + "'").c_str());
        }
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_TRUE(WEXITSTATUS(status) & cli::kNotChecked) << WEXITSTATUS(status);
        const std::string err = test::ReadText(folder / "err");
        EXPECT_NE(err.find(pipe ? "pelmora-check: error 3043: Cannot write to standard output: Broken pipe.\n"
                                : "pelmora-check: error 61: Disk full: standard output\n"),
                  std::string::npos)
            << err;

        const std::string log = test::LogsText(folder / "log");
        const auto logged = RepairLines(log, true);
        // The file whose check the failure stopped; none after it was opened.
        bool afterFailed = false;
        int failedIn = 0;
        for (std::size_t at = 2; at < arguments.size(); ++at) {
            const std::string& file = arguments[at];
            std::vector<std::string> lines;
            if (const auto found = logged.find(file); found != logged.end()) lines = found->second;
            const auto before = Counters(fixture);
            std::size_t changed = 0;
            for (const auto& [table, counter] : Counters(file)) {
                if (counter == before.at(table)) continue;
                ++changed;
                const std::string starts = table + " ";
                const std::string ends = " " + std::to_string(before.at(table) + 1) + " => " + std::to_string(counter + 1);
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                    return l.rfind(starts, 0) == 0 && l.ends_with(ends);
                })) << file << ": " << table << " changed without its line in the log";
            }
            EXPECT_EQ(lines.size(), changed) << file;
            if (afterFailed) {
                EXPECT_EQ(changed, 0u) << file << " was repaired after the output failed";
                EXPECT_EQ(logged.count(file), 0u) << file << " was opened after the output failed";
            }
            if (log.find("Error " + std::string(pipe ? "3043" : "61") + " checking " + file + ": ") != std::string::npos) {
                afterFailed = true;
                ++failedIn;
            }
        }
        EXPECT_EQ(failedIn, 1) << log;
        // The file whose lines standard output refused counts as failed.
        if (pipe) {
            EXPECT_NE(err.find(" 1 failed, "), std::string::npos) << err;
        }
    }
}

}  // namespace
}  // namespace pelmora
