/*
 * Puts real message boxes on screen and ends real processes, the two things that other window
 * tests replace with recorders. ShowMessage blocks until its box is closed, so ShowAndDismiss
 * queues a callback beforehand that inspects the box from inside its event loop and clicks OK.
 * Ending the process is tested in the child of a death test, where the parent can look at the exit
 * status and at what reached standard error.
 */
#include "app/WidgetFrontend.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/MainForm.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

// What a real box looked like while it was up; it is then dismissed with OK.
struct SeenBox {
    // modal and waitCursor start at the values the tests reject, so a record that was never filled
    // in cannot pass for a good one.
    bool modal = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    QWidget* parent = nullptr;
    bool waitCursor = true;
};

SeenBox ShowAndDismiss(MessageBoxes& boxes, const std::string& prompt, MessageStyle style,
                       const std::optional<std::string>& title) {
    SeenBox seen;
    bool dismissed = false;
    // Has to be queued before ShowMessage is called: the box's own event loop then runs it, while
    // this function is still waiting below. The captured locals stay alive for that long.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.modal = box->isModal();
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.format = box->textFormat();
        seen.parent = box->parentWidget();
        seen.waitCursor = QGuiApplication::overrideCursor() != nullptr;
        dismissed = true;
        box->button(QMessageBox::Ok)->click();
    });
    boxes.ShowMessage(prompt, style, title);
    EXPECT_TRUE(dismissed) << "no modal box was shown";
    return seen;
}

TEST(WidgetMessageBoxes, ShowAModalBoxWithOkOnlyAndTheStylesIcon) {
    WidgetMessageBoxes boxes(nullptr);
    const struct {
        MessageStyle style;
        std::optional<std::string> title;
        QMessageBox::Icon icon;
        const char* shownTitle;
    } cases[] = {
        {MessageStyle::Plain, "Info", QMessageBox::NoIcon, "Info"},
        {MessageStyle::Plain, std::nullopt, QMessageBox::NoIcon, "Pelmora"},
        {MessageStyle::Warning, "Error", QMessageBox::Warning, "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownTitle);
        const SeenBox seen =
            ShowAndDismiss(boxes, "An error has occured\r\nError Number: 3051\r\n<b>x</b>", c.style, c.title);
        EXPECT_TRUE(seen.modal);
        // CR LF becomes a line feed for display, and the tag stays visible because the format is
        // plain text.
        EXPECT_EQ(seen.text, "An error has occured\nError Number: 3051\n<b>x</b>");
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.title, c.shownTitle);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
        EXPECT_EQ(seen.parent, nullptr);
    }
}

TEST(WidgetMessageBoxes, StandInFrontOfTheWindowOnceItIsShownAndLiftTheWaitCursor) {
    test::TempDir folder;
    std::ofstream(folder.path() / "Orders.mdb") << "x";
    test::ScopedCurrentDir inFolder(folder.path());
    MainForm owner([](const std::string&, DatabaseMembers&, Frontend&) {});
    WidgetMessageBoxes boxes(&owner);

    // The owner exists but is not visible yet, so the box stands alone without a parent.
    EXPECT_EQ(ShowAndDismiss(boxes, "before", MessageStyle::Plain, "Info").parent, nullptr);

    owner.show();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const SeenBox seen = ShowAndDismiss(boxes, "during a run", MessageStyle::Plain, "Info");
    EXPECT_EQ(seen.parent, &owner);
    EXPECT_FALSE(seen.waitCursor);
    // The wait cursor was lifted for the box and must be back once it closes, because the run goes
    // on. One restore then empties the stack, which shows that no second override was left on it.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ImmediateExitDeathTest, EndsTheProcessWithTheStatusAfterFlushingOutput) {
    EXPECT_EXIT(
        {
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fputs("buffered line", stderr);
            ImmediateExit().EndProgram(3);
        },
        ::testing::ExitedWithCode(3), "buffered line");
}

TEST(ImmediateExitDeathTest, TheExitButtonOfTheRealWindowEndsTheProgram) {
    // The child ends without cleaning up, so it makes no folder of its own:
    // the window lists whatever the current folder holds.
    EXPECT_EXIT(
        {
            MainForm form([](const std::string&, DatabaseMembers&, Frontend&) {});
            form.show();
            form.exitButton()->click();
            std::fputs("still running", stderr);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("still running")));
}

}  // namespace
}  // namespace pelmora
