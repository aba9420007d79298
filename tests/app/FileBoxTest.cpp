/*
 * Checks which files the database list shows and which name it reports for the selected row. Each
 * test puts real files in a temporary folder and makes that the current folder before it builds
 * the box, because the box reads the folder once, when constructed. The folder object is declared
 * before the one that enters it, so it is destroyed after it.
 */
#include "app/FileBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Error.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

std::vector<std::string> Listed(const FileBox& box) {
    std::vector<std::string> names;
    for (int row = 0; row < box.count(); ++row) names.push_back(box.item(row)->text().toStdString());
    return names;
}

// The temporary stream closes at the end of the statement, so the file is complete when the next
// line runs.
void Touch(const fs::path& file) { std::ofstream(file, std::ios::binary) << "x"; }

TEST(FileBox, ListsTheDatabaseFilesOfTheCurrentFolderByNameOnly) {
    test::TempDir folder;
    // Beside the five names to be listed stand near misses: a leading dot, an extension with a
    // letter more or less, a further extension, and the bare extension as the whole name.
    for (const char* name : {"ORDERS.MDB", "sales.mdb", "Mixed.MdB", ".old.mdb", "notes.txt", "archive.mdb.bak",
                             "mdb", "Orders.mdbx", "Orders.ACCDB", "reports.accdb", ".old.accdb", "accdb",
                             "archive.accdb.bak", "x.accdbx", "x.accd"})
        Touch(folder.path() / name);
    // Folders named like databases must stay out of the list, and so must a database inside a
    // subfolder.
    fs::create_directory(folder.path() / "folder.mdb");
    fs::create_directory(folder.path() / "folder.accdb");
    fs::create_directory(folder.path() / "sub");
    Touch(folder.path() / "sub" / "nested.mdb");

    test::ScopedCurrentDir inFolder(folder.path());
    FileBox box;
    // Both kinds in one list, sorted letter case aside.
    EXPECT_EQ(Listed(box),
              (std::vector<std::string>{"Mixed.MdB", "Orders.ACCDB", "ORDERS.MDB", "reports.accdb", "sales.mdb"}));
    EXPECT_EQ(box.Count(), 5);
    EXPECT_EQ(box.SelectedFileName(), "");
    EXPECT_EQ(box.selectionMode(), QAbstractItemView::SingleSelection);

    // Filled once: a database copied in later is not listed.
    Touch(folder.path() / "late.mdb");
    EXPECT_EQ(box.Count(), 5);
}

TEST(FileBox, ReportsTheSelectedNameByteForByte) {
    test::TempDir folder;
    // In UTF-8 the byte E9 would need two continuation bytes after it, and a dot is not one, so
    // the name cannot be decoded without loss.
    const std::string latin1Name = "caf\xE9.mdb";  // not UTF-8: shown approximately, opened exactly
    Touch(folder.path() / "Orders.mdb");
    Touch(folder.path() / latin1Name);
    test::ScopedCurrentDir inFolder(folder.path());
    FileBox box;
    ASSERT_EQ(box.Count(), 2);

    std::vector<std::string> selected;
    for (int row = 0; row < box.Count(); ++row) {
        box.setCurrentRow(row);
        EXPECT_EQ(box.selectedItems().size(), 1);
        selected.push_back(box.SelectedFileName());
    }
    // Makes the check independent of the row order; 'O' sorts before 'c', so index 1 is the
    // Latin-1 name.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"Orders.mdb", latin1Name}));
    EXPECT_TRUE(fs::exists(selected[1]));

    box.clearSelection();
    EXPECT_EQ(box.SelectedFileName(), "");
}

TEST(FileBox, ACurrentFolderThatIsGoneRaisesAnError) {
    test::TempDir folder;
    fs::create_directory(folder.path() / "gone");
    // The folder has to be entered while it still exists and is removed afterwards.
    test::ScopedCurrentDir inGone(folder.path() / "gone");
    fs::remove(folder.path() / "gone");
    try {
        FileBox box;
        ADD_FAILURE() << "listed a folder that does not exist";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), 76);
    }
}

}  // namespace
}  // namespace pelmora
