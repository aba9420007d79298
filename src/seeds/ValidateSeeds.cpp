#include "seeds/ValidateSeeds.h"

#include <limits>
#include <optional>

#include "core/Error.h"
#include "db/jet/Database.h"
#include "seeds/ColumnMax.h"

namespace pelmora {

namespace {

constexpr const char* kUserTableType = "TABLE";

bool IsUserTable(const std::string& name) {
    // Exact and case-sensitive on purpose: "MSysLocal" is examined, "Msys_x" is not.
    return name.compare(0, 4, "Msys") != 0 && name.compare(0, 1, "~") != 0;
}

std::int32_t CheckedIncrement(std::int64_t value) {
    const std::int64_t sum = value + 1;
    if (sum > std::numeric_limits<std::int32_t>::max()) throw Error(errc::Overflow, "Overflow");
    return static_cast<std::int32_t>(sum);
}

struct NewSeed {
    std::int32_t oldSeed;
    std::int32_t newSeed;
};

// The new seed that the table's AutoNumber column needs, if it needs one.
std::optional<NewSeed> NeededRepair(PassDatabase& database, jet::LoadedTable& table,
                                    const jet::ColumnDefinition& column) {
    if (column.type != jet::kInt32) return std::nullopt;

    // The seed is the counter + 1 for a long AutoNumber; a GUID one has
    // none to compare, as converting its null seed would say.
    if (!column.IsLongAutoNumber()) throw Error(errc::TypeMismatch, "Type mismatch");
    const std::int32_t counter = table.definition->counter;
    if (counter == std::numeric_limits<std::int32_t>::max()) throw Error(errc::Overflow, "Overflow");
    const std::int32_t oldSeed = counter + 1;
    const Variant maximum = GetColumnMax(database, column, table);

    // A null maximum (no rows) never calls for repair by itself.
    const bool atOrBelowMaximum = !maximum.IsNull() && oldSeed <= maximum.ToDouble();
    if (oldSeed >= 0 && !atOrBelowMaximum) return std::nullopt;

    const std::int32_t largest = NullToDefault(maximum, Variant::FromInt16(0)).ToInt32();
    // No seed is left above the largest AutoNumber: the user must know which
    // column holds it.
    if (largest == std::numeric_limits<std::int32_t>::max())
        throw Error(errc::Overflow, "Overflow",
                    "column " + column.name + " already holds 2147483647, the largest AutoNumber value");
    std::int32_t newSeed = CheckedIncrement(largest);
    // Every stored value negative: the seed still starts at 1.
    if (newSeed < 1) newSeed = 1;
    return NewSeed{oldSeed, newSeed};
}

// Where the pass is, so that an error can say which table it hit and
// whether that table's seed had already been stored.
struct Position {
    std::optional<std::string> table;
    CounterWrite counterWritten = CounterWrite::NotWritten;
};

std::int32_t Walk(PassDatabase& database, ResultSink& results, const SeedPassOptions& options, Position& at) {
    std::int32_t CorrectedCount = 0;
    jet::Database& engine = database.DbCatalog().Database();
    for (const jet::CatalogObject& object : engine.Objects()) {
        at = Position{};
        if (object.TypeText() != kUserTableType) continue;
        const std::string& tableName = object.name;
        if (!IsUserTable(tableName)) continue;
        if (options.atSafePoint) options.atSafePoint();
        at.table = tableName;
        if (options.onTable) options.onTable(tableName);

        jet::LoadedTable table = engine.ReadTable(object.definitionPage);
        // Only the first AutoNumber column counts, repaired or not.
        const jet::ColumnDefinition* column = table.definition->FirstAutoNumber();
        if (column == nullptr) continue;
        if (const auto needed = NeededRepair(database, table, *column)) {
            if (options.writeSeeds) {
                // Only while the file still holds the counter the seed was read from.
                try {
                    engine.WriteCounter(table.definition->page, needed->oldSeed - 1, needed->newSeed - 1);
                } catch (const UnconfirmedWrite&) {
                    at.counterWritten = CounterWrite::Unknown;
                    throw;
                }
                at.counterWritten = CounterWrite::Written;
            }
            CorrectedCount = CheckedIncrement(CorrectedCount);
            results.OnRepair(Repair{tableName, column->name, needed->oldSeed, needed->newSeed, options.writeSeeds});
        }
    }
    at = Position{};
    database.EmptyDbCatalog();

    results.OnSummary(Summary{CorrectedCount, options.writeSeeds, options.readOnly});
    results.OnFinished();
    return CorrectedCount;
}

}  // namespace

std::int32_t CheckSeeds(PassDatabase& database, ResultSink& results, const SeedPassOptions& options) {
    Position at;
    try {
        return Walk(database, results, options, at);
    } catch (const Error& error) {
        results.OnFailure(Failure{error.Number(), error.Description(), error.Detail(), at.table, at.counterWritten});
        throw;
    }
}

}  // namespace pelmora
