#include "cli/CheckCommand.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "cli/FileSinks.h"
#include "cli/FindDatabases.h"
#include "cli/Options.h"
#include "cli/OrderedOutput.h"
#include "cli/Progress.h"
#include "core/Error.h"
#include "report/ResultSinks.h"
#include "report/RunLog.h"
#include "run/DatabaseConnection.h"
#include "run/Settings.h"
#include "seeds/ValidateSeeds.h"

namespace pelmora::cli {

namespace {

// What every file of a run shares; each file has its own members,
// connection and sinks.
struct Run {
    const Options& options;
    const std::string& password;
    OrderedOutput& output;
    Progress& progress;
    WorkerPool& pool;
};

// What the open learnt about other users of the database, for the user.
void NoteOtherUsers(const Run& run, std::size_t index, const std::string& file, const Connection& database) {
    for (const std::string& lockFile : database.StaleLockFiles()) {
        run.output.Err(index, "pelmora-check: " + file + ": note: lock file '" + lockFile +
                                  "' is held by no program (left behind); the database is not in use\n");
    }
    if (database.WasInUse()) {
        run.output.Err(index, "pelmora-check: " + file +
                                  ": warning: the database is in use by another program; the result may already "
                                  "be out of date\n");
    }
}

// One database: open, pass, close. Raises Error; repairs before it stay.
void CheckDatabase(const Run& run, std::size_t index, const std::string& file, SeedPassOptions options,
                   ResultSink& results, std::atomic<std::uint64_t>& rows) {
    DatabaseMembers members(run.pool);
    ConfigureConnection(members, file, run.password, options.writeSeeds ? adModeUnknown : adModeRead);
    ConnectCatalog(members);
    const Connection& connection = members.DbConnection();
    NoteOtherUsers(run, index, file, connection);
    connection.CountRowsInto(&rows);
    CheckSeeds(members, results, options);
    CloseDatabase(members);
}

// Returns whether the file failed.
bool CheckTarget(const Run& run, std::size_t index, const Target& target, std::atomic<std::uint64_t>& rows) {
    const bool dryRun = run.options.dryRun;
    const auto sink = MakeFileSink(run.options.json, run.output, index, target.path);
    if (target.searchError) {
        const Error& error = *target.searchError;
        sink->OnFailure(Failure{error.Number(), error.Description(), error.Detail(), {}, false});
        return true;
    }

    sink->OnStart(dryRun);
    RunLogSink log([&run, index](const std::string& message) { run.output.Log(index, message); });
    // Printed before it is logged: a log that fails still leaves the line.
    SinkChain results{sink.get(), &log};
    SeedPassOptions options;
    options.writeSeeds = !dryRun;
    options.onTable = [&run, index](const std::string& table) { run.progress.AtTable(index, table); };
    try {
        run.output.Log(index, VerifyingLine(target.path, dryRun));
        CheckDatabase(run, index, target.path, options, results, rows);
    } catch (const Error& error) {
        // The pass has reported its own failures; opening and closing have not.
        if (!sink->Failed()) sink->OnFailure(Failure{error.Number(), error.Description(), error.Detail(), {}, false});
        // A nightly job's log should show the failure too; a log that cannot
        // be written is itself reported.
        try {
            run.output.Log(index, "Error " + std::to_string(error.Number()) + " checking " + target.path + ": " +
                                      error.Description());
        } catch (const Error& logError) {
            run.output.Err(index, "pelmora-check: run log: error " + std::to_string(logError.Number()) + ": " +
                                      logError.Description() + '\n');
        }
        return true;
    }
    return false;
}

// Checks the targets on up to options.jobs threads, each taking the next
// file not yet started. Returns whether any failed.
bool CheckAll(const Run& run, const std::vector<Target>& targets) {
    std::vector<char> failed(targets.size(), 0);
    std::atomic<std::size_t> next{0};
    std::exception_ptr fatal;
    std::mutex fatalMutex;
    auto work = [&] {
        for (std::size_t i = next++; i < targets.size(); i = next++) {
            std::atomic<std::uint64_t> rows{0};  // read by the progress until Done
            try {
                run.progress.Started(i, targets[i].path, &rows);
                failed[i] = CheckTarget(run, i, targets[i], rows);
                run.progress.Done(i);
                run.output.Finish(i);
            } catch (...) {
                run.progress.Done(i);
                // Not an error of one database (out of memory, say): no
                // further file is started, and it ends the command.
                std::lock_guard lock(fatalMutex);
                if (!fatal) fatal = std::current_exception();
                next = targets.size();
                return;
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(run.options.jobs), targets.size());
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    }
    if (fatal) std::rethrow_exception(fatal);
    bool anyFailed = false;
    for (std::size_t i = 0; i < targets.size(); ++i) anyFailed = anyFailed || failed[i] || run.output.LogFailed(i);
    return anyFailed;
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool errIsTerminal, WorkerPool& pool) {
    Options options;
    if (const auto status = ParseArguments(arguments, options, out, err)) return *status;

    std::string password;
    std::optional<std::filesystem::path> logFolder;
    try {
        password = ReadDatabasePassword(CommandLineSettingsFile(options.settings));
        logFolder = CommandLineLogFolder(options.logDir, options.noLog);
    } catch (const Error& error) {
        err << "pelmora-check: error " << error.Number() << ": " << error.Description() << '\n';
        return kSomeFailed;
    }

    const std::vector<Target> targets = FindTargets(options.operands, options.recursive);
    OrderedOutput output(out, err, logFolder, targets.size());
    Progress progress(output, errIsTerminal && !options.json, targets.size());
    const Run run{options, password, output, progress, pool};
    return CheckAll(run, targets) ? kSomeFailed : kAllChecked;
}

}  // namespace pelmora::cli
