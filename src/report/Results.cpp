/*
 * Turns the results of a pass into lines of text and delivers them to sinks. The log and panel
 * sinks build on the same line functions, so their wording agrees. A chain passes each event
 * through one shared loop, which decides whether a raising sink keeps the result from those after
 * it.
 */
#include "report/Results.h"

#include <exception>

#include "report/ResultSinks.h"
#include "report/RunLog.h"
#include "report/ShowOutput.h"

namespace pelmora {

std::string RepairLine(const Repair& repair) {
    return repair.table + " " + repair.column + " " + std::to_string(repair.oldSeed) + " => " +
           std::to_string(repair.newSeed);
}

std::string SummaryLine(const Summary& summary) {
    // Tested first, so with a count of 0 neither flag matters. A count of 3 with only readOnly set
    // ends in "none corrected (read-only)".
    if (summary.count == 0) return "All tables verified as correct, no action taken";
    const std::string found = "There were " + std::to_string(summary.count) + " tables with incorrect autonumber seeds";
    if (summary.written) return found + ", all corrected";
    return found + (summary.readOnly ? ", none corrected (read-only)" : ", none corrected (dry run)");
}

std::string LinkedDatabaseName(const LinkedDatabase& linked, bool quote) {
    // Damage outranks the stored path, and quote has no effect here.
    if (linked.damage) return "a database whose path cannot be read";
    return quote ? "'" + linked.stored + "'" : linked.stored;
}

std::string LinkedTablesLine(const LinkedDatabase& linked) {
    return "Linked tables: " + std::to_string(linked.tables) + " in " + LinkedDatabaseName(linked);
}

void RunLogSink::Write(const std::string& message) const {
    // A default-constructed sink holds an empty function, which tests false; calling it would
    // throw.
    if (write_)
        write_(message);
    else
        WriteLog(message);
}

void RunLogSink::OnRepair(const Repair& repair) { Write(RepairLine(repair)); }

void RunLogSink::OnSummary(const Summary& summary) { Write(SummaryLine(summary)); }

void RunLogSink::OnFinished() { Write("Clean up complete"); }

void PanelSink::OnRepair(const Repair& repair) { ShowOutput(panel_, RepairLine(repair)); }

void PanelSink::OnSummary(const Summary& summary) { ShowOutput(panel_, SummaryLine(summary)); }

// Defined here rather than in the header because it is private and its callers are all below.
template <typename Hand>
void SinkChain::ToEach(const Hand& hand) {
    std::exception_ptr first;
    for (ResultSink* sink : sinks_) {
        try {
            hand(*sink);
        } catch (...) {
            if (onFailure_ == SinkFailure::StopsTheChain) throw;
            // Only the first error is kept: if sinks one and three raise, two and three still get
            // the result, then the error of sink one is rethrown after the loop.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

void SinkChain::OnRepair(const Repair& repair) {
    ToEach([&](ResultSink& sink) { sink.OnRepair(repair); });
}

void SinkChain::OnSummary(const Summary& summary) {
    ToEach([&](ResultSink& sink) { sink.OnSummary(summary); });
}

void SinkChain::OnFinished() {
    ToEach([](ResultSink& sink) { sink.OnFinished(); });
}

void SinkChain::OnFailure(const Failure& failure) {
    ToEach([&](ResultSink& sink) { sink.OnFailure(failure); });
}

}  // namespace pelmora
