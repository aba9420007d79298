#include "seeds/ValidateSeeds.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "core/Error.h"
#include "report/ErrorReport.h"
#include "report/ResultSinks.h"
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
std::optional<NewSeed> NeededRepair(PassDatabase& database, const std::string& tableName, Column& column) {
    if (column.Type() != adInteger) return std::nullopt;

    const std::int32_t oldSeed = column.Properties().Item("Seed").Value().ToInt32();
    const Variant maximum = GetColumnMax(database, BracketName(column.Name()), BracketName(tableName));

    // A null maximum (no rows) never calls for repair by itself.
    const bool atOrBelowMaximum = !maximum.IsNull() && oldSeed <= maximum.ToDouble();
    if (oldSeed >= 0 && !atOrBelowMaximum) return std::nullopt;

    std::int32_t newSeed = CheckedIncrement(NullToDefault(maximum, Variant::FromInt16(0)).ToInt32());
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
    for (auto& table : database.DbCatalog().Tables()) {
        at = Position{};
        if (table->Type() != kUserTableType) continue;
        const std::string tableName = table->Name();
        if (!IsUserTable(tableName)) continue;
        if (options.atSafePoint) options.atSafePoint();
        at.table = tableName;
        if (options.onTable) options.onTable(tableName);

        for (Column& column : table->Columns()) {
            if (!column.Properties().Item("Autoincrement").Value().ToBoolean()) continue;
            if (const auto needed = NeededRepair(database, tableName, column)) {
                if (options.writeSeeds) {
                    try {
                        column.Properties().Item("Seed").SetValue(Variant::FromInt32(needed->newSeed));
                    } catch (const UnconfirmedWrite&) {
                        at.counterWritten = CounterWrite::Unknown;
                        throw;
                    }
                    at.counterWritten = CounterWrite::Written;
                }
                CorrectedCount = CheckedIncrement(CorrectedCount);
                results.OnRepair(
                    Repair{tableName, column.Name(), needed->oldSeed, needed->newSeed, options.writeSeeds});
            }
            // Only the first AutoNumber column counts, repaired or not.
            break;
        }
    }
    at = Position{};
    database.EmptyDbCatalog();

    results.OnSummary(Summary{CorrectedCount, options.writeSeeds});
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

Variant ValidateSeeds(PassDatabase& database, Frontend& frontend, const SeedPassOptions& options) {
    try {
        RunLogSink log;
        PanelSink panel(frontend.output);
        SinkChain results{SinkFailure::StopsTheChain, {&log, &panel}};
        return Variant::FromInt32(CheckSeeds(database, results, options));
    } catch (const Error& error) {
        frontend.messages.ShowMessage(ErrorReport(error.Number(), error.Description()), MessageStyle::Warning,
                                      "Error");
        frontend.end.EndProgram(1);
    }
    std::abort();  // not reached: EndProgram does not return
}

}  // namespace pelmora
