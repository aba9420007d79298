#include "cli/CheckCommand.h"

#include <optional>

#include "run/Settings.h"
#include "core/Error.h"
#include "run/DatabaseConnection.h"
#include "report/ResultSinks.h"
#include "report/RunLog.h"
#include "seeds/ValidateSeeds.h"

namespace pelmora::cli {

namespace {

constexpr const char* kProgramName = "pelmora-check";

constexpr const char* kUsage =
    "Usage: pelmora-check [--dry-run] FILE...\n"
    "Checks the AutoNumber seeds of each Access database FILE and repairs those\n"
    "that would hand out a value already stored.\n"
    "\n"
    "  -n, --dry-run  report what would be repaired; write nothing to the databases\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "The database password is read from Pelmora.ini beside the program\n"
    "(DatabasePassword=...). Each run is logged in the program's folder.\n"
    "Exit status: 0 all files checked, 1 some file failed, 2 usage error.\n";

// The command line's text: repair and summary lines on standard output as
// soon as the pass reports them, errors on standard error.
class TextSink final : public ResultSink {
public:
    TextSink(const std::string& file, std::ostream& out, std::ostream& err) : file_(file), out_(out), err_(err) {}

    void OnRepair(const Repair& repair) override { PrintLine(RepairLine(repair)); }
    void OnSummary(const Summary& summary) override { PrintLine(SummaryLine(summary)); }
    void OnFinished() override {}
    void OnFailure(const Failure& failure) override {
        err_ << kProgramName << ": " << file_ << ": ";
        if (failure.table)
            err_ << "table " << *failure.table << " (" << (failure.counterWritten ? "seed written" : "seed not written")
                 << "): ";
        err_ << "error " << failure.number << ": " << failure.description;
        if (!failure.detail.empty()) err_ << " (" << failure.detail << ")";
        err_ << '\n';
        err_.flush();
        failed_ = true;
    }

    bool Failed() const { return failed_; }

private:
    void PrintLine(const std::string& line) {
        out_ << line << '\n';
        out_.flush();
    }

    const std::string& file_;
    std::ostream& out_;
    std::ostream& err_;
    bool failed_ = false;
};

struct Options {
    bool dryRun = false;
    std::vector<std::string> files;
};

// Fills options; returns the exit status when the command ends here (help,
// version, or a usage error, whose reason is then on err).
std::optional<int> ParseArguments(const std::vector<std::string>& arguments, Options& options, std::ostream& out,
                                  std::ostream& err) {
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-n" || argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "-h" || argument == "--help") {
            out << kUsage;
            return kAllChecked;
        } else if (argument == "-V" || argument == "--version") {
            out << kProgramName << ' ' << PELMORA_VERSION << '\n';
            return kAllChecked;
        } else {
            err << kProgramName << ": unknown option '" << argument << "'\n"
                << "Try 'pelmora-check --help' for more information.\n";
            return kUsageError;
        }
    }
    if (options.files.empty()) {
        err << kProgramName << ": no database given\n" << "Usage: pelmora-check [--dry-run] FILE...\n";
        return kUsageError;
    }
    return std::nullopt;
}

// One database: open, pass, close. Raises Error; repairs before it stay.
void CheckDatabase(const std::string& file, const std::string& password, bool dryRun, ResultSink& results) {
    DatabaseMembers members;
    ConfigureConnection(members, file, password, dryRun ? adModeRead : adModeUnknown);
    ConnectCatalog(members);
    SeedPassOptions options;
    options.writeSeeds = !dryRun;
    CheckSeeds(members, results, options);
    CloseDatabase(members);
}

// A nightly job's log should show the failure too; a log that cannot be
// written is itself reported.
void LogFailure(const std::string& file, const Error& error, std::ostream& err) {
    try {
        WriteLog("Error " + std::to_string(error.Number()) + " checking " + file + ": " + error.Description());
    } catch (const Error& logError) {
        err << kProgramName << ": run log: error " << logError.Number() << ": " << logError.Description() << '\n';
    }
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    Options options;
    if (const auto status = ParseArguments(arguments, options, out, err)) return *status;

    std::string password;
    try {
        password = ReadDatabasePassword();
    } catch (const Error& error) {
        err << kProgramName << ": error " << error.Number() << ": " << error.Description() << '\n';
        return kSomeFailed;
    }

    bool anyFailed = false;
    for (const std::string& file : options.files) {
        const std::string firstLine =
            "Verifying database " + file + (options.dryRun ? " (dry run: nothing is written)" : "");
        out << firstLine << '\n';
        out.flush();
        TextSink text(file, out, err);
        RunLogSink log;
        // Printed before it is logged: a log that fails still leaves the line.
        SinkChain results{&text, &log};
        try {
            WriteLog(firstLine);
            CheckDatabase(file, password, options.dryRun, results);
        } catch (const Error& error) {
            anyFailed = true;
            // The pass has reported its own failures; opening and closing have not.
            if (!text.Failed()) text.OnFailure(Failure{error.Number(), error.Description(), error.Detail(), {}, false});
            LogFailure(file, error, err);
        }
    }
    return anyFailed ? kSomeFailed : kAllChecked;
}

}  // namespace pelmora::cli
