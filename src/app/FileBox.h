// The list of databases: the *.mdb and *.accdb files of the current folder
// when the window was created, in one list. Never refreshed.
#pragma once

#include <QListWidget>

#include <string>

namespace pelmora {

class FileBox : public QListWidget {
public:
    // Reads platform::CurrentFolder(); raises Error when it cannot be listed.
    explicit FileBox(QWidget* parent = nullptr);

    int Count() const { return count(); }
    // The bare name of the selected file, byte for byte as the folder holds
    // it, or "" when nothing is selected.
    std::string SelectedFileName() const;
};

}  // namespace pelmora
