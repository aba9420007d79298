// The column maximum and the null default that the seed pass relies on.
#pragma once

#include <optional>
#include <string>

#include "db/Recordset.h"
#include "db/Variant.h"
#include "seeds/PassDatabase.h"

namespace pelmora {

// Select max(<columnName>) as sIDMax from <tableName>, the names unchanged.
std::string MaximumQuery(const std::string& columnName, const std::string& tableName);

// The largest value stored in the column, or null when no row holds one.
// Runs the maximum query on the database's connection; errors pass to the caller.
Variant GetColumnMax(PassDatabase& database, const std::string& columnName, const std::string& tableName);

// value, or valueIfNull when value is null; with no default a null gives the
// 16-bit integer 0.
Variant NullToDefault(const Variant& value, const std::optional<Variant>& valueIfNull = std::nullopt);

}  // namespace pelmora
