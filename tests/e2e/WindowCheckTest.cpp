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

// Jet and ACE databases are listed and checked alike: a folder of either
// kind alone, the one selected repaired, its lines in the panel and the log.
TEST(WindowCheck, SelectingADatabaseAndPressingCheckRepairsIt) {
    const struct {
        std::vector<std::string> fixtures;  // copied into the folder, in the order the list shows them
        std::size_t selected;
        const char* summary;
    } cases[] = {
        {{"scenarios/seeds-v2000.mdb"}, 0, "There were 13 tables with incorrect autonumber seeds, all corrected"},
        {{"ace/scenarios/seeds-v2007.accdb", "ace/scenarios/seeds-v2016.accdb"},
         1,
         "There were 9 tables with incorrect autonumber seeds, all corrected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixtures[c.selected]);
        test::TempDir dir;
        std::vector<std::string> names;
        for (const std::string& fixture : c.fixtures) names.push_back(dir.CopyFixture(fixture).filename().string());
        const fs::path database = dir.path() / names[c.selected];
        const auto before = test::ReadAll(database);
        test::ScopedCurrentDir cwd(dir.path());
        platform::SetProgramFolderForTesting(dir.path());

        MainForm form(RunValidation);
        form.Load();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

        FileBox* files = form.fileBox();
        ASSERT_EQ(files->count(), static_cast<int>(names.size()));
        for (std::size_t n = 0; n < names.size(); ++n)
            EXPECT_EQ(files->item(static_cast<int>(n))->text().toStdString(), names[n]);
        QListWidgetItem* item = files->item(static_cast<int>(c.selected));
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(item).center());
        ASSERT_EQ(files->SelectedFileName(), names[c.selected]);

        BoxAnswerer answerer;
        QTest::mouseClick(form.checkButton(), Qt::LeftButton);

        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Info");
        EXPECT_EQ(answerer.seen[0].text, "Operation Complete.");

        const std::vector<std::string> shown = test::SplitCrLf(form.output().Text());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), "Orders OrderID 57 => 121");
        EXPECT_EQ(shown.back(), c.summary);
        std::vector<std::string> logged{"Verifying database " + names[c.selected]};
        logged.insert(logged.end(), shown.begin(), shown.end());
        logged.push_back("Clean up complete");
        EXPECT_EQ(test::RunLogMessages(dir.path()), logged);

        // Only counters changed: bytes 20..23 of table-definition pages.
        const auto changed = test::DifferingOffsets(before, test::ReadAll(database));
        EXPECT_FALSE(changed.empty());
        for (std::size_t offset : changed) EXPECT_TRUE(offset % 4096 >= 20 && offset % 4096 < 24) << offset;

        platform::SetProgramFolderForTesting({});
    }
}

TEST(WindowCheck, AFolderWithoutDatabasesShowsOnlyTheInfoBoxThenEnds) {
    test::TempDir dir;
    std::ofstream(dir.path() / "notes.txt") << "not a database";
    std::ofstream(dir.path() / ".hidden.mdb") << "hidden";
    std::ofstream(dir.path() / ".hidden.accdb") << "hidden";
    test::ScopedCurrentDir cwd(dir.path());

    WidgetMessageBoxes boxes(nullptr);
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
