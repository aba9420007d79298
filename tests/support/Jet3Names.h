// Jet 3 databases as made on systems of other code pages, from a copy of
// the Jet 3 scenario database: the header names the code page (under the
// header's mask), and tables and columns are renamed in place where Jet 3
// stores their names (the table's row in MSysObjects, the column's entry in
// its table definition). A new name has its old one's byte length, so no
// row or definition moves; the indexes over MSysObjects keep the old names,
// which no reader used here consults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace pelmora::test {

struct Jet3Rename {
    std::string table;                 // as the file stores it now (ASCII)
    std::vector<unsigned char> stored;  // the new name's bytes in the code page
    std::string column = "";            // also renamed, when not empty
    std::vector<unsigned char> storedColumn = {};
};

// The variants the tests make: each renames Table11 (seed 11, maximum 52),
// the one table to repair, and names it and its AutoNumber column in UTF-8.
struct Jet3Variant {
    const char* file;
    std::uint16_t codePage;
    std::vector<Jet3Rename> renames;
    const char* table;
    const char* column;
};
const std::vector<Jet3Variant>& Jet3CodePageVariants();

// A writable copy of the Jet 3 scenario database in dir, called name, as
// made on a system of codePage. Fails the running test (gtest) when a name
// is not stored exactly once where it should be, or a new name's length
// differs.
std::filesystem::path MakeJet3Copy(const TempDir& dir, const std::string& name, std::uint16_t codePage,
                                   const std::vector<Jet3Rename>& renames);

// Gives the Jet 3 database at path the database password stored (at most
// 20 bytes, in the file's code page).
void SetJet3Password(const std::filesystem::path& path, const std::vector<unsigned char>& stored);

}  // namespace pelmora::test
