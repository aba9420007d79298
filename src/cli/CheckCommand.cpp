#include "cli/CheckCommand.h"

#include <optional>

#include "app/Settings.h"
#include "core/Error.h"
#include "db/connection/DatabaseConnection.h"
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

// Prints each line the pass adds, as it adds it: the pass only ever appends.
class StreamOutputPanel final : public OutputPanel {
public:
    explicit StreamOutputPanel(std::ostream& out) : out_(out) {}

    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override {
        if (text.compare(0, text_.size(), text_) == 0 && text.size() >= text_.size()) {
            std::string added = text.substr(text_.size());
            if (!text_.empty() && added.compare(0, 2, "\r\n") == 0) added.erase(0, 2);
            if (!text_.empty() || !added.empty()) Print(added);
        }
        text_ = text;
    }

private:
    void Print(const std::string& lines) {
        std::string::size_type start = 0;
        for (auto end = lines.find("\r\n"); end != std::string::npos; end = lines.find("\r\n", start)) {
            out_ << lines.substr(start, end - start) << '\n';
            start = end + 2;
        }
        out_ << lines.substr(start) << '\n';
        out_.flush();
    }

    std::ostream& out_;
    std::string text_;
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
void CheckDatabase(const std::string& file, const std::string& password, bool dryRun, OutputPanel& output) {
    DatabaseMembers members;
    ConfigureConnection(members, file, password, dryRun ? adModeRead : adModeUnknown);
    ConnectCatalog(members);
    SeedPassOptions options;
    options.writeSeeds = !dryRun;
    CheckSeeds(members, output, options);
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
        try {
            WriteLog(firstLine);
            StreamOutputPanel output(out);
            CheckDatabase(file, password, options.dryRun, output);
        } catch (const Error& error) {
            anyFailed = true;
            err << kProgramName << ": " << file << ": error " << error.Number() << ": " << error.Description();
            if (!error.Detail().empty()) err << " (" << error.Detail() << ')';
            err << '\n';
            err.flush();
            LogFailure(file, error, err);
        }
    }
    return anyFailed ? kSomeFailed : kAllChecked;
}

}  // namespace pelmora::cli
