/*
 * Fills a list widget, once in its constructor, with the database files of the current folder.
 * Each item carries two forms of a name: decoded text for display and sorting, and the folder's
 * raw bytes, which SelectedFileName returns.
 */
#include "app/FileBox.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/DatabaseName.h"
#include "platform/FileError.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace pelmora {

namespace {

constexpr int kNameRole = Qt::UserRole;

bool IsListed(std::string_view name) {
    // Dot files are this platform's hidden files.
    if (name.empty() || name.front() == '.') return false;
    return platform::IsDatabaseName(name);
}

std::vector<std::string> DatabaseNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened leaves ec set and the iterator at its end, so the loop is
    // skipped and the throw below reports it. A failed increment ends the same way, not with a
    // partial list.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().native();
        if (!IsListed(name)) continue;
        // An entry that vanished or cannot be looked at is not a listed file.
        std::error_code statError;
        if (it->is_regular_file(statError)) names.push_back(std::move(name));
    }
    if (ec) throw platform::FileError(ec.value(), folder.native());
    return names;
}

}  // namespace

FileBox::FileBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    std::vector<std::string> names = DatabaseNames(platform::CurrentFolder());
    std::vector<std::pair<QString, std::string>> entries;
    // std::move is a mere cast here: decodeName has read the name before the pair takes its
    // storage.
    for (std::string& name : names) entries.emplace_back(QFile::decodeName(name.c_str()), std::move(name));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first, Qt::CaseInsensitive);
        // Names equal but for case fall back to byte order: A.mdb comes before a.mdb.
        return order != 0 ? order < 0 : a.second < b.second;
    });
    for (const auto& [shown, raw] : entries) {
        auto* item = new QListWidgetItem(shown, this);
        item->setData(kNameRole, QByteArray::fromStdString(raw));
    }
}

std::string FileBox::SelectedFileName() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return std::string();
    return selected.front()->data(kNameRole).toByteArray().toStdString();
}

}  // namespace pelmora
