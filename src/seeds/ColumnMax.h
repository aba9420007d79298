// The column maximum and the null default that the seed pass relies on.
#pragma once

#include <optional>
#include <string>

#include "db/Variant.h"
#include "db/connection/DatabaseConnection.h"

namespace pelmora {

// "[" + name + "]", a "]" inside the name doubled, so that the query names
// exactly that table or column whatever its name holds.
std::string BracketName(const std::string& name);

// Select max(<columnName>) as sIDMax from <tableName>, the names unchanged.
std::string MaximumQuery(const std::string& columnName, const std::string& tableName);

// The largest value stored in the column, or null when no row holds one.
// Runs the maximum query on the members' connection; errors pass to the caller.
Variant GetColumnMax(DatabaseMembers& members, const std::string& columnName, const std::string& tableName);

// value, or valueIfNull when value is null; with no default a null gives the
// 16-bit integer 0.
Variant NullToDefault(const Variant& value, const std::optional<Variant>& valueIfNull = std::nullopt);

}  // namespace pelmora
