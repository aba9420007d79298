// The real message boxes, output panel and program end of the window.
#pragma once

#include <string>

#include "report/Frontend.h"

class QLabel;
class QWidget;

namespace pelmora {

// Modal QMessageBox with OK only, in front of owner once owner is shown.
// A wait cursor is lifted while the box is up, so the user sees that the
// program is waiting for them.
class WidgetMessageBoxes : public MessageBoxes {
public:
    explicit WidgetMessageBoxes(QWidget* owner) : owner_(owner) {}
    void ShowMessage(const std::string& prompt, MessageStyle style,
                     const std::optional<std::string>& title = std::nullopt) override;

private:
    QWidget* owner_;
};

// The text of a label, kept exactly as set: the label shows it as plain text.
class LabelOutputPanel : public OutputPanel {
public:
    explicit LabelOutputPanel(QLabel& label) : label_(label) {}
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override;

private:
    QLabel& label_;
    std::string text_;
};

// Ends the process at once: no events, no destructors, nothing closed.
class ImmediateExit : public ProgramEnd {
public:
    [[noreturn]] void EndProgram(int exitStatus) override;
};

}  // namespace pelmora
