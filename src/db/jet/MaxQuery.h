// The one query the engine runs: Select max(<column>) as <alias> from <table>.
#pragma once

#include <optional>
#include <string>

#include "db/jet/Layout.h"
#include "db/jet/PageFile.h"
#include "db/jet/TableDefinition.h"

namespace pelmora::jet {

class ScanBuffers;

struct MaxQuery {
    std::string column;
    std::string alias;
    std::string table;
};

// Keywords in any case, blanks between tokens free, names bare or in square
// brackets, where "]]" stands for "]". Anything else raises Error 3075.
MaxQuery ParseMaxQuery(const std::string& text);

// The largest non-null value of a byte, 16-bit or 32-bit integer column, or
// none when no row holds a value. Other column types raise Error 13.
// `buffers`: the scan's run buffer to reuse, else it allocates one.
std::optional<std::int32_t> ColumnMaximum(const PageFile& file, const Layout& layout, const TableDefinition& table,
                                          const ColumnDefinition& column, ScanBuffers* buffers = nullptr);

}  // namespace pelmora::jet
