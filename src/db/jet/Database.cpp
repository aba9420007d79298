#include "db/jet/Database.h"

#include "core/Error.h"
#include "db/jet/Header.h"
#include "db/jet/MaxQuery.h"
#include "db/jet/PageCodec.h"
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

void Database::NameIndex::Reserve(std::size_t count) {
    entries_.reserve(count);
    // At most half full: probes stay short.
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, 0);
}

void Database::NameIndex::Place(std::size_t entry) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = entries_[entry].hash & mask;; at = (at + 1) & mask) {
        if (slots_[at] == 0) {
            slots_[at] = static_cast<std::uint32_t>(entry + 1);
            return;
        }
    }
}

void Database::NameIndex::Add(std::string folded, std::size_t object) {
    // Hashed once, for the look-up and the entry.
    const std::size_t hash = std::hash<std::string>{}(folded);
    if (EntryOf(folded, hash) != SIZE_MAX) return;
    if (slots_.size() < 2 * (entries_.size() + 1)) {
        // More names than reserved for: a table twice the size, placed anew.
        slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
        for (std::size_t n = 0; n < entries_.size(); ++n) Place(n);
    }
    entries_.push_back(Entry{std::move(folded), hash, object});
    Place(entries_.size() - 1);
}

std::size_t Database::NameIndex::EntryOf(const std::string& folded, std::size_t hash) const {
    if (slots_.empty()) return SIZE_MAX;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) return SIZE_MAX;
        const Entry& entry = entries_[slot - 1];
        if (entry.hash == hash && entry.folded == folded) return slot - 1;
    }
}

std::size_t Database::NameIndex::FindNext(const std::string& name, const std::vector<CatalogObject>& objects) const {
    // Each entry is the first object of its folded name, so a name spelled
    // as that object's is found there by the folded lookup too. In catalog
    // order this saves the folding, the hash and the two probes that miss
    // the cache, on every table of a pass.
    std::size_t entry = next_;
    if (entry >= entries_.size() || objects[entries_[entry].object].name != name) {
        const std::string folded = FoldedName(name);
        entry = EntryOf(folded, std::hash<std::string>{}(folded));
    }
    if (entry == SIZE_MAX) return SIZE_MAX;
    next_ = entry + 1;
    return entries_[entry].object;
}

Database::Database(platform::FileSystem& files, const std::string& path, bool readOnly)
    : files_(files), file_(files, path, readOnly), layout_(*Layout::ForVersionByte(1)) {}

Header ReadFileHeader(PageFile& file) {
    if (file.Size() < kHeaderBytes)
        Damaged(kNoPage, "the file has " + std::to_string(file.Size()) + " bytes, fewer than a header");
    std::uint8_t page0[kMaxHeaderBytes];
    const std::size_t length = file.Size() < kMaxHeaderBytes ? static_cast<std::size_t>(file.Size()) : kMaxHeaderBytes;
    file.ReadRaw(0, page0, length);
    return ParseHeader(Bytes(page0, length));
}

void PreparePages(PageFile& file, const Header& header, const std::string& password) {
    const std::uint32_t pageSize = header.layout->pageSize;
    // A cut-off last page means the file was truncated.
    if (file.Size() % pageSize != 0 || file.Size() / pageSize < 3)
        Damaged(kNoPage, "the file's " + std::to_string(file.Size()) + " bytes are no whole number of " +
                             std::to_string(pageSize) + "-byte pages, at least 3");
    if (header.layout->password != PasswordScheme::EncryptionHeader && !PasswordMatches(header, password))
        throw Error(errc::NotValidPassword, "Not a valid password.");
    file.SetLayout(pageSize, MakePageCodec(header, password));
}

Header OpenPages(PageFile& file, const std::string& password) {
    const Header header = ReadFileHeader(file);
    PreparePages(file, header, password);
    return header;
}

void Database::InUse() const {
    throw Error(errc::FileInUse, "Could not use '" + file_.Path() + "'; file already in use.");
}

std::shared_ptr<Database> Database::Open(const std::string& path, const std::string& password, bool readOnly,
                                         platform::FileSystem& files) {
    auto database = std::make_shared<Database>(files, path, readOnly);
    database->Guarded([&] {
        PageFile& file = database->file_;
        const Header header = ReadFileHeader(file);
        database->layout_ = FileLayout(header);
        try {
            database->use_ = CheckUse(files, path, file.Handle(), database->layout_.lockFileExtension);
        } catch (const Error&) {
            // Where locks cannot be tested (a file system without them) a
            // reader goes on, told that others may be writing; a writer stops.
            if (!file.IsReadOnly()) throw;
            database->use_.inUse = true;
        }
        if (!file.IsReadOnly() && (database->use_.inUse || !file.Handle().TryLockRange(kUserLockRange)))
            database->InUse();
        PreparePages(file, header, password);
        database->objects_ = ReadCatalog(file, database->layout_);
        database->tablesByName_.Reserve(database->objects_.size());
        for (std::size_t n = 0; n < database->objects_.size(); ++n)
            if (database->objects_[n].type == CatalogObject::kLocalTable)
                database->tablesByName_.Add(FoldedName(database->objects_[n].name), n);
        // The helpers start reading while the caller builds its catalog.
        std::vector<std::uint32_t> pages;
        // The tables a pass looks at, in the order it does.
        for (const CatalogObject& object : database->objects_)
            if (object.type == CatalogObject::kLocalTable && object.definitionPage != 0 && object.TypeText() == "TABLE")
                pages.push_back(object.definitionPage);
        database->ahead_ = DefinitionsAhead::Start(database->file_, database->layout_, std::move(pages));
    });
    return database;
}

Database::Kept* Database::FindKept(std::uint32_t page) const {
    for (std::size_t n = 1; n <= kKeptDefinitions; ++n) {
        Kept& kept = kept_[(keptNext_ + kKeptDefinitions - n) % kKeptDefinitions];
        if (kept.definition && kept.definition->page == page) return &kept;
    }
    return nullptr;
}

std::shared_ptr<const TableDefinition> Database::Definition(std::uint32_t page) const {
    if (const Kept* kept = FindKept(page)) return kept->definition;
    Kept read;
    if (ahead_) {
        if (std::optional<AheadResult> ready = ahead_->Take(page); ready && ready->definition) {
            read.definition = std::move(ready->definition);
            read.column = ready->column;
            read.maximum = ready->maximum;
            read.rows = ready->rows;
        }
    }
    if (!read.definition)
        read.definition =
            Guarded([&] { return std::make_shared<const TableDefinition>(ReadTableDefinition(file_, layout_, page)); });
    read.counterUnused = !Written(page);
    Kept& placed = kept_[keptNext_];
    placed = std::move(read);
    keptNext_ = (keptNext_ + 1) % kKeptDefinitions;
    return placed.definition;
}

std::int32_t Database::Counter(std::uint32_t definitionPage) const {
    if (Kept* kept = FindKept(definitionPage); kept != nullptr && kept->counterUnused) {
        kept->counterUnused = false;
        return kept->definition->counter;
    }
    return Guarded([&] { return ReadCounter(file_, layout_, definitionPage); });
}

void Database::WriteCounter(std::uint32_t definitionPage, std::int32_t expected, std::int32_t desired) {
    Guarded([&] {
        // A program may have opened the database since we did; ours is the
        // only lock that may be there.
        if (!file_.IsReadOnly() && CheckUse(files_, file_.Path(), file_.Handle(), layout_.lockFileExtension).inUse) InUse();
        // Noted before the write: a write that fails part-way may still
        // have changed the page.
        written_.insert(definitionPage);
        if (Kept* kept = FindKept(definitionPage)) kept->counterUnused = false;
        file_.WriteCounter(layout_, definitionPage, expected, desired);
    });
}

std::optional<std::int32_t> Database::ColumnMax(const std::string& table, const std::string& column) const {
    const std::size_t found = tablesByName_.FindNext(table, objects_);
    if (found == SIZE_MAX) {
        throw Error(errc::NoSuchTable, "The database engine cannot find the input table or query '" + table +
                                           "'. Make sure it exists and that its name is spelled correctly.");
    }
    return Guarded([&] {
        const auto definition = Definition(objects_[found].definitionPage);
        const ColumnDefinition* named = definition->Find(column);
        if (named == nullptr) throw Error(errc::ItemNotFound, "Unknown column '" + column + "' in table '" + table + "'.");
        // Read ahead for this definition and column: taken once.
        if (Kept* kept = FindKept(definition->page); kept != nullptr && kept->definition == definition &&
                                                      kept->column != SIZE_MAX &&
                                                      &definition->columns[kept->column] == named) {
            kept->column = SIZE_MAX;
            // As the pass's own scan would have counted them.
            if (rows_ != nullptr) rows_->fetch_add(kept->rows, std::memory_order_relaxed);
            return kept->maximum;
        }
        return ColumnMaximum(file_, layout_, *definition, *named, &buffers_);
    });
}

}  // namespace pelmora::jet
