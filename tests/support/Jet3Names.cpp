#include "support/Jet3Names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "db/jet/Database.h"
#include "db/jet/Rc4.h"
#include "support/TestSupport.h"

namespace pelmora::test {

namespace {

constexpr std::size_t kPageSize = 2048;
constexpr std::uint32_t kCatalogPage = 2;  // MSysObjects' definition
constexpr std::size_t kMaskedStart = 0x18;
constexpr std::size_t kCodePageOffset = 0x3C;
constexpr std::size_t kPasswordOffset = 0x42;
constexpr std::size_t kPasswordLength = 20;
constexpr std::uint8_t kHeaderKey[] = {0xC7, 0xDA, 0x39, 0x6B};

std::uint32_t U32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The mask is an XOR with the key stream: a field is stored as its plain
// bytes XOR the stream at its offset.
void PutMasked(std::vector<unsigned char>& bytes, std::size_t offset, const std::vector<unsigned char>& plain) {
    std::vector<std::uint8_t> stream(offset + plain.size() - kMaskedStart);
    jet::Rc4(kHeaderKey, sizeof kHeaderKey).Apply(stream.data(), stream.size());
    for (std::size_t n = 0; n < plain.size(); ++n)
        bytes[offset + n] = static_cast<unsigned char>(stream[offset - kMaskedStart + n] ^ plain[n]);
}

bool NameCharacter(unsigned char c) { return std::isalnum(c) || c == '_'; }

// Where in [begin, end) `name` is stored as a whole name: not followed by
// more of a longer one ("Table10" in "Table10_desc").
std::vector<std::size_t> WholeNameAt(const std::vector<unsigned char>& bytes, std::size_t begin, std::size_t end,
                                     const std::string& name, bool lengthPrefixed) {
    std::string needle = name;
    if (lengthPrefixed) needle.insert(needle.begin(), static_cast<char>(name.size()));
    std::vector<std::size_t> found;
    for (auto at = bytes.begin() + begin; at < bytes.begin() + end;) {
        at = std::search(at, bytes.begin() + end, needle.begin(), needle.end());
        if (at == bytes.begin() + end) break;
        const std::size_t offset = static_cast<std::size_t>(at - bytes.begin()) + (lengthPrefixed ? 1 : 0);
        const std::size_t after = offset + name.size();
        if (lengthPrefixed || after >= bytes.size() || !NameCharacter(bytes[after])) found.push_back(offset);
        ++at;
    }
    return found;
}

void Overwrite(std::vector<unsigned char>& bytes, const std::vector<std::size_t>& found, const std::string& what,
               const std::string& from, const std::vector<unsigned char>& to) {
    ASSERT_EQ(found.size(), 1u) << what << " " << from << " is not stored exactly once";
    ASSERT_EQ(to.size(), from.size()) << what << " " << from << ": the new name's length differs";
    std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(found[0]));
}

void Rewrite(const std::filesystem::path& path, std::uint16_t codePage, const std::vector<Jet3Rename>& renames) {
    // The definition pages, from the file as it is.
    std::vector<std::uint32_t> definitions;
    {
        auto database = jet::Database::Open(path.string(), "", true);
        for (const Jet3Rename& rename : renames) {
            const auto& objects = database->Objects();
            const auto object = std::find_if(objects.begin(), objects.end(),
                                             [&](const jet::CatalogObject& o) { return o.name == rename.table; });
            ASSERT_NE(object, objects.end()) << "no table " << rename.table;
            definitions.push_back(object->definitionPage);
        }
    }

    std::vector<unsigned char> bytes = ReadAll(path);
    ASSERT_EQ(bytes.at(0x14), 0) << path << " is not a Jet 3 database";

    PutMasked(bytes, kCodePageOffset,
              {static_cast<unsigned char>(codePage & 0xFF), static_cast<unsigned char>(codePage >> 8)});

    for (std::size_t n = 0; n < renames.size(); ++n) {
        const Jet3Rename& rename = renames[n];
        std::vector<std::size_t> rows;
        for (std::size_t page = 0; page + kPageSize <= bytes.size(); page += kPageSize) {
            if (bytes[page] != 0x01 || U32(bytes, page + 4) != kCatalogPage) continue;
            const auto here = WholeNameAt(bytes, page, page + kPageSize, rename.table, false);
            rows.insert(rows.end(), here.begin(), here.end());
        }
        Overwrite(bytes, rows, "table", rename.table, rename.stored);
        if (!rename.column.empty()) {
            const std::size_t page = definitions[n] * kPageSize;
            Overwrite(bytes, WholeNameAt(bytes, page, page + kPageSize, rename.column, true), "column", rename.column,
                      rename.storedColumn);
        }
    }
    WriteAll(path, bytes);
}

}  // namespace

const std::vector<Jet3Variant>& Jet3CodePageVariants() {
    static const std::vector<Jet3Variant> variants = {
        {"cyrillic.mdb", 1251, {{"Table11", {0xD2, 0xE0, 0xE1, 0xEB, 0xE8, 0xF6, 0xE0}, "id", {0xE8, 0xE4}}},
         "Таблица", "ид"},
        {"greek.mdb", 1253, {{"Table11", {0xD0, 0xDF, 0xED, 0xE1, 0xEA, 0xE1, 0xF2}}}, "Πίνακας", "id"},
        {"central.mdb", 1250, {{"Table11", {0xA3, 0xF3, 0x64, 0x9F, 0x5F, 0x31, 0x31}}}, "Łódź_11", "id"},
        // 0x5C, a backslash alone, trails the lead byte of 表.
        {"japanese.mdb", 932, {{"Table11", {0x8C, 0xDA, 0x8B, 0x71, 0x95, 0x5C, 0x31}, "id", {0x94, 0xD4}}},
         "顧客表1", "番"},
        // Two names whose 1252 readings are case variants of each other
        // (ending Ÿ and ÿ); the first in the catalog, Table10, has no column id.
        {"collision.mdb", 1251,
         {{"Table10", {0xD2, 0xE0, 0xE1, 0xEB, 0xE8, 0xF6, 0xFF}},
          {"Table11", {0xD2, 0xE0, 0xE1, 0xEB, 0xE8, 0xF6, 0x9F}}},
         "Таблицџ", "id"},
        {"western.mdb", 1252, {{"Table11", {0x47, 0x72, 0xF6, 0xDF, 0x65, 0x80, 0x31}}}, "Größe€1", "id"},
        // A header without a code page: Western, as every Access 97 file here holds.
        {"no-code-page.mdb", 0, {{"Table11", {0x47, 0x72, 0xF6, 0xDF, 0x65, 0x80, 0x31}}}, "Größe€1", "id"},
    };
    return variants;
}

std::filesystem::path MakeJet3Copy(const TempDir& dir, const std::string& name, std::uint16_t codePage,
                                   const std::vector<Jet3Rename>& renames) {
    const std::filesystem::path path = dir.CopyFixture("scenarios/seeds-v1997.mdb", name);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    Rewrite(path, codePage, renames);
    return path;
}

void SetJet3Password(const std::filesystem::path& path, const std::vector<unsigned char>& stored) {
    ASSERT_LE(stored.size(), kPasswordLength);
    std::vector<unsigned char> bytes = ReadAll(path);
    std::vector<unsigned char> field = stored;
    field.resize(kPasswordLength, 0);
    PutMasked(bytes, kPasswordOffset, field);
    WriteAll(path, bytes);
}

}  // namespace pelmora::test
