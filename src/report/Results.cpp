#include "report/Results.h"

#include "report/ResultSinks.h"
#include "report/RunLog.h"
#include "report/ShowOutput.h"

namespace pelmora {

std::string RepairLine(const Repair& repair) {
    return repair.table + " " + repair.column + " " + std::to_string(repair.oldSeed) + " => " +
           std::to_string(repair.newSeed);
}

std::string SummaryLine(const Summary& summary) {
    if (summary.count == 0) return "All tables verified as correct, no action taken";
    const std::string found = "There were " + std::to_string(summary.count) + " tables with incorrect autonumber seeds";
    return found + (summary.written ? ", all corrected" : ", none corrected (dry run)");
}

std::string LinkedTablesLine(const LinkedDatabase& linked) {
    return "Linked tables: " + std::to_string(linked.tables) + " in " + linked.stored;
}

void RunLogSink::Write(const std::string& message) const {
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

void SinkChain::OnRepair(const Repair& repair) {
    for (ResultSink* sink : sinks_) sink->OnRepair(repair);
}

void SinkChain::OnSummary(const Summary& summary) {
    for (ResultSink* sink : sinks_) sink->OnSummary(summary);
}

void SinkChain::OnFinished() {
    for (ResultSink* sink : sinks_) sink->OnFinished();
}

void SinkChain::OnFailure(const Failure& failure) {
    for (ResultSink* sink : sinks_) sink->OnFailure(failure);
}

}  // namespace pelmora
