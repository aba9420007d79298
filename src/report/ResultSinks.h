// The sinks that the window and the command line share.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "report/Frontend.h"
#include "report/Results.h"

namespace pelmora {

// The run log: each repair line, the summary line, then "Clean up
// complete". A failure is reported by whoever handles it. Lines go to
// WriteLog, or to the writer given (raising Error as WriteLog does).
class RunLogSink final : public ResultSink {
public:
    using Writer = std::function<void(const std::string& message)>;
    RunLogSink() = default;
    explicit RunLogSink(Writer write) : write_(std::move(write)) {}
    void OnRepair(const Repair& repair) override;
    void OnSummary(const Summary& summary) override;
    void OnFinished() override;
    void OnFailure(const Failure&) override {}

private:
    void Write(const std::string& message) const;
    Writer write_;
};

// The window's output panel: the repair lines and the summary line.
class PanelSink final : public ResultSink {
public:
    explicit PanelSink(OutputPanel& panel) : panel_(panel) {}
    void OnRepair(const Repair& repair) override;
    void OnSummary(const Summary& summary) override;
    void OnFinished() override {}
    void OnFailure(const Failure&) override {}

private:
    OutputPanel& panel_;
};

// What a chain does when one of its sinks raises.
enum class SinkFailure {
    // The error passes on at once: the window shows no line that its log
    // refused, and its error report follows.
    StopsTheChain,
    // The sinks after it still get the result, then the first error passes
    // on: the command line's output and log each keep every line the other
    // could not take.
    ReachesEverySink,
};

// Hands every result to each sink in turn, in the order given (the window
// logs a line before it shows it, the command line prints it before it logs
// it).
class SinkChain final : public ResultSink {
public:
    SinkChain(SinkFailure onFailure, std::initializer_list<ResultSink*> sinks) : onFailure_(onFailure), sinks_(sinks) {}
    void OnRepair(const Repair& repair) override;
    void OnSummary(const Summary& summary) override;
    void OnFinished() override;
    void OnFailure(const Failure& failure) override;

private:
    template <typename Hand>
    void ToEach(const Hand& hand);
    SinkFailure onFailure_;
    std::vector<ResultSink*> sinks_;
};

}  // namespace pelmora
