#include "db/jet/Database.h"

#include "core/Error.h"
#include "db/jet/Header.h"
#include "db/jet/MaxQuery.h"
#include "db/jet/Text.h"

namespace pelmora::jet {

template <typename F>
decltype(auto) Database::Guarded(F&& work) const {
    try {
        return work();
    } catch (const FormatError& damage) {
        throw FormatError(file_.Path(), damage.Page(), damage.Check());
    }
}

Database::Database(const std::string& path, bool readOnly) : file_(path, readOnly), layout_(Layout::For(JetVersion::Jet4)) {}

std::shared_ptr<Database> Database::Open(const std::string& path, const std::string& password, bool readOnly) {
    auto database = std::make_shared<Database>(path, readOnly);
    database->Guarded([&] {
        PageFile& file = database->file_;
        if (file.Size() < kHeaderBytes)
            Damaged(kNoPage, "the file has " + std::to_string(file.Size()) + " bytes, fewer than a header");
        std::uint8_t page0[kHeaderBytes];
        file.ReadRaw(0, page0, sizeof page0);
        const Header header = ParseHeader(Bytes(page0, sizeof page0));
        // A cut-off last page means the file was truncated.
        if (file.Size() % header.pageSize != 0 || file.Size() / header.pageSize < 3)
            Damaged(kNoPage, "the file's " + std::to_string(file.Size()) + " bytes are no whole number of " +
                                 std::to_string(header.pageSize) + "-byte pages, at least 3");
        if (!PasswordMatches(header, password)) throw Error(errc::NotValidPassword, "Not a valid password.");
        file.SetLayout(header.pageSize, header.encodingKey);
        database->layout_ = Layout::For(header.version);
        database->objects_ = ReadCatalog(file, database->layout_);
        for (std::size_t n = 0; n < database->objects_.size(); ++n)
            if (database->objects_[n].type == CatalogObject::kLocalTable)
                database->tablesByName_.emplace(FoldedName(database->objects_[n].name), n);
    });
    return database;
}

std::shared_ptr<const TableDefinition> Database::Definition(std::uint32_t page) const {
    for (const auto& kept : kept_)
        if (kept->page == page) return kept;
    auto read = Guarded([&] { return std::make_shared<const TableDefinition>(ReadTableDefinition(file_, layout_, page)); });
    if (kept_.size() == kKeptDefinitions) kept_.erase(kept_.begin());
    kept_.push_back(read);
    return read;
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
    const auto found = tablesByName_.find(FoldedName(table));
    if (found == tablesByName_.end()) {
        throw Error(errc::NoSuchTable, "The database engine cannot find the input table or query '" + table +
                                           "'. Make sure it exists and that its name is spelled correctly.");
    }
    return Guarded([&] {
        const auto definition = Definition(objects_[found->second].definitionPage);
        const ColumnDefinition* named = definition->Find(column);
        if (named == nullptr) throw Error(errc::NoSuchColumn, "Unknown column '" + column + "' in table '" + table + "'.");
        return ColumnMaximum(file_, layout_, *definition, *named);
    });
}

}  // namespace pelmora::jet
