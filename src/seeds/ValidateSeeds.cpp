#include "seeds/ValidateSeeds.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "db/Catalog.h"
#include "core/Error.h"
#include "report/ErrorReport.h"
#include "report/ShowOutput.h"
#include "report/RunLog.h"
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

void Report(OutputPanel& output, const std::string& line) {
    WriteLog(line);
    ShowOutput(output, line);
}

struct Repair {
    std::int32_t oldSeed;
    std::int32_t newSeed;
};

// The new seed that the table's AutoNumber column needs, if it needs one.
std::optional<Repair> NeededRepair(DatabaseMembers& members, const std::string& tableName, Column& column) {
    if (column.Type() != adInteger) return std::nullopt;

    const std::int32_t oldSeed = column.Properties().Item("Seed").Value().ToInt32();
    const Variant maximum = GetColumnMax(members, BracketName(column.Name()), BracketName(tableName));

    // A null maximum (no rows) never calls for repair by itself.
    const bool atOrBelowMaximum = !maximum.IsNull() && oldSeed <= maximum.ToDouble();
    if (oldSeed >= 0 && !atOrBelowMaximum) return std::nullopt;

    std::int32_t newSeed = CheckedIncrement(NullToDefault(maximum, Variant::FromInt16(0)).ToInt32());
    // Every stored value negative: the seed still starts at 1.
    if (newSeed < 1) newSeed = 1;
    return Repair{oldSeed, newSeed};
}

}  // namespace

std::string RepairLine(const std::string& table, const std::string& column, std::int32_t oldSeed,
                       std::int32_t newSeed) {
    return table + " " + column + " " + std::to_string(oldSeed) + " => " + std::to_string(newSeed);
}

std::string SummaryLine(std::int32_t CorrectedCount, bool seedsWritten) {
    if (CorrectedCount == 0) return "All tables verified as correct, no action taken";
    const std::string found = "There were " + std::to_string(CorrectedCount) + " tables with incorrect autonumber seeds";
    return found + (seedsWritten ? ", all corrected" : ", none corrected (dry run)");
}

std::int32_t CheckSeeds(DatabaseMembers& members, OutputPanel& output, const SeedPassOptions& options) {
    std::int32_t CorrectedCount = 0;
    for (auto& table : members.DbCatalog().Tables()) {
        if (table->Type() != kUserTableType) continue;
        const std::string tableName = table->Name();
        if (!IsUserTable(tableName)) continue;

        for (Column& column : table->Columns()) {
            if (!column.Properties().Item("Autoincrement").Value().ToBoolean()) continue;
            if (const auto repair = NeededRepair(members, tableName, column)) {
                if (options.writeSeeds) column.Properties().Item("Seed").SetValue(Variant::FromInt32(repair->newSeed));
                CorrectedCount = CheckedIncrement(CorrectedCount);
                Report(output, RepairLine(tableName, column.Name(), repair->oldSeed, repair->newSeed));
            }
            // Only the first AutoNumber column counts, repaired or not.
            break;
        }
    }
    members.EmptyDbCatalog();

    Report(output, SummaryLine(CorrectedCount, options.writeSeeds));
    WriteLog("Clean up complete");
    return CorrectedCount;
}

Variant ValidateSeeds(DatabaseMembers& members, Frontend& frontend, const SeedPassOptions& options) {
    try {
        return Variant::FromInt32(CheckSeeds(members, frontend.output, options));
    } catch (const Error& error) {
        frontend.messages.ShowMessage(ErrorReport(error.Number(), error.Description()), MessageStyle::Warning,
                                      "Error");
        frontend.end.EndProgram(1);
    }
    std::abort();  // not reached: EndProgram does not return
}

}  // namespace pelmora
