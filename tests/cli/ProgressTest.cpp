// The progress line: shown once the run has taken over a second, erased
// before other output and at the end, never when disabled.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "cli/OrderedOutput.h"
#include "cli/Progress.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Carriage return moves to the start of the line, and ESC [ K clears from there to its end, so the
// next text starts on an empty line.
constexpr const char* kErase = "\r\x1b[K";

TEST(ProgressLine, ShownAfterASecondAndErased) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "terminal" : "not a terminal");
        std::ostringstream out;
        std::ostringstream err;
        cli::OrderedOutput output(out, err, std::nullopt, 2);
        {
            cli::Progress progress(output, enabled, 2);
            std::atomic<std::uint64_t> rows{0};
            progress.Started(0, "a.mdb", &rows);
            // A name's control characters are spelled out, as on every line.
            progress.AtTable(0, "Or\x1B");
            rows += 1234;
            progress.Started(1, "b.mdb");
            std::this_thread::sleep_for(1500ms);
            output.Err(0, "pelmora-check: a.mdb: error 3343: x\n");
        }
        if (!enabled) {
            EXPECT_EQ(err.str(), "pelmora-check: a.mdb: error 3343: x\n");
            continue;
        }
        const std::string status =
            "pelmora-check: 1/2 a.mdb: table Or\\x1B, 1234 rows scanned (and 1 more running)";
        EXPECT_EQ(err.str(), status + kErase + "pelmora-check: a.mdb: error 3343: x\n" + status + kErase);
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace pelmora
