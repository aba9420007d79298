// The whole program through its real window on a real X server (Xvfb): select
// a database, press Check, read the boxes as they come up and press OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <optional>

#include "app/MainForm.h"
#include "run/ValidationRun.h"
#include "platform/Platform.h"
#include "app/WidgetFrontend.h"
#include "support/Recorders.h"
#include "support/TestSupport.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// What a box said, copied while it is open, since the box may be gone when the test looks.
struct SeenBox {
    QString title;
    QString text;
};

// Presses OK on every message box that comes up, noting what it said.
class BoxAnswerer {
public:
    // A modal box runs its own event loop inside the call that opened it, so the test cannot act
    // until the box closes. The timer keeps firing in that loop and gives the answer from there.
    BoxAnswerer() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Noted before the click, because the click closes the box.
            seen.push_back({box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }
    std::vector<SeenBox> seen;

private:
    QTimer timer_;
};

TEST(WindowCheck, SelectingADatabaseAndPressingCheckRepairsIt) {
    test::TempDir dir;
    const fs::path database = dir.CopyFixture("scenarios/seeds-v2000.mdb");
    const auto before = test::ReadAll(database);
    test::ScopedCurrentDir cwd(dir.path());
    // The program folder is process-wide state. It points at the copy here and is cleared at the
    // end, so that later tests do not inherit a deleted folder.
    platform::SetProgramFolderForTesting(dir.path());

    MainForm form(RunValidation);
    form.Load();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    FileBox* files = form.fileBox();
    ASSERT_EQ(files->count(), 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(files->item(0)).center());
    ASSERT_EQ(files->SelectedFileName(), "seeds-v2000.mdb");

    // Must exist before the click: Check does not return until its box is answered.
    BoxAnswerer answerer;
    QTest::mouseClick(form.checkButton(), Qt::LeftButton);

    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Info");
    EXPECT_EQ(answerer.seen[0].text, "Operation Complete.");

    const std::string shown = form.output().Text();
    // rfind with position 0 matches only at the start, so this must be the first line shown. Seed
    // 121 is one above the largest OrderID, 120.
    EXPECT_EQ(shown.rfind("Orders OrderID 57 => 121\r\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("\r\nThere were 13 tables with incorrect autonumber seeds, all corrected"), std::string::npos)
        << shown;
    // Only counters changed: bytes 20..23 of table-definition pages.
    const auto changed = test::DifferingOffsets(before, test::ReadAll(database));
    EXPECT_FALSE(changed.empty());
    // For Orders, on page 24, the counter starts at offset 98324, which is 20 within its page.
    for (std::size_t offset : changed) EXPECT_TRUE(offset % 4096 >= 20 && offset % 4096 < 24) << offset;

    platform::SetProgramFolderForTesting({});
}

TEST(WindowCheck, AFolderWithoutDatabasesShowsOnlyTheInfoBoxThenEnds) {
    test::TempDir dir;
    std::ofstream(dir.path() / "notes.txt") << "not a database";
    // Has the right extension but a leading dot, so it must not count as a database.
    std::ofstream(dir.path() / ".hidden.mdb") << "hidden";
    test::ScopedCurrentDir cwd(dir.path());

    WidgetMessageBoxes boxes(nullptr);
    // Throws instead of ending the process, so the test survives and can read the status.
    test::ThrowingProgramEnd end;
    MainForm form(RunValidation, boxes, end);
    BoxAnswerer answerer;

    std::optional<int> status;
    try {
        form.Load();
    } catch (const test::ProgramEnded& ended) {
        status = ended.status;
    }
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Info");
    EXPECT_EQ(answerer.seen[0].text,
              "There are no databbases in this folder, please save the file to another location.");
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace pelmora

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is created before the tests run and lives until they are
    // done.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
