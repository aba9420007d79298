// The command line of pelmora-check, parsed.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelmora::cli {

struct Options {
    bool dryRun = false;
    bool json = false;
    bool quiet = false;  // repairs, errors and the end line only
    bool recursive = false;  // operands that are folders are searched
    bool followLinks = false;  // the databases that tables are linked to are checked too
    int jobs = 1;
    bool noLog = false;
    std::optional<std::filesystem::path> logDir;
    std::optional<std::filesystem::path> settings;
    std::vector<std::string> operands;
};

// Fills options; returns the exit status when the command ends here (help,
// version, or a usage error, whose reason is then on err).
std::optional<int> ParseArguments(const std::vector<std::string>& arguments, Options& options, std::ostream& out,
                                  std::ostream& err);

}  // namespace pelmora::cli
