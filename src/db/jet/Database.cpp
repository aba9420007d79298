/*
 * Opens a database file in a fixed order and then answers queries for table definitions,
 * AutoNumber counters and column maxima. Open goes from the header to the layout, the use check
 * and lock, the page codec, the catalog and finally the read-ahead helpers, each step needing what
 * the earlier ones set. Later reads take a helper's result where one fits and otherwise go to the
 * file. Const methods change the name index and scan buffers without a lock, so calls must come
 * one at a time.
 */
#include "db/jet/Database.h"

#include "core/Error.h"
#include "db/jet/Header.h"
#include "db/jet/MaxQuery.h"
#include "db/jet/Protection.h"
#include "db/jet/Text.h"
#include "platform/FileError.h"

namespace pelmora::jet {

// Format errors raised below know the page and the failed check; this adds the path. Other
// exceptions pass through unchanged, and decltype(auto) lets `work` return a value or nothing.
template <typename F>
decltype(auto) Database::Guarded(F&& work) const {
    try {
        return work();
    } catch (const FormatError& damage) {
        throw FormatError(file_.Path(), damage.Page(), damage.Check());
    }
}

// The layout given here only fills the member until Open has read the header and replaces it.
Database::Database(platform::FileSystem& files, const std::string& path, bool readOnly, WorkerPool& pool)
    : files_(files), file_(files, path, readOnly), layout_(*Layout::ForVersionByte(1)), buffers_(&pool) {}

Header ReadFileHeader(PageFile& file) {
    if (file.Size() < kHeaderBytes)
        Damaged(kNoPage, "the file has " + std::to_string(file.Size()) + " bytes, fewer than a header");
    std::uint8_t page0[kMaxHeaderBytes];
    // A file may be longer than the smallest header yet shorter than the buffer. The bytes past
    // `length` stay uninitialised, so the parser is given just `length` of them.
    const std::size_t length = file.Size() < kMaxHeaderBytes ? static_cast<std::size_t>(file.Size()) : kMaxHeaderBytes;
    file.ReadRaw(0, page0, length);
    return ParseHeader(Bytes(page0, length));
}

void PreparePages(PageFile& file, const Header& header, const std::string& password) {
    // With 4096-byte pages, 12288 bytes pass as three pages, 10000 fail with 1808 left over, and
    // 8192 fail as only two pages.
    const std::uint32_t pageSize = header.layout->pageSize;
    // A cut-off last page means the file was truncated.
    if (file.Size() % pageSize != 0 || file.Size() / pageSize < 3)
        Damaged(kNoPage, "the file's " + std::to_string(file.Size()) + " bytes are no whole number of " +
                             std::to_string(pageSize) + "-byte pages, at least 3");
    // Under EncryptionHeader no password is compared here; it goes to MakePageCodec below.
    if (header.layout->password != PasswordScheme::EncryptionHeader && !PasswordMatches(header, password))
        throw Error(errc::NotValidPassword, "Not a valid password.");
    file.SetLayout(pageSize, MakePageCodec(header, password));
}

Header OpenPages(PageFile& file, const std::string& password) {
    const Header header = ReadFileHeader(file);
    PreparePages(file, header, password);
    return header;
}

std::shared_ptr<Database> Database::Open(const std::string& path, const std::string& password, bool readOnly,
                                         platform::FileSystem& files, WorkerPool& pool) {
    auto database = std::make_shared<Database>(files, path, readOnly, pool);
    database->Guarded([&] {
        PageFile& file = database->file_;
        const Header header = ReadFileHeader(file);
        // Set before the use check, which takes the lock file's extension from it.
        database->layout_ = FileLayout(header);
        try {
            database->use_ = CheckUse(files, path, file.Handle(), database->layout_.lockFileExtension);
        } catch (const Error&) {
            // Where locks cannot be tested (a file system without them) a
            // reader goes on, told that others may be writing; a writer stops.
            if (!file.IsReadOnly()) throw;
            database->use_.inUse = true;
        }
        // The lock is tried only when the check found nobody; failing to get it counts as in use
        // too. A read-only open takes no lock.
        if (!file.IsReadOnly() && (database->use_.inUse || !file.Handle().TryLockRange(kUserLockRange)))
            throw platform::FileInUseError(file.Path());
        PreparePages(file, header, password);
        database->warmUp_ = WarmUp::StartIfCold(file, pool, platform::PhysicalMemory());
        database->objects_ = ReadCatalog(file, database->layout_, pool);
        // The helpers start reading while the caller builds its catalog.
        std::vector<std::uint32_t> pages;
        // The tables a pass looks at, in the order it does.
        for (const CatalogObject& object : database->objects_)
            if (object.type == CatalogObject::kLocalTable && object.definitionPage != 0 && object.TypeText() == "TABLE")
                pages.push_back(object.definitionPage);
        // The helpers keep a reference to layout_, so it must not be reassigned from here on. With
        // fewer than 64 tables Start gives null and ReadTable reads everything itself.
        database->ahead_ = DefinitionsAhead::Start(database->file_, database->layout_, std::move(pages), pool);
    });
    return database;
}

LoadedTable Database::ReadTable(std::uint32_t page) const {
    LoadedTable table;
    if (page == 0) {
        table.definition = std::make_shared<const TableDefinition>();
        return table;
    }
    // A helper may have read a written page before the write.
    if (ahead_ && !Written(page)) {
        // A result without a definition means the helper's read failed: the read below then meets
        // the error itself, under Guarded.
        if (std::optional<AheadResult> ready = ahead_->Take(page); ready && ready->definition) {
            table.definition = std::move(ready->definition);
            table.aheadColumn = ready->column;
            table.aheadMaximum = ready->maximum;
            table.aheadRows = ready->rows;
            return table;
        }
    }
    table.definition = Definition(page);
    return table;
}

std::shared_ptr<const TableDefinition> Database::Definition(std::uint32_t page) const {
    return Guarded([&] { return std::make_shared<const TableDefinition>(ReadTableDefinition(file_, layout_, page)); });
}

std::int32_t Database::Counter(std::uint32_t definitionPage) const {
    return Guarded([&] { return ReadCounter(file_, layout_, definitionPage); });
}

void Database::WriteCounter(std::uint32_t definitionPage, std::int32_t expected, std::int32_t desired) {
    Guarded([&] {
        // A program may have opened the database since we did; ours is the
        // only lock that may be there.
        if (!file_.IsReadOnly() && CheckUse(files_, file_.Path(), file_.Handle(), layout_.lockFileExtension).inUse)
            throw platform::FileInUseError(file_.Path());
        // Noted before the write: a write that fails part-way may still
        // have changed the page.
        written_.insert(definitionPage);
        // A write refused here still leaves the page in written_, which costs no more than a fresh
        // read later.
        file_.WriteCounter(layout_, definitionPage, expected, desired);
    });
}

std::optional<std::int32_t> Database::ColumnMax(LoadedTable& table, const ColumnDefinition& column) const {
    const TableDefinition& definition = *table.definition;
    // Compares addresses, so `column` must be the element inside table.definition; an equal copy
    // would be scanned for instead. SIZE_MAX fails the first test.
    if (table.aheadColumn < definition.columns.size() && &definition.columns[table.aheadColumn] == &column) {
        table.aheadColumn = SIZE_MAX;
        // As the pass's own scan would have counted them.
        buffers_.AddRows(table.aheadRows);
        // None is an answer here as well: the helper's count found no value.
        return table.aheadMaximum;
    }
    return Guarded([&] { return ColumnMaximum(file_, layout_, definition, column, &buffers_); });
}

std::optional<std::int32_t> Database::ColumnMax(const std::string& table, const std::string& column) const {
    if (!tablesIndexed_) {
        for (std::size_t n = 0; n < objects_.size(); ++n)
            if (objects_[n].type == CatalogObject::kLocalTable) tablesByName_.emplace(FoldedName(objects_[n].name), n);
        // Set only after the loop, so an index cut short by an exception is completed at the next
        // call; emplace leaves the names already there alone.
        tablesIndexed_ = true;
    }
    const auto found = tablesByName_.find(FoldedName(table));
    if (found == tablesByName_.end()) {
        throw Error(errc::NoSuchTable, "The database engine cannot find the input table or query '" + table +
                                           "'. Make sure it exists and that its name is spelled correctly.");
    }
    // This may move the read-ahead position forward, and tables passed over are then read from the
    // file when asked for.
    LoadedTable loaded = ReadTable(objects_[found->second].definitionPage);
    const ColumnDefinition* named = loaded.definition->Find(column);
    if (named == nullptr) throw Error(errc::ItemNotFound, "Unknown column '" + column + "' in table '" + table + "'.");
    return ColumnMax(loaded, *named);
}

}  // namespace pelmora::jet
