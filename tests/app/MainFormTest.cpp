/*
 * Drives the main window through its layout, tab order, start-up, Check and Exit, with recorders
 * in place of the message boxes and the program's end. A Check function passed to the window
 * stands in for the real run, so the tests see what the window hands over and how it treats what
 * comes back. The recorded end throws ProgramEnded; a test that expects an end therefore calls the
 * handler in a try block and adds a failure right after the call. The window lists the current
 * folder, so files are created before it is built.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>

#include "app/EventGuard.h"
#include "core/Error.h"
#include "report/ShowOutput.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

using test::ProgramEnded;
using test::ShownMessage;

// Compared in full with the box shown, so each letter has to match the window's own text.
const char* const kNoDatabases =
    "There are no databbases in this folder, please save the file to another location.";

void Touch(const fs::path& file) { std::ofstream(file, std::ios::binary) << "x"; }

// Qt gives a null pointer when no override cursor is set, hence the test before the shape is read.
bool WaitCursorIsUp() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// A window over a folder holding Orders.mdb, with recorders for its boxes
// and its end.
class MainFormTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the folder exists; the file is then in
    // place before a test calls MakeForm.
    MainFormTest() { Touch(folder.path() / "Orders.mdb"); }

    // Without a function of its own a test gets one that fails it, so a Check run that was not
    // asked for is noticed.
    std::unique_ptr<MainForm> MakeForm(CheckRun check = nullptr) {
        if (!check) check = [](const std::string&, DatabaseMembers&, Frontend&) { ADD_FAILURE() << "Check ran"; };
        return std::make_unique<MainForm>(std::move(check), recorders.messages, recorders.end);
    }

    // The order matters: inFolder is initialized from folder and is destroyed before it. A form
    // made in a test body is gone before all three, so the recorders outlive the window that uses
    // them.
    test::TempDir folder;
    test::ScopedCurrentDir inFolder{folder.path()};
    test::RecordingFrontend recorders;
};

TEST_F(MainFormTest, HasTheFixedLayoutTextsAndFonts) {
    auto form = MakeForm();
    EXPECT_EQ(form->windowTitle(), "Ostrel Pelmora");
    EXPECT_EQ(form->size(), QSize(425, 406));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());

    const struct {
        QWidget* control;
        const char* name;
        QRect geometry;
        qreal points;
    } controls[] = {
        {form->label1(), "Label1", QRect(40, 32, 89, 41), 9.75},
        {form->fileBox(), "FileBox", QRect(152, 32, 193, 51), 9.75},
        {form->checkButton(), "CheckButton", QRect(160, 104, 105, 25), 11.25},
        {form->jobOutputBox(), "JobOutputBox", QRect(32, 176, 361, 169), 9.75},
        {form->exitButton(), "ExitButton", QRect(160, 368, 105, 25), 11.25},
    };
    // Counts direct children only, so a control added to the window without a row in the table
    // fails here.
    EXPECT_EQ(form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), std::size(controls));
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), c.name);
        EXPECT_EQ(c.control->parentWidget(), form.get());
        EXPECT_EQ(c.control->geometry(), c.geometry);
        const QFont font = c.control->font();
        // QFont answers with the family that was asked for, installed or not; QFontInfo further
        // down tells which one is really used.
        EXPECT_EQ(font.family(), "Calibri");
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points);
        EXPECT_EQ(font.weight(), QFont::Normal);
        EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
        // Where Calibri is missing, its metric twin stands in.
        const QString used = QFontInfo(font).family();
        EXPECT_TRUE(used == "Calibri" || used == "Carlito") << used.toStdString();
    }

    EXPECT_EQ(form->label1()->text(), "Please select a database:");
    EXPECT_EQ(form->checkButton()->text(), "Check");
    EXPECT_EQ(form->exitButton()->text(), "Exit");
    // Neither label may take the focus, which also keeps them out of the Tab order. The alignment
    // is tested as a bit because it holds a horizontal flag as well.
    for (QLabel* label : {form->label1(), form->jobOutputBox()}) {
        EXPECT_TRUE(label->wordWrap());
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(label->alignment() & Qt::AlignTop);
    }
    EXPECT_EQ(form->jobOutputBox()->text(), "");
    EXPECT_EQ(form->jobOutputBox()->textInteractionFlags(), Qt::NoTextInteraction);
}

TEST_F(MainFormTest, TabMovesAmongCheckFileBoxAndExitStartingAtCheck) {
    auto form = MakeForm();
    form->Load();
    form->show();
    // Widgets get the keyboard focus only in an active window, so the rest of the test would mean
    // nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->checkButton());

    // Starting from Check, three presses go to the file box, to Exit and back to Check, which
    // closes the circle.
    const QWidget* expected[] = {form->fileBox(), form->exitButton(), form->checkButton()};
    for (const QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

TEST_F(MainFormTest, OutputAreaShowsTheLinesAsPlainTextAndKeepsThemExactly) {
    auto form = MakeForm();
    ShowOutput(form->output(), "<b>Orders</b>: seed 57 set to 121");
    ShowOutput(form->output(), "1 table repaired");
    // The output keeps CR LF between lines, while the label is given a bare LF. The tags come
    // through both unchanged, since the label's format is plain text.
    EXPECT_EQ(form->output().Text(), "<b>Orders</b>: seed 57 set to 121\r\n1 table repaired");
    EXPECT_EQ(form->jobOutputBox()->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->jobOutputBox()->text(), "<b>Orders</b>: seed 57 set to 121\n1 table repaired");
}

TEST_F(MainFormTest, LoadEmptiesTheOutputAndWaitsWhenADatabaseIsListed) {
    auto form = MakeForm();
    // Put there first, so that the empty text afterwards is the work of Load and not just the
    // initial state.
    form->output().SetText("left over");
    form->Load();
    EXPECT_EQ(form->output().Text(), "");
    EXPECT_EQ(form->jobOutputBox()->text(), "");
    EXPECT_TRUE(recorders.messages.shown.empty());
}

TEST(MainFormStartUp, AFolderOfAccdbFilesAloneIsAFolderWithDatabases) {
    test::TempDir folder;
    Touch(folder.path() / "Orders.accdb");
    test::ScopedCurrentDir inFolder(folder.path());
    test::RecordingFrontend recorders;
    MainForm form([](const std::string&, DatabaseMembers&, Frontend&) {}, recorders.messages, recorders.end);
    // Had the window found no database, this call would throw ProgramEnded and fail the test.
    form.Load();
    EXPECT_EQ(form.fileBox()->Count(), 1);
    EXPECT_TRUE(recorders.messages.shown.empty());
}

TEST(MainFormStartUp, WithoutADatabaseShowsOnlyTheInfoBoxAndEnds) {
    const struct {
        const char* what;
        std::vector<const char*> files;
    } cases[] = {
        {"empty folder", {}},
        {"only hidden databases", {".hidden.mdb", ".hidden.accdb"}},
        {"no database", {"Orders.mdb.bak", "Orders.accdb.bak", "readme.txt"}},
    };
    // Each case gets its own folder, recorders and window, so no file or message carries over to
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        for (const char* name : c.files) Touch(folder.path() / name);
        test::ScopedCurrentDir inFolder(folder.path());
        test::RecordingFrontend recorders;
        MainForm form([](const std::string&, DatabaseMembers&, Frontend&) {}, recorders.messages, recorders.end);
        try {
            form.Load();
            ADD_FAILURE() << "the program did not end";
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.status, 0);
        }
        // The whole list is compared, so a second box would fail the test as surely as a wrong
        // text.
        EXPECT_EQ(recorders.messages.shown,
                  (std::vector<ShownMessage>{{kNoDatabases, MessageStyle::Plain, "Info"}}));
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(MainFormTest, ExitEndsAtOnce) {
    auto form = MakeForm();
    form->Load();
    try {
        form->ExitButtonClick();
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    EXPECT_TRUE(recorders.messages.shown.empty());
}

TEST_F(MainFormTest, CheckRunsWithTheSelectionTheMembersAndTheWindowsFrontend) {
    // What one run was given. The cursor is noted inside the run, as the window takes it down
    // again before the click returns.
    struct Call {
        std::string fileName;
        DatabaseMembers* members;
        bool waitCursor;
    };
    std::vector<Call> calls;
    auto form = MakeForm([&](const std::string& fileName, DatabaseMembers& members, Frontend& frontend) {
        calls.push_back({fileName, &members, WaitCursorIsUp()});
        ClearOutput(frontend.output);
        ShowOutput(frontend.output, "line of " + fileName);
        frontend.messages.ShowMessage("Operation Complete.", MessageStyle::Plain, "Info");
    });
    form->Load();

    // The first click comes before any row is selected and must still run Check, with an empty
    // name; the second passes the name in row 0.
    form->checkButton()->click();
    form->fileBox()->setCurrentRow(0);
    form->checkButton()->click();

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].fileName, "");
    EXPECT_EQ(calls[1].fileName, "Orders.mdb");
    for (const Call& call : calls) {
        EXPECT_EQ(call.members, &form->members());
        EXPECT_TRUE(call.waitCursor);
    }
    // The wait cursor has to be gone after the runs, with no override left on Qt's stack.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Only the second run's line is left, because the function clears the output before it writes.
    EXPECT_EQ(form->jobOutputBox()->text(), "line of Orders.mdb");
    EXPECT_EQ(recorders.messages.shown.size(), 2u);
}

// Whatever the Check function throws ends in one warning box without a title and then the
// program's end. An Error shows its own number, negative ones with their sign, and bad_alloc is
// shown as number 7.
TEST_F(MainFormTest, AnErrorReachingCheckShowsThePlatformMessageAndEnds) {
    const struct {
        std::function<void()> fail;
        std::string message;
    } cases[] = {
        {[] { throw Error(3704, "Operation is not allowed when the object is closed."); },
         "Run-time error '3704':\r\n\r\nOperation is not allowed when the object is closed."},
        {[] { throw Error(-2147467259, "Unspecified error"); },
         "Run-time error '-2147467259':\r\n\r\nUnspecified error"},
        {[] { throw std::bad_alloc(); }, "Run-time error '7':\r\n\r\nOut of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::RecordingFrontend local;
        MainForm form([&](const std::string&, DatabaseMembers&, Frontend&) { c.fail(); }, local.messages, local.end);
        // Starts as true, so the check below also fails when no box is shown at all.
        bool cursorUpAtBox = true;
        // Looks at the cursor at the moment the box appears: it must already be back to normal
        // there, not just after the handler has ended.
        local.messages.onShow = [&](const ShownMessage&) { cursorUpAtBox = WaitCursorIsUp(); };
        try {
            form.CheckButtonClick();
            ADD_FAILURE() << "the program did not end";
        } catch (const ProgramEnded& ended) {
            // Tests the constant as well: comparing with it alone would still pass if it were 0.
            EXPECT_NE(ended.status, 0);
            EXPECT_EQ(ended.status, kUnhandledErrorExitStatus);
        }
        EXPECT_EQ(local.messages.shown, (std::vector<ShownMessage>{{c.message, MessageStyle::Warning, std::nullopt}}));
        EXPECT_FALSE(cursorUpAtBox);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// The ProgramEnded thrown inside the run has to pass through the window's error handling
// untouched: status 0 is kept, and the run's own message stays the only one.
TEST_F(MainFormTest, ARunThatEndsTheProgramEndsItWithItsOwnStatus) {
    auto form = MakeForm([](const std::string&, DatabaseMembers&, Frontend& frontend) {
        frontend.messages.ShowMessage("Could not find the database.", MessageStyle::Plain);
        frontend.end.EndProgram(0);
    });
    try {
        form->CheckButtonClick();
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(recorders.messages.shown.size(), 1u);
}

}  // namespace
}  // namespace pelmora
