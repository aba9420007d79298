// Stand-ins for the window's message boxes, output panel and program end:
// they record what the code under test shows, and ending the program throws
// ProgramEnded so that nothing after it runs and the test process lives on.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/Frontend.h"

namespace pelmora::test {

struct ShownMessage {
    std::string prompt;
    MessageStyle style;
    std::optional<std::string> title;

    bool operator==(const ShownMessage&) const = default;
};

inline void PrintTo(const ShownMessage& m, std::ostream* os) {
    *os << "{\"" << m.prompt << "\", " << (m.style == MessageStyle::Warning ? "Warning" : "Plain") << ", "
        << (m.title ? "\"" + *m.title + "\"" : std::string("no title")) << "}";
}

class RecordingMessageBoxes : public MessageBoxes {
public:
    void ShowMessage(const std::string& prompt, MessageStyle style,
                     const std::optional<std::string>& title = std::nullopt) override {
        shown.push_back({prompt, style, title});
        if (onShow) onShow(shown.back());
    }

    std::vector<ShownMessage> shown;
    // Runs while the box would be up, e.g. to look at the state of the window.
    std::function<void(const ShownMessage&)> onShow;
};

class RecordingOutputPanel : public OutputPanel {
public:
    std::string Text() const override { return text; }
    void SetText(const std::string& newText) override { text = newText; }

    std::string text;
};

// Deliberately not a std::exception: code that catches errors must not
// catch the end of the program.
struct ProgramEnded {
    int status;
};

class ThrowingProgramEnd : public ProgramEnd {
public:
    [[noreturn]] void EndProgram(int exitStatus) override { throw ProgramEnded{exitStatus}; }
};

// The three together, usable wherever a Frontend& is taken.
struct RecordingFrontend {
    RecordingFrontend() = default;
    RecordingFrontend(const RecordingFrontend&) = delete;
    RecordingFrontend& operator=(const RecordingFrontend&) = delete;

    operator Frontend&() { return frontend; }

    RecordingMessageBoxes messages;
    RecordingOutputPanel output;
    ThrowingProgramEnd end;
    Frontend frontend{messages, output, end};
};

}  // namespace pelmora::test
