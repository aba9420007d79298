// A sink that records what the pass hands it, one text per event.
#pragma once

#include <string>
#include <vector>

#include "report/Results.h"

namespace pelmora::test {

class RecordingSink final : public ResultSink {
public:
    void OnRepair(const Repair& repair) override { events.push_back("repair " + RepairLine(repair) + Written(repair.written)); }
    void OnSummary(const Summary& summary) override {
        events.push_back("summary " + std::to_string(summary.count) + Written(summary.written));
    }
    void OnFinished() override { events.push_back("finished"); }
    void OnFailure(const Failure& failure) override {
        events.push_back("failure " + std::to_string(failure.number) + " " + failure.description + " in " +
                         failure.table.value_or("(none)") + WrittenBefore(failure.counterWritten));
    }
    std::vector<std::string> events;

private:
    static std::string Written(bool written) { return written ? " written" : " not written"; }
    static std::string WrittenBefore(CounterWrite written) {
        switch (written) {
        case CounterWrite::Written: return " after its write";
        case CounterWrite::Unknown: return " after a write that may have reached the file";
        case CounterWrite::NotWritten: break;
        }
        return "";
    }
};

}  // namespace pelmora::test
