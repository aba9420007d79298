// A chain of sinks when one of them raises: the window's stops there, the
// command line's still hands the result to the rest, then raises the first
// error.
#include <gtest/gtest.h>

#include "core/Error.h"
#include "report/ResultSinks.h"
#include "support/CaughtError.h"

namespace pelmora {
namespace {

// Records what it is given, under its name; raises `fails` when it has one.
class NamedSink final : public ResultSink {
public:
    NamedSink(std::string name, std::vector<std::string>& events, std::int32_t fails = 0)
        : name_(std::move(name)), events_(events), fails_(fails) {}
    void OnRepair(const Repair& repair) override { Take("repair " + RepairLine(repair)); }
    void OnSummary(const Summary& summary) override { Take("summary " + std::to_string(summary.count)); }
    void OnFinished() override { Take("finished"); }
    void OnFailure(const Failure& failure) override { Take("failure " + std::to_string(failure.number)); }

private:
    void Take(const std::string& what) {
        events_.push_back(name_ + ": " + what);
        if (fails_ != 0) throw Error(fails_, name_ + " failed");
    }
    std::string name_;
    std::vector<std::string>& events_;
    std::int32_t fails_;
};

TEST(SinkChain, ASinkThatRaisesStopsTheWindowsChainAndNotTheCommandLines) {
    struct Case {
        SinkFailure onFailure;
        std::vector<std::string> events;
    } cases[] = {
        {SinkFailure::StopsTheChain, {"out: repair T C 1 => 2", "log: repair T C 1 => 2"}},
        {SinkFailure::ReachesEverySink,
         {"out: repair T C 1 => 2", "log: repair T C 1 => 2", "disk: repair T C 1 => 2", "end: repair T C 1 => 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.onFailure));
        std::vector<std::string> events;
        NamedSink out("out", events), log("log", events, 75), disk("disk", events, 61), end("end", events);
        SinkChain chain(c.onFailure, {&out, &log, &disk, &end});
        EXPECT_EQ(test::CaughtError([&] { chain.OnRepair(Repair{"T", "C", 1, 2, true}); }).Number(), 75)
            << "the first error raised";
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
}  // namespace pelmora
