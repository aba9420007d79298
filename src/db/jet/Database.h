// An open Jet database: the page file, its layout and its catalog. Every
// entry point turns damage found in the file into Error 3343.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/WorkerPool.h"
#include "db/jet/DefinitionsAhead.h"
#include "db/jet/Header.h"
#include "db/jet/InUse.h"
#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/SystemCatalog.h"
#include "db/jet/TableDefinition.h"
#include "db/jet/TableScan.h"
#include "db/jet/WarmUp.h"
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

// A local table as a pass holds it: its definition and, when a helper read
// it ahead, the maximum of the column it counted.
struct LoadedTable {
    std::shared_ptr<const TableDefinition> definition;
    // The index in definition->columns of the column whose maximum is in
    // `maximum`, SIZE_MAX for none; `rows`: the rows that count reached,
    // counted for the progress when the maximum is taken.
    std::size_t aheadColumn = SIZE_MAX;
    std::optional<std::int32_t> aheadMaximum;
    std::uint64_t aheadRows = 0;
};

class Database {
public:
    // Opens the file at `path` (a full path) and reads its catalog. Raises
    // Error 3024, 3051, 3343 (no format known here, or damaged), 3031 (the
    // database has a password and `password` is not it, or does not open its
    // encryption) and 3161 (an encryption not read here). A writable open
    // raises 3045 when another program has the database open, and then
    // holds Jet's user-lock range of the file until Close, so that others
    // see it in use; a read-only open reads it anyway (see WasInUse).
    // Helpers run on `pool`'s workers; with none, everything runs on the
    // caller's thread.
    static std::shared_ptr<Database> Open(const std::string& path, const std::string& password, bool readOnly,
                                          platform::FileSystem& files = platform::SystemFileSystem(),
                                          WorkerPool& pool = WorkerPool::None());

    // In the order of their MSysObjects rows as stored.
    const std::vector<CatalogObject>& Objects() const { return objects_; }
    // The full path it was opened with.
    const std::string& Path() const { return file_.Path(); }

    // The definition of the local table whose definition starts at `page`,
    // read now, or moments ago by a helper reading ahead (which then may
    // have found the maximum of one column as well). Its counter is the
    // file's as of that read; a page this database has written since it
    // opened is always read afresh. A page of 0 (no definition in this
    // file) gives a table without columns.
    LoadedTable ReadTable(std::uint32_t page) const;
    // The definition alone, read afresh.
    std::shared_ptr<const TableDefinition> Definition(std::uint32_t page) const;
    // The AutoNumber counter of the table, read afresh.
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

    // The largest stored value of `column`, one of `table`'s columns, or
    // none when no row holds one; Error 13 for a column that is not an
    // integer. A maximum a helper found ahead for this very column is
    // taken, once.
    std::optional<std::int32_t> ColumnMax(LoadedTable& table, const ColumnDefinition& column) const;
    // The same by names, as a query gives them (without regard to case):
    // Error 3078 for a name that is no local table, 3265 for an unknown column.
    std::optional<std::int32_t> ColumnMax(const std::string& table, const std::string& column) const;

    // Counts into `rows` the rows of each data page the maximum's scans
    // reach, for a progress display on another thread (null: none). The
    // counter must outlive the scans.
    void CountRowsInto(std::atomic<std::uint64_t>* rows) { buffers_.CountRowsInto(rows); }

    // Releases the file; later calls raise Error 3704.
    void Close() {
        warmUp_.reset();
        ahead_.reset();
        file_.Close();
    }

    Database(platform::FileSystem& files, const std::string& path, bool readOnly, WorkerPool& pool);

private:
    template <typename F>
    decltype(auto) Guarded(F&& work) const;

    platform::FileSystem& files_;
    PageFile file_;
    UseCheck use_;
    Layout layout_;
    std::vector<CatalogObject> objects_;
    // Local tables by folded name, the first of a name as the catalog lists
    // them, made at the first look-up by name: only queries by name use it.
    mutable std::unordered_map<std::string, std::size_t> tablesByName_;
    mutable bool tablesIndexed_ = false;
    // Definition pages whose counter this database has written: their
    // definition is always read afresh.
    std::unordered_set<std::uint32_t> written_;
    bool Written(std::uint32_t page) const { return !written_.empty() && written_.count(page) != 0; }
    mutable ScanBuffers buffers_;  // for the maximum's scans, one after the other
    // Over catalogs of many tables; after file_, so that its helpers stop
    // before the file closes.
    mutable std::unique_ptr<DefinitionsAhead> ahead_;
    // Reading a file that was not in the system's cache; last, so that it
    // stops first.
    std::unique_ptr<WarmUp> warmUp_;
};

}  // namespace pelmora::jet
