#include "cli/CheckCommand.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "cli/FileSinks.h"
#include "cli/FindDatabases.h"
#include "cli/Options.h"
#include "cli/OrderedOutput.h"
#include "cli/Progress.h"
#include "cli/RunTotals.h"
#include "core/Error.h"
#include "platform/FileError.h"
#include "platform/PathText.h"
#include "platform/Platform.h"
#include "report/ResultSinks.h"
#include "report/RunLog.h"
#include "run/DatabaseConnection.h"
#include "run/LinkedDatabases.h"
#include "run/Settings.h"
#include "seeds/ValidateSeeds.h"

namespace pelmora::cli {

namespace {

// The databases that --follow-links adds to a run, in rounds after the
// files named: each file once in the run, whether named or found, in the
// order of the files that link to it.
class LinkedTargets {
public:
    explicit LinkedTargets(const std::vector<Target>& named) {
        for (const Target& target : named) New(target.path);
    }
    void StartRound(std::size_t files) { found_.assign(files, {}); }
    // For file `index` of the round, from the thread that checks it.
    void Found(std::size_t index, const std::string& path) { found_[index].push_back(path); }
    // Those found in the round that the run has not seen yet.
    std::vector<Target> NextRound() {
        std::vector<Target> next;
        for (const std::vector<std::string>& paths : found_) {
            for (const std::string& path : paths) {
                if (New(path)) next.push_back(Target{path, std::nullopt});
            }
        }
        return next;
    }

private:
    // A file is known by its full path with links resolved, so that
    // "./b.accdb" and the folder's own path to it are one.
    bool New(const std::string& path) {
        std::error_code ec;
        const auto full = std::filesystem::weakly_canonical(platform::PathFromText(path), ec);
        return seen_.insert(ec ? path : platform::PathText(full)).second;
    }
    std::vector<std::vector<std::string>> found_;
    std::set<std::string> seen_;
};

// What every file of a run shares; each file has its own members,
// connection and sinks.
struct Run {
    const Options& options;
    const std::string& password;
    OrderedOutput& output;
    Progress& progress;
    const std::atomic<const char*>* interrupt;
    LinkedTargets* links;  // null: links are noted, not followed
    WorkerPool& pool;

    const char* InterruptedBy() const { return interrupt != nullptr ? interrupt->load() : nullptr; }
    // Whether no further file may be opened: a signal came, or standard
    // output can no longer be written.
    bool Stopping() const { return InterruptedBy() != nullptr || output.OutputFailure().has_value(); }
    // At a safe point of a pass: raises the reason to stop there, if any.
    void StopHereIfAsked() const {
        if (InterruptedBy() != nullptr) throw Error(errc::UserInterrupt, "User interrupt occurred");
        if (const std::optional<Error> failure = output.OutputFailure()) throw *failure;
    }
};

// A failure of the file as a whole, to its sinks. An Error raised there is
// standard output's own, already reported and counted where it arose.
void Report(ResultSink& sinks, const Error& error) {
    try {
        sinks.OnFailure(Failure{error.Number(), error.Description(), error.Detail(), {}, {}});
    } catch (const Error&) {
    }
}

// What the open learnt about other users of the database, for the user.
void NoteOtherUsers(const Run& run, std::size_t index, const std::string& file, const Connection& database) {
    for (const std::string& lockFile : database.StaleLockFiles()) {
        run.output.Err(index, NoteLine(file, "lock file '" + lockFile +
                                                 "' is held by no program (left behind); the database is not in use\n"));
    }
    if (database.WasInUse()) {
        run.output.Err(index, FileLine(file, "warning: the database is in use by another program; the result may "
                                             "already be out of date\n"));
    }
}

// Notes each database that tables of this one are linked to, and hands
// those that can be read to the next round when links are followed.
// A link is followed only where the front-end's owner could have reached
// the back-end anyway (platform::MayFollowLink).
void NoteLinks(const Run& run, std::size_t index, const std::string& file, const Connection& database,
               FileSink& sink) {
    for (const LinkedDatabase& linked : LinkedDatabases(database)) {
        const std::optional<Error> unreachable = Unreachable(linked);
        sink.OnLinks(linked, unreachable);
        if (!run.links || unreachable) continue;
        if (platform::MayFollowLink(platform::PathFromText(file), platform::PathFromText(*linked.path))) {
            run.links->Found(index, *linked.path);
        } else {
            run.output.Err(index, NoteLine(file, *linked.path +
                                                     " is not followed: it belongs to another user than this database\n"));
        }
    }
}

// One database: open, pass, close. Raises Error; repairs before it stay.
// A database that can only be read is still checked in full, as a dry run,
// and then raises 3027 once, for all the repairs it could not take.
void CheckDatabase(const Run& run, std::size_t index, const std::string& file, FileSink& sink, ResultSink& results,
                   std::atomic<std::uint64_t>& rows) {
    const bool dryRun = run.options.dryRun;
    DatabaseMembers members(run.pool);
    ConfigureConnection(members, file, run.password, dryRun ? adModeRead : adModeUnknown);
    ConnectCatalog(members);
    const Connection& connection = members.DbConnection();
    if (!run.options.quiet) NoteOtherUsers(run, index, file, connection);
    NoteLinks(run, index, file, connection, sink);
    connection.CountRowsInto(&rows);
    const bool readOnly = !dryRun && connection.IsReadOnly();
    SeedPassOptions options;
    options.writeSeeds = !dryRun && !readOnly;
    options.onTable = [&run, index](const std::string& table) { run.progress.AtTable(index, table); };
    options.atSafePoint = [&run] { run.StopHereIfAsked(); };
    options.readOnly = readOnly;
    const std::int32_t needed = CheckSeeds(members, results, options);
    CloseDatabase(members);
    if (readOnly && needed > 0) {
        throw platform::ReadOnlyError("the file or its file system is read-only; " + std::to_string(needed) +
                                      (needed == 1 ? " table needs" : " tables need") + " repair, none could be written");
    }
}

FileOutcome CheckTarget(const Run& run, std::size_t index, const Target& target, std::atomic<std::uint64_t>& rows) {
    const bool dryRun = run.options.dryRun;
    const auto sink = MakeFileSink(run.options.json, run.options.quiet, run.output, index, target.path);
    OutcomeSink outcome;
    // Failures outside the pass: the pass reports its own to all three.
    SinkChain report{SinkFailure::ReachesEverySink, {sink.get(), &outcome}};
    if (target.searchError) {
        Report(report, *target.searchError);
        return outcome.Outcome();
    }

    RunLogSink log([&run, index](const std::string& message) { run.output.Log(index, message); });
    // Printed before it is logged; each gets every line whichever fails.
    SinkChain results{SinkFailure::ReachesEverySink, {sink.get(), &log, &outcome}};
    try {
        sink->OnStart(dryRun);
        run.output.Log(index, VerifyingLine(target.path, dryRun));
        CheckDatabase(run, index, target.path, *sink, results, rows);
    } catch (const Error& error) {
        if (!outcome.Reported()) Report(report, error);
        // A nightly job's log should show the failure too, and for a table
        // whether its seed reached the file: the log may be the only record.
        // A log that cannot be written is itself reported.
        const std::optional<Failure>& failure = outcome.Reported();
        const std::string where = failure ? FailedTablePrefix(*failure) : std::string();
        if (!run.output.LogOrReport(index, "Error " + std::to_string(error.Number()) + " checking " + target.path +
                                               ": " + where + error.Description()))
            outcome.WriteFailed();
    }
    // Lines of this file that standard output did not take: the file counts
    // as failed, whatever its pass found.
    if (run.output.OutputFailure()) outcome.WriteFailed();
    return outcome.Outcome();
}

// Checks the targets on up to options.jobs threads, each taking the next
// file not yet started; once the run is stopping no further file is opened.
std::vector<FileOutcome> CheckAll(const Run& run, const std::vector<Target>& targets) {
    std::vector<FileOutcome> outcomes(targets.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr fatal;
    std::mutex fatalMutex;
    auto work = [&] {
        for (std::size_t i = next++; i < targets.size(); i = next++) {
            if (run.Stopping()) {
                // Finished all the same, so that the files after it are written.
                run.output.Finish(i);
                continue;
            }
            std::atomic<std::uint64_t> rows{0};  // read by the progress until Done
            try {
                run.progress.Started(i, targets[i].path, &rows);
                outcomes[i] = CheckTarget(run, i, targets[i], rows);
                run.progress.Done(i);
                run.output.Finish(i);
            } catch (...) {
                run.progress.Done(i);
                run.output.Finish(i);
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
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (outcomes[i].started && run.output.LogFailed(i)) outcomes[i].status |= kNotChecked;
    }
    return outcomes;
}

// The line on standard error and in the run log that says where an
// interrupted run stopped: after the last file it opened.
void ReportInterrupt(OrderedOutput& output, const char* signal, const std::vector<Target>& targets,
                     const std::vector<FileOutcome>& outcomes) {
    std::string where = "before the first file";
    for (std::size_t i = outcomes.size(); i-- > 0;) {
        if (outcomes[i].started) {
            where = "after " + targets[i].path;
            break;
        }
    }
    output.Err(OrderedOutput::kRun, "pelmora-check: interrupted by " + std::string(signal) + " " + where + '\n');
    output.LogOrReport(OrderedOutput::kRun, "Run interrupted by " + std::string(signal) + " " + where);
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool errIsTerminal, const std::atomic<const char*>* interrupt, WorkerPool& pool) {
    const auto since = std::chrono::steady_clock::now();
    Options options;
    if (const auto status = ParseArguments(arguments, options, out, err)) return *status;

    std::string password;
    std::optional<std::filesystem::path> logFolder;
    try {
        password = ReadDatabasePassword(CommandLineSettingsFile(options.settings));
    } catch (const Error& error) {
        err << TerminalText(ErrorLine(error));
        return kNotChecked;
    }
    try {
        logFolder = CommandLineLogFolder(options.logDir, options.noLog);
    } catch (const Error& error) {
        // Checked before any database is opened, so that a nightly job that
        // cannot log repairs none unlogged.
        err << TerminalText(ErrorLine(error))
            << "pelmora-check: log in another folder with --log-dir DIR, or write no log with --no-log\n";
        return kNotChecked;
    }

    // The files named, then, with --follow-links, rounds of the databases
    // they link to that the run has not seen.
    std::vector<Target> round = FindTargets(options.operands, options.recursive);
    LinkedTargets linked(round);
    std::vector<Target> targets;
    std::vector<FileOutcome> outcomes;
    const char* signal = nullptr;
    bool outputFailed = false;
    while (!round.empty()) {
        linked.StartRound(round.size());
        OrderedOutput output(out, err, logFolder, round.size());
        Progress progress(output, errIsTerminal && !options.json && !options.quiet, round.size());
        const Run run{options, password, output, progress, interrupt, options.followLinks ? &linked : nullptr, pool};
        const std::vector<FileOutcome> checked = CheckAll(run, round);
        targets.insert(targets.end(), round.begin(), round.end());
        outcomes.insert(outcomes.end(), checked.begin(), checked.end());
        // Read once: a signal that comes after this stops the next round's
        // files before they open, and that round reports it.
        signal = run.InterruptedBy();
        outputFailed = output.OutputFailure().has_value();
        if (signal != nullptr || outputFailed) break;
        round = linked.NextRound();
    }

    // The run's own closing lines.
    OrderedOutput output(out, err, logFolder, 0);
    RunTotals totals = RunTotals::Of(outcomes);
    if (signal != nullptr) {
        totals.status |= kInterrupted;
        ReportInterrupt(output, signal, targets, outcomes);
    }
    try {
        if (options.json) {
            // Standard output that failed has nothing more to take.
            if (!outputFailed) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - since;
                output.Out(OrderedOutput::kRun, JsonEndLine(totals, std::round(took.count() * 1000) / 1000, signal));
            }
        } else if (targets.size() > 1) {
            output.Err(OrderedOutput::kRun, EndLine(totals));
        }
    } catch (const Error&) {
        // Reported where it arose; counted below.
    }
    if (outputFailed || output.OutputFailure()) totals.status |= kNotChecked;
    return totals.status;
}

}  // namespace pelmora::cli
