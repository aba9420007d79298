/*
 * Connects the toolkit-free interfaces to Qt: prompts become modal boxes, output goes to a label,
 * and ending the program ends the process.
 */
#include "app/WidgetFrontend.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace pelmora {

namespace {

// The texts use CR LF; Qt breaks lines at LF and has no use for the CR.
QString DisplayText(const std::string& text) {
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

void WidgetMessageBoxes::ShowMessage(const std::string& prompt, MessageStyle style,
                                     const std::optional<std::string>& title) {
    // A hidden owner is passed as null, so a message shown before the window appears stands alone.
    QMessageBox box(style == MessageStyle::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromStdString(title.value_or(kApplicationTitle)), DisplayText(prompt),
                    QMessageBox::Ok, owner_ && owner_->isVisible() ? owner_ : nullptr);
    box.setTextFormat(Qt::PlainText);

    const bool waiting = QGuiApplication::overrideCursor() != nullptr;
    // Pops one override cursor; the matching push after exec keeps the caller's own restore
    // balanced.
    if (waiting) QGuiApplication::restoreOverrideCursor();
    box.exec();
    if (waiting) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void LabelOutputPanel::SetText(const std::string& text) {
    // Text() must return the CR LF that the label's copy loses.
    text_ = text;
    label_.setText(DisplayText(text));
}

void ImmediateExit::EndProgram(int exitStatus) {
    std::cout.flush();
    std::cerr.flush();
    // _Exit need not flush open streams, so buffered output is written first.
    std::fflush(nullptr);
    std::_Exit(exitStatus);
}

}  // namespace pelmora
