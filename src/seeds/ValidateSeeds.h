// The seed pass: for every user table, repair an AutoNumber seed that would
// hand out a value already stored.
#pragma once

#include <cstdint>
#include <string>

#include "db/Variant.h"
#include "db/connection/DatabaseConnection.h"
#include "report/Frontend.h"

namespace pelmora {

struct SeedPassOptions {
    // false: report what would be repaired, write nothing.
    bool writeSeeds = true;
};

// "<table> <column> <old> => <new>"
std::string RepairLine(const std::string& table, const std::string& column, std::int32_t oldSeed,
                       std::int32_t newSeed);
// The one line that closes every pass. A dry run corrects nothing and must
// not say it did.
std::string SummaryLine(std::int32_t CorrectedCount, bool seedsWritten = true);

// The pass without a handler of its own: every error passes to the caller,
// and repairs made before it stay. Returns the number of tables repaired.
std::int32_t CheckSeeds(DatabaseMembers& members, OutputPanel& output, const SeedPassOptions& options = {});

// The pass as a Check runs it: an error is shown in the error report and ends
// the program, without closing the database. Returns the repaired count.
Variant ValidateSeeds(DatabaseMembers& members, Frontend& frontend, const SeedPassOptions& options = {});

}  // namespace pelmora
