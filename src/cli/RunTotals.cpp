/*
 * Gathers the results of one file into status bits, then adds the files' outcomes up for the line
 * that ends the run. OutcomeSink only ever sets bits, so an earlier repair stays on record when a
 * later failure arrives. RunTotals::Of reads the finished outcomes and EndLine words the totals.
 */
#include "cli/RunTotals.h"

#include "cli/CheckCommand.h"
#include "core/Error.h"

namespace pelmora::cli {

void OutcomeSink::OnRepair(const Repair& repair) {
    if (repair.written) {
        ++outcome_.tablesWritten;
        outcome_.status |= kRepaired;
    } else {
        outcome_.status |= kRepairsLeft;
    }
}

void OutcomeSink::OnFailure(const Failure& failure) {
    reported_ = failure;
    // Tested first: an interrupt that names a table still counts as interrupted, not as repairs
    // left.
    if (failure.number == errc::UserInterrupt)
        outcome_.status |= kInterrupted;
    // Within a table the pass stopped with the rest of the file unchecked; a
    // read-only database was checked in full and could not be written.
    else if (failure.table || failure.number == errc::ReadOnly)
        outcome_.status |= kRepairsLeft;
    else
        outcome_.status |= kNotChecked;
}

void OutcomeSink::WriteFailed() {
    outcome_.status |= kNotChecked;
}

RunTotals RunTotals::Of(const std::vector<FileOutcome>& files) {
    RunTotals totals;
    for (const FileOutcome& file : files) {
        if (!file.started) {
            ++totals.notChecked;
            continue;
        }
        ++totals.checked;
        totals.tables += file.tablesWritten;
        totals.status |= file.status;
        // The bits are tested one by one: a file with two tables written and a third left adds 1
        // to repaired, 1 to needing and 2 to tables.
        if (file.status & kRepaired) ++totals.repaired;
        if (file.status & kRepairsLeft) ++totals.needing;
        if (file.status & kNotChecked) ++totals.failed;
        if (file.status & kInterrupted) ++totals.interrupted;
        // A file whose status is 0 but whose summary never came counts as checked and nowhere
        // else.
        if (file.status == 0 && file.completed) ++totals.healthy;
    }
    return totals;
}

std::string EndLine(const RunTotals& totals) {
    const auto count = [](auto n, const char* one, const char* many) {
        return std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    std::string line = "pelmora-check: " + count(totals.checked, "database", "databases") + " checked: " +
                       std::to_string(totals.repaired) + " repaired (" + count(totals.tables, "table", "tables") +
                       "), " + std::to_string(totals.needing) + " still needing repair, " +
                       std::to_string(totals.failed) + " failed, " + std::to_string(totals.healthy) + " healthy";
    if (totals.interrupted > 0) line += ", " + std::to_string(totals.interrupted) + " interrupted";
    if (totals.notChecked > 0) line += ", " + std::to_string(totals.notChecked) + " not checked";
    return line + '\n';
}

}  // namespace pelmora::cli
