// What the engine sees in a database, through the same calls the program makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Variant.h"

namespace pelmora::compat {

// The one password the program is configured with for every database.
inline constexpr const char* kPassword = "password";

struct EngineColumn {
    std::string name;
    std::int32_t type = 0;
    bool autoincrement = false;
};

struct EngineTable {
    std::string name;
    std::string type;
    std::vector<EngineColumn> columns;  // read for "TABLE" entries only
};

std::vector<EngineTable> ReadCatalog(const std::shared_ptr<Connection>& connection);

// "Select max([column]) as sIDMax from [table]", names bracketed as callers do.
Variant EngineMax(Connection& connection, const std::string& table, const std::string& column);

struct EngineRowCount {
    std::uint64_t scanned = 0;  // live rows the row scan visits
    std::uint32_t stored = 0;   // the count the table definition holds
};

// Rows per local table, read with the engine's own row scan (the one the
// maximum query runs), since the data-access surface has no row count.
std::map<std::string, EngineRowCount> EngineRowCounts(const std::filesystem::path& file);

// Reads or writes the "Seed" property of one column, through a fresh catalog.
Variant ReadSeed(const std::shared_ptr<Connection>& connection, const std::string& table, const std::string& column);
void WriteSeed(const std::shared_ptr<Connection>& connection, const std::string& table, const std::string& column,
               std::int32_t seed);

}  // namespace pelmora::compat
