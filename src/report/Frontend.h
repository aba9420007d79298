// What the Check run needs of whatever shows it: message boxes, the output
// panel and ending the program. The window provides the real ones, the
// command line its own, tests recorders.
#pragma once

#include <optional>
#include <string>

namespace pelmora {

inline constexpr const char* kApplicationTitle = "Pelmora";

enum class MessageStyle {
    Plain,    // OK only, no icon
    Warning,  // OK only, exclamation icon
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Modal; returns when the user has pressed OK. No title shows the
    // application title.
    virtual void ShowMessage(const std::string& prompt, MessageStyle style,
                             const std::optional<std::string>& title = std::nullopt) = 0;
};

// The output area: its text is read and replaced as a whole.
class OutputPanel {
public:
    virtual ~OutputPanel() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

class ProgramEnd {
public:
    virtual ~ProgramEnd() = default;
    // Ends the program at once, from inside whatever is running.
    [[noreturn]] virtual void EndProgram(int exitStatus) = 0;
};

struct Frontend {
    MessageBoxes& messages;
    OutputPanel& output;
    ProgramEnd& end;
};

}  // namespace pelmora
