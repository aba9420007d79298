// An open Jet database: the page file, its layout and its catalog. Every
// entry point turns damage found in the file into Error 3343.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/jet/DefinitionsAhead.h"
#include "db/jet/Header.h"
#include "db/jet/InUse.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/SystemCatalog.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/TableScan.h"
#include "platform/FileIo.h"

namespace pelmora::jet {

// Reads the header of `file`, checks the password and sets the file's page
// size and codec: what opening a database does before its catalog. Raises
// Error 3031, 3161, and FormatError.
Header OpenPages(PageFile& file, const std::string& password);
// The two halves of OpenPages, for an open that checks the database's use
// in between: the header alone ...
Header ReadFileHeader(PageFile& file);
// ... then the size, the password and the codec.
void PreparePages(PageFile& file, const Header& header, const std::string& password);

class Database {
public:
    // Opens the file at `path` (a full path) and reads its catalog. Raises
    // Error 3024, 3051, 3343 (no format known here, or damaged), 3031 (the
    // database has a password and `password` is not it, or does not open its
    // encryption) and 3161 (an encryption not read here). A writable open
    // raises 3045 when another program has the database open, and then
    // holds Jet's user-lock range of the file until Close, so that others
    // see it in use; a read-only open reads it anyway (see WasInUse).
    static std::shared_ptr<Database> Open(const std::string& path, const std::string& password, bool readOnly,
                                          platform::FileSystem& files = platform::SystemFileSystem());

    const std::vector<CatalogObject>& Objects() const { return objects_; }
    // The full path it was opened with.
    const std::string& Path() const { return file_.Path(); }

    // The table's definition. The last few asked for are kept: a pass asks
    // for one table's columns, seed and maximum in a row.
    std::shared_ptr<const TableDefinition> Definition(std::uint32_t page) const;
    // The AutoNumber counter of the table. The first call after its
    // definition was read takes the counter that read found (moments ago, on
    // this thread or a helper's): one read per table instead of two. Any
    // later call, and any call for a page this database has written since
    // it opened, reads the page file afresh. Whatever the counter was based
    // on, WriteCounter compares with the file itself before writing.
    std::int32_t Counter(std::uint32_t definitionPage) const;
    // The engine's only write: stores `desired` as the counter at once, only
    // those 4 bytes, and only when the file still holds `expected` there (the
    // value the caller's decision was based on); otherwise nothing is
    // written and Error 3197 is raised. Raises 3045 when another program has
    // opened the database meanwhile; see PageFile::WriteCounter for the rest.
    void WriteCounter(std::uint32_t definitionPage, std::int32_t expected, std::int32_t desired);

    // Whether the file could only be opened for reading (a read-only file or
    // file system): every WriteCounter then raises 3027.
    bool IsReadOnly() const { return file_.IsReadOnly(); }
    // Whether another program had the database open when it was opened
    // (only a read-only open gets that far): what is read may change.
    bool WasInUse() const { return use_.inUse; }
    // Lock files found beside the database that nobody holds.
    const std::vector<std::string>& StaleLockFiles() const { return use_.staleLockFiles; }

    // Runs the maximum query: Error 3078 for an unknown table, 3265 for an
    // unknown column, 13 for a column that is not an integer.
    std::optional<std::int32_t> ColumnMax(const std::string& table, const std::string& column) const;

    // Counts into `rows` the rows of each data page the maximum's scans
    // reach, for a progress display on another thread (null: none). The
    // counter must outlive the scans.
    void CountRowsInto(std::atomic<std::uint64_t>* rows) {
        buffers_.CountRowsInto(rows);
        rows_ = rows;
    }

    // Releases the file; later calls raise Error 3704.
    void Close() {
        ahead_.reset();
        file_.Close();
    }

    Database(platform::FileSystem& files, const std::string& path, bool readOnly);

private:
    template <typename F>
    decltype(auto) Guarded(F&& work) const;

    [[noreturn]] void InUse() const;

    platform::FileSystem& files_;
    PageFile file_;
    UseCheck use_;
    Layout layout_;
    std::vector<CatalogObject> objects_;
    // Local tables by folded name, the first of a name as the catalog lists
    // them: open addressing over a power-of-two table, so no node per name
    // and no division per probe (a pass looks up every table it checks).
    class NameIndex {
    public:
        void Reserve(std::size_t count);
        // Keeps the first object of a name.
        void Add(std::string folded, std::size_t object);
        // The object named `name` (without regard to case), SIZE_MAX for
        // none. First tried: the entry after the one found last, when
        // `name` is its object's name as stored (a pass asks for the
        // tables in catalog order); else the folded name is looked up.
        std::size_t FindNext(const std::string& name, const std::vector<CatalogObject>& objects) const;

    private:
        struct Entry {
            std::string folded;
            std::size_t hash;
            std::size_t object;
        };
        void Place(std::size_t entry);
        // The entry of the folded name, whose hash is `hash`, or SIZE_MAX.
        std::size_t EntryOf(const std::string& folded, std::size_t hash) const;
        std::vector<Entry> entries_;
        mutable std::size_t next_ = 0;  // the entry after the one FindNext found last
        std::vector<std::uint32_t> slots_;  // 0: empty, else an index into entries_ + 1
    };
    NameIndex tablesByName_;
    static constexpr std::size_t kKeptDefinitions = 8;
    struct Kept {
        std::shared_ptr<const TableDefinition> definition;
        // The maximum of definition->columns[column] read ahead, until asked
        // for once; SIZE_MAX: none.
        std::size_t column = SIZE_MAX;
        std::optional<std::int32_t> maximum;
        std::uint64_t rows = 0;  // the rows its scan counted, counted when it is taken
        bool counterUnused = false;  // definition->counter not yet handed out by Counter
    };
    // A ring, the oldest at keptNext_ (replaced next); empty ones have no
    // definition.
    mutable std::array<Kept, kKeptDefinitions> kept_;
    mutable std::size_t keptNext_ = 0;
    // The one kept for the definition at `page`, the most recent first
    // (the pass asks for the table it has just read); null for none.
    Kept* FindKept(std::uint32_t page) const;
    // Definition pages whose counter this database has written: their
    // counter is always read afresh.
    std::unordered_set<std::uint32_t> written_;
    bool Written(std::uint32_t page) const { return !written_.empty() && written_.count(page) != 0; }
    mutable ScanBuffers buffers_;  // for the maximum's scans, one after the other
    std::atomic<std::uint64_t>* rows_ = nullptr;  // see CountRowsInto
    // Over catalogs of many tables; last, so that its helpers stop before
    // the file closes.
    mutable std::unique_ptr<DefinitionsAhead> ahead_;
};

}  // namespace pelmora::jet
