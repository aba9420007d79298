#include "report/ShowOutput.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Recorders.h"

namespace pelmora {
namespace {

struct OutputCase {
    std::vector<std::string> lines;
    std::string text;
};

TEST(ShowOutput, JoinsLinesWithCrLfAndNothingAfterTheLast) {
    const OutputCase cases[] = {
        {{"Orders: seed 57 set to 121"}, "Orders: seed 57 set to 121"},
        {{"a", "b", "c"}, "a\r\nb\r\nc"},
        // An empty first line leaves the panel empty; the next stands alone.
        {{"", "b"}, "b"},
        {{""}, ""},
        // An empty line among others is a blank line.
        {{"a", "", "b"}, "a\r\n\r\nb"},
        {{"a", ""}, "a\r\n"},
        {{"a\r\nb", "c"}, "a\r\nb\r\nc"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lines));
        test::RecordingOutputPanel panel;
        for (const std::string& line : c.lines) ShowOutput(panel, line);
        EXPECT_EQ(panel.text, c.text);
    }
}

TEST(ShowOutput, ClearOutputEmptiesThePanelForTheNextRun) {
    test::RecordingOutputPanel panel;
    ShowOutput(panel, "first run");
    ClearOutput(panel);
    EXPECT_EQ(panel.text, "");
    ShowOutput(panel, "second run");
    EXPECT_EQ(panel.text, "second run");
}

}  // namespace
}  // namespace pelmora
