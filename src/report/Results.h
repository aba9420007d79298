// What a seed pass finds, as values. The run log, the window's panel and the
// command line each turn them into their own text, so no caller has to
// parse another's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/Error.h"

namespace pelmora {

struct Repair {
    std::string table;
    std::string column;
    std::int32_t oldSeed = 0;
    std::int32_t newSeed = 0;
    bool written = false;  // false on a dry run: nothing was stored
};

struct Summary {
    std::int32_t count = 0;  // tables repaired, or found in need of repair on a dry run
    bool written = false;
    bool readOnly = false;  // not written because the database cannot be written, not by choice
};

// Whether a table's new seed reached the file.
enum class CounterWrite {
    NotWritten,
    Written,
    Unknown,  // the bytes were handed to the file, but the sync or the read-back failed
};

struct Failure {
    std::int32_t number = 0;
    std::string description;
    std::string detail;                // what exactly was found, where the error says more than its text
    std::optional<std::string> table;  // the table being repaired when it arose
    CounterWrite counterWritten = CounterWrite::NotWritten;  // that table's new seed
};

// Another Access database that tables of the one checked are linked to
// (a back-end of a split database).
struct LinkedDatabase {
    std::string stored;               // its path as the database stores it
    std::optional<std::string> path;  // that file seen from here; none where this system cannot name it
    std::size_t tables = 0;           // tables linked to it
    // The tables whose link could not be read (damaged) are counted in one
    // entry of their own, with no path, and this says why.
    std::optional<Error> damage;
};

// Where a pass sends what it finds, in the order it finds it.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    // Called once the seed is stored (or, on a dry run, once it is decided).
    virtual void OnRepair(const Repair& repair) = 0;
    virtual void OnSummary(const Summary& summary) = 0;
    // After the summary, once the pass has let go of the database.
    virtual void OnFinished() = 0;
    // Before the error that ends a pass reaches its caller.
    virtual void OnFailure(const Failure& failure) = 0;
};

// "<table> <column> <old> => <new>"
std::string RepairLine(const Repair& repair);
// The one line that closes every pass. A dry run corrects nothing and must
// not say it did.
std::string SummaryLine(const Summary& summary);
// "Linked tables: <count> in <path as stored>", after the summary line of
// a database whose tables are linked to others ("... in a database whose
// path cannot be read" for damaged links).
std::string LinkedTablesLine(const LinkedDatabase& linked);
// The database as the lines name it: its path as stored, or that the path
// cannot be read. `quote`: the stored path in single quotes.
std::string LinkedDatabaseName(const LinkedDatabase& linked, bool quote = false);

}  // namespace pelmora
