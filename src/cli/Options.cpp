/*
 * Turns the command line into an Options, or into an exit status when the run ends at parsing.
 * Arguments go through two stages: SplitShortOptions first breaks up short options written
 * together, then ParseArguments walks the result from left to right and fills in the options and
 * operands. Both stages ask TakesValue which options consume a value, so they agree on which
 * argument is a value and which an option. Help and version text goes to out, usage errors to err.
 */
#include "cli/Options.h"

#include <charconv>

#include "cli/CheckCommand.h"
#include "cli/OrderedOutput.h"
#include "core/Version.h"

namespace pelmora::cli {

namespace {

// The same words as the first line of kUsage; a change to one belongs in the other.
constexpr const char* kShortUsage = "Usage: pelmora-check [OPTION]... FILE...\n";

// One literal joined from adjacent pieces, so each #ifdef branch must leave whole string pieces
// behind. The line ending in "says no more." has no newline of its own: each branch after it
// supplies one. A new option needs its line here, a branch in ParseArguments and, if it takes a
// value, its name in TakesValue.
constexpr const char* kUsage =
    "Usage: pelmora-check [OPTION]... FILE...\n"
    "Checks the AutoNumber seeds of each Access database FILE and repairs those\n"
    "that would hand out a value already stored.\n"
    "\n"
    "  -n, --dry-run        report what would be repaired; write nothing to the databases\n"
    "  -r, --recursive      check every *.mdb and *.accdb under each FILE that is a\n"
    "                       folder (any case; hidden files and folders, lock files and\n"
    "                       links to folders skipped), in sorted order, each file once\n"
    "  -j, --jobs N         check up to N files at once (default 1); the output of\n"
    "                       each file stays together, in the order the files are given\n"
    "      --follow-links   also check each database that tables of a FILE are linked\n"
    "                       to (a split database's back-end), once, after the FILEs\n"
    "      --json           write JSON Lines on standard output instead of the text\n"
    "  -q, --quiet          print only the repairs (each after its file's name), the\n"
    "                       errors and the end line\n"
    "      --log-dir DIR    write the run log in DIR\n"
    "      --no-log         write no run log\n"
    "      --settings FILE  read the database password from FILE\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "Short options may be written together: -nr, -nj4.\n"
    "\n"
    "Run log (Pelmora<year><month><day>.log): in --log-dir DIR if given; else in\n"
#ifdef _WIN32
    "the program's folder, for the tool copied beside the databases; else, when it\n"
    "is installed (under Program Files, or in a folder you cannot write), in\n"
    "%LOCALAPPDATA%\\pelmora. A missing log folder is created; one that cannot be\n"
    "made stops the run before any database is opened.\n"
    "\n"
    "Database password (a line DatabasePassword=...): from --settings FILE if\n"
    "given; else from Pelmora.ini beside the program if it exists; else from\n"
    "%APPDATA%\\pelmora\\Pelmora.ini. The file must be a plain file owned by you,\n"
    "Administrators or SYSTEM that no one else may read or write:\n"
    "  icacls Pelmora.ini /inheritance:r /grant:r \"%USERNAME%:F\" *S-1-5-32-544:F *S-1-5-18:F\n"
#else
    "the program's folder, for the tool copied beside the databases; else, when it\n"
    "is installed (in a folder named bin or sbin, or one you cannot write), in\n"
    "/var/log/pelmora for root and in $XDG_STATE_HOME/pelmora (default\n"
    "~/.local/state/pelmora) for others. A missing log folder is created with mode\n"
    "700; one that cannot be made stops the run before any database is opened.\n"
    "\n"
    "Database password (a line DatabasePassword=...): from --settings FILE if\n"
    "given; else from Pelmora.ini beside the program if it exists; else from\n"
    "$XDG_CONFIG_HOME/pelmora/Pelmora.ini (default ~/.config/pelmora). The file\n"
    "must be a regular file owned by you (or root) that no one else may access\n"
    "(chmod 600).\n"
#endif
    "The password is never taken from the command line or the environment.\n"
    "\n"
    "JSON Lines: one object per line, each with \"file\" and \"event\":\n"
    "  {\"file\":F,\"event\":\"start\",\"dry_run\":B}\n"
    "  {\"file\":F,\"event\":\"repair\",\"table\":T,\"column\":C,\"old_seed\":N,\"new_seed\":N,\"written\":B}\n"
    "  {\"file\":F,\"event\":\"summary\",\"repaired\":N,\"written\":B}\n"
    "  {\"file\":F,\"event\":\"links\",\"database\":S|null,\"path\":P,\"tables\":N,\"reachable\":B}\n"
    "  {\"file\":F,\"event\":\"error\",\"number\":N,\"description\":S,\"detail\":S}\n"
    "  {\"file\":null,\"event\":\"end\",\"checked\":N,\"repaired\":N,\"tables_repaired\":N,\n"
    "   \"needing_repair\":N,\"failed\":N,\"healthy\":N,\"interrupted\":N,\"not_checked\":N,\n"
    "   \"interrupted_by\":S|null,\"duration\":SECONDS,\"exit_status\":N}   (last line)\n"
    "An error within a table also has \"table\":T and \"seed_written\": true, false,\n"
    "or null when the seed may have been written; \"detail\" is \"\" when the error\n"
    "says no more."
#ifdef _WIN32
    "\n"
#else
    " See pelmora-check(1).\n"
#endif
    "\n"
    "On a terminal, a run that takes over a second shows its progress (file, table\n"
    "and rows scanned) on one line of standard error, erased when done; not with\n"
    "--json.\n"
    "\n"
    "A run over more than one file ends with a line on standard error counting\n"
    "the databases checked, repaired (and tables), still needing repair, failed and\n"
    "healthy. SIGINT, SIGTERM and SIGHUP stop the run between two tables; every\n"
    "seed written is still reported and logged.\n"
    "\n"
    "Exit status, the sum of those that apply over all files:\n"
    "   0  nothing needed repair\n"
    "   1  repairs were made\n"
    "   4  repairs are needed and were left undone (dry run, read-only file, or\n"
    "      an error stopped the pass)\n"
    "   8  a file could not be checked (missing, in use, wrong password, damaged,\n"
    "      not a database; no database found with -r), or the output or the run\n"
    "      log could not be written\n"
    "  16  usage error\n"
    "  32  interrupted\n"
    "These replace the 0 (checked), 1 (failed) and 2 (usage) of earlier versions.\n";

// Expects the bare name: "--jobs" matches, "--jobs=4" does not. The branches of ParseArguments
// that read *value do so without a test, relying on their option being listed here.
bool TakesValue(const std::string& name) {
    return name == "-j" || name == "--jobs" || name == "--log-dir" || name == "--settings";
}

// Short options written together, as getopt takes them: "-nr" is "-n -r",
// and a letter that takes a value takes the rest ("-nj4") or the next
// argument ("-nj 4"). What follows "--", or is an option's value, is left
// as it is.
std::vector<std::string> SplitShortOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> split;
    bool optionsEnded = false;
    // Set by an option whose value is the next argument; it lasts for one argument only. In
    // "--log-dir -nr" it keeps "-nr" whole, as the folder's name.
    bool valueNext = false;
    for (const std::string& argument : arguments) {
        const bool isValue = valueNext;
        valueNext = false;
        // The size test lets "" and "-" through untouched, and means that argument[1] exists in
        // the branches below.
        if (optionsEnded || isValue || argument.size() < 2 || argument[0] != '-') {
            split.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
            split.push_back(argument);
        } else if (argument[1] == '-' || argument.size() == 2) {
            // "--jobs" claims the next argument; "--jobs=4" carries its value already and claims
            // nothing, since the whole text is compared.
            valueNext = TakesValue(argument);
            split.push_back(argument);
        } else {
            // "-nj4" gives "-n", then "-j", then the rest, "4", and the loop ends. With "-nj"
            // nothing is left over, so the next argument is the value; if there is none,
            // ParseArguments reports it. Letters are not checked here: "-nx" becomes "-n" and
            // "-x", and the second is refused later as unknown.
            for (std::size_t at = 1; at < argument.size(); ++at) {
                // The braces make a string of these two characters; parentheses would select the
                // constructor that takes a count and a character.
                split.push_back(std::string{'-', argument[at]});
                if (!TakesValue(split.back())) continue;
                if (at + 1 < argument.size())
                    split.push_back(argument.substr(at + 1));
                else
                    valueNext = true;
                break;
            }
        }
    }
    return split;
}

// Returns the status so that a caller can report and leave in one statement. The newline is added
// before TerminalText is called because that function spares one trailing newline and escapes the
// text before it.
int UsageError(std::ostream& err, const std::string& reason) {
    // The reason may quote an argument, a file name as like as not.
    err << TerminalText("pelmora-check: " + reason + '\n') << "Try 'pelmora-check --help' for more information.\n";
    return kUsageError;
}

}  // namespace

// Whatever ends the command first wins: "--help --bogus" prints the help, "--bogus --help" is a
// usage error. A repeated option overwrites the earlier value. Since options is filled along the
// way, it may be half set when a status is returned.
std::optional<int> ParseArguments(const std::vector<std::string>& given, Options& options, std::ostream& out,
                                  std::ostream& err) {
    // Must come first: the loop compares whole arguments, so an unsplit "-nr" would match no
    // option.
    const std::vector<std::string> arguments = SplitShortOptions(given);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
#ifdef _WIN32
        // Windows' own way to ask a program for help; no file is named "?".
        if (!optionsEnded && argument == "/?") {
            out << kUsage;
            return kNothingToRepair;
        }
#endif
        // Operands and options may be mixed: "a.mdb -n b.mdb" is two operands and a dry run. A
        // lone "-" is kept as an operand, to be judged when the targets are found.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.operands.push_back(argument);
            continue;
        }
        // An option's value follows it, or follows "=" in a long option or
        // the letter in a short one.
        std::string name = argument;
        // Unset and empty differ: "--log-dir=" has an empty value and does not take the next
        // argument in its place.
        std::optional<std::string> value;
        if (argument.rfind("--", 0) == 0) {
            // Only the first "=" divides, so "--log-dir=a=b" names the folder "a=b".
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        }
        const bool takesValue = TakesValue(name);
        if (takesValue && !value) {
            if (i + 1 == arguments.size()) return UsageError(err, "option '" + name + "' needs a value");
            // Stepping i past the value keeps it from being read as an option, even if it is "--"
            // or begins with a dash.
            value = arguments[++i];
        } else if (!takesValue && value) {
            return UsageError(err, "option '" + name + "' takes no value");
        }

        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-n" || name == "--dry-run") {
            options.dryRun = true;
        } else if (name == "-r" || name == "--recursive") {
            options.recursive = true;
        } else if (name == "--follow-links") {
            options.followLinks = true;
        } else if (name == "-q" || name == "--quiet") {
            options.quiet = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--no-log") {
            options.noLog = true;
        } else if (name == "-j" || name == "--jobs") {
            int jobs = 0;
            const char* end = value->data() + value->size();
            const auto [at, ec] = std::from_chars(value->data(), end, jobs);
            // from_chars reports an empty or overflowing number through ec and stops at the first
            // character that is no digit, so "4x" fails on at != end. "0" and "-2" parse, and fail
            // on the range.
            if (ec != std::errc() || at != end || jobs < 1)
                return UsageError(err, "invalid number of jobs '" + *value + "'");
            options.jobs = jobs;
        } else if (name == "--log-dir") {
            if (value->empty()) return UsageError(err, "option '--log-dir' needs a folder");
            options.logDir = *value;
        } else if (name == "--settings") {
            if (value->empty()) return UsageError(err, "option '--settings' needs a file");
            options.settings = *value;
        } else if (name == "-h" || name == "--help") {
            out << kUsage;
            return kNothingToRepair;
        } else if (name == "-V" || name == "--version") {
            out << "pelmora-check " << PELMORA_VERSION << '\n';
            return kNothingToRepair;
        } else {
            return UsageError(err, "unknown option '" + argument + "'");
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (options.noLog && options.logDir) return UsageError(err, "--no-log and --log-dir exclude each other");
    if (options.operands.empty()) {
        err << "pelmora-check: no database given\n" << kShortUsage;
        return kUsageError;
    }
    // Starting from a default Options, the caller now has at least one operand, jobs of 1 or more,
    // and not both noLog and logDir.
    return std::nullopt;
}

}  // namespace pelmora::cli
