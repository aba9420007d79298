// The seed pass: for every user table, repair an AutoNumber seed that would
// hand out a value already stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/Results.h"
#include "seeds/PassDatabase.h"

namespace pelmora {

struct SeedPassOptions {
    // false: report what would be repaired, write nothing.
    bool writeSeeds = true;
    // Told each user table the pass turns to, before its maximum is sought
    // (for a progress display), on the thread that runs the pass. The
    // initializer keeps SeedPassOptions{false} free of warnings.
    std::function<void(const std::string& table)> onTable = nullptr;
    // Called before each user table, on the pass's thread: a safe point,
    // between two tables and never inside a write. An Error it raises
    // (18 for an interrupt) stops the pass there as any failure does.
    std::function<void()> atSafePoint = nullptr;
    // Nothing is written because the database can only be read, not by
    // choice: the summary says so.
    bool readOnly = false;
};

// The pass: each repair goes to `results` once its seed is stored, then the
// summary. An error is handed to results.OnFailure (naming the table and
// whether its seed was stored, or may have been) and
// then passes to the caller; repairs made before it stay. Returns the
// number of tables repaired.
std::int32_t CheckSeeds(PassDatabase& database, ResultSink& results, const SeedPassOptions& options = {});

}  // namespace pelmora
