// What mdbtools, an independent Jet reader, sees in a database file: its
// programs run as child processes and their text output parsed back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::compat {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH) with no shell in between, so names with
// spaces or quotes reach the program unchanged. Throws std::runtime_error when
// the child cannot be started.
ProcessResult Run(const std::vector<std::string>& argv);

std::optional<std::filesystem::path> FindOnPath(const std::string& program);

// One CSV record per row, fields unquoted ("" inside quotes is one quote).
// Quoted fields may span lines, as mdb-export writes memo texts.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

struct MdbColumn {
    std::string name;
    std::string type;  // as mdb-schema's mysql backend prints it, e.g. "varchar (50)"
    bool longAutoNumber = false;
};

struct MdbTable {
    std::string name;
    std::vector<MdbColumn> columns;
};

// One table as mdb-export prints it: header and rows, binary fields in hex.
struct MdbRows {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::string raw;  // the output exactly as printed
};

class MdbTools {
public:
    // The names of the mdbtools programs this harness needs that are not on
    // PATH; empty when all are there.
    static std::vector<std::string> MissingPrograms();

    // Table names in catalog order. mdbtools counts an object as a system
    // table by its flags (0x80000002), not by its name.
    static std::vector<std::string> UserTables(const std::filesystem::path& file);
    static std::vector<std::string> AllTables(const std::filesystem::path& file);
    static std::vector<std::string> Queries(const std::filesystem::path& file);

    // The mysql backend is the one that marks long AutoNumber columns
    // ("auto_increment"); the access backend prints them as plain Long Integer.
    static std::vector<MdbTable> Schema(const std::filesystem::path& file);

    static MdbRows Export(const std::filesystem::path& file, const std::string& table);
    static long Count(const std::filesystem::path& file, const std::string& table);
};

}  // namespace pelmora::compat
