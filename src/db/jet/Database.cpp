#include "db/jet/Database.h"

#include "core/Error.h"
#include "db/jet/Header.h"
#include "db/jet/MaxQuery.h"
#include "db/jet/PageCodec.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

template <typename F>
auto Database::Guarded(F&& work) const {
    try {
        return work();
    } catch (const FormatError&) {
        throw Error(errc::UnrecognizedFormat, "Unrecognized database format '" + file_.Path() + "'.");
    }
}

Database::Database(const std::string& path, bool readOnly)
    : file_(path, readOnly), layout_(*Layout::ForVersionByte(1)) {}

Header OpenPages(PageFile& file, const std::string& password) {
    Require(file.Size() >= kHeaderBytes);
    std::uint8_t page0[kMaxHeaderBytes];
    const std::size_t length = file.Size() < kMaxHeaderBytes ? static_cast<std::size_t>(file.Size()) : kMaxHeaderBytes;
    file.ReadRaw(0, page0, length);
    const Header header = ParseHeader(Bytes(page0, length));
    const std::uint32_t pageSize = header.layout->pageSize;
    // A cut-off last page means the file was truncated.
    Require(file.Size() % pageSize == 0 && file.Size() / pageSize >= 3);
    if (header.layout->password != PasswordScheme::EncryptionHeader && !PasswordMatches(header, password))
        throw Error(errc::NotValidPassword, "Not a valid password.");
    file.SetLayout(pageSize, MakePageCodec(header, password));
    return header;
}

std::shared_ptr<Database> Database::Open(const std::string& path, const std::string& password, bool readOnly) {
    auto database = std::make_shared<Database>(path, readOnly);
    database->Guarded([&] {
        PageFile& file = database->file_;
        database->layout_ = *OpenPages(file, password).layout;
        database->objects_ = ReadCatalog(file, database->layout_);
    });
    return database;
}

TableDefinition Database::Definition(std::uint32_t page) const {
    return Guarded([&] { return ReadTableDefinition(file_, layout_, page); });
}

std::int32_t Database::Counter(std::uint32_t definitionPage) const {
    return Guarded([&] { return ReadCounter(file_, layout_, definitionPage); });
}

void Database::SetCounter(std::uint32_t definitionPage, std::int32_t value) {
    Guarded([&] {
        // Check that the page still is that table's definition before writing into it.
        ReadCounter(file_, layout_, definitionPage);
        const std::uint32_t bits = static_cast<std::uint32_t>(value);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                       static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
        file_.WriteField(definitionPage, static_cast<std::uint32_t>(layout_.counter), bytes);
    });
}

std::optional<std::int32_t> Database::ColumnMax(const std::string& table, const std::string& column) const {
    const CatalogObject* object = nullptr;
    for (const CatalogObject& candidate : objects_) {
        if (candidate.type == CatalogObject::kLocalTable && SameName(candidate.name, table)) {
            object = &candidate;
            break;
        }
    }
    if (object == nullptr) {
        throw Error(errc::NoSuchTable, "The database engine cannot find the input table or query '" + table +
                                           "'. Make sure it exists and that its name is spelled correctly.");
    }
    return Guarded([&] {
        const TableDefinition definition = ReadTableDefinition(file_, layout_, object->definitionPage);
        const ColumnDefinition* found = definition.Find(column);
        if (found == nullptr) throw Error(errc::NoSuchColumn, "Unknown column '" + column + "' in table '" + table + "'.");
        return ColumnMaximum(file_, layout_, definition, *found);
    });
}

}  // namespace pelmora::jet
