// Jet 3 databases of other code pages against mdbtools, which reads the
// header's code page too: the same table names, and the
// renamed column where both readers find it.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineView.h"
#include "MdbTools.h"
#include "support/Jet3Names.h"

namespace pelmora::compat {
namespace {

TEST(CodePageCompat, MdbtoolsReadsTheNamesTheEngineReads) {
    ASSERT_TRUE(MdbTools::MissingPrograms().empty()) << "install the Debian package mdbtools";
    test::TempDir dir;
    for (const test::Jet3Variant& variant : test::Jet3CodePageVariants()) {
        SCOPED_TRACE(variant.file);
        const auto copy = test::MakeJet3Copy(dir, variant.file, variant.codePage, variant.renames);
        std::vector<std::string> engineNames;
        std::vector<std::string> engineColumns;
        for (const EngineTable& table : ReadCatalog(OpenJet(copy.string(), kPassword, adModeRead))) {
            if (table.type != "TABLE") continue;
            engineNames.push_back(table.name);
            if (table.name == variant.table)
                for (const EngineColumn& column : table.columns) engineColumns.push_back(column.name);
        }
        // mdbtools lists some of this file's tables in another order.
        std::vector<std::string> mdbNames = MdbTools::UserTables(copy);
        std::sort(mdbNames.begin(), mdbNames.end());
        std::sort(engineNames.begin(), engineNames.end());
        EXPECT_EQ(engineNames, mdbNames);
        EXPECT_NE(std::find(engineNames.begin(), engineNames.end(), variant.table), engineNames.end());

        const std::vector<MdbTable> schema = MdbTools::Schema(copy);
        const auto table = std::find_if(schema.begin(), schema.end(),
                                        [&](const MdbTable& t) { return t.name == variant.table; });
        ASSERT_NE(table, schema.end());
        std::vector<std::string> mdbColumns;
        for (const MdbColumn& column : table->columns) mdbColumns.push_back(column.name);
        EXPECT_EQ(engineColumns, mdbColumns);
        EXPECT_NE(std::find(mdbColumns.begin(), mdbColumns.end(), variant.column), mdbColumns.end());
    }
}

}  // namespace
}  // namespace pelmora::compat
