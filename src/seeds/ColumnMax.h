// The column maximum and the null default that the seed pass relies on.
#pragma once

#include <optional>

#include "db/Variant.h"
#include "seeds/PassDatabase.h"

namespace pelmora {

namespace jet {
struct ColumnDefinition;
struct LoadedTable;
}  // namespace jet

// The largest value stored in `column`, one of `table`'s columns, or null
// when no row holds one. Asks the engine of the database's connection;
// errors pass to the caller.
Variant GetColumnMax(PassDatabase& database, const jet::ColumnDefinition& column, jet::LoadedTable& table);

// value, or valueIfNull when value is null; with no default a null gives the
// 16-bit integer 0.
Variant NullToDefault(const Variant& value, const std::optional<Variant>& valueIfNull = std::nullopt);

}  // namespace pelmora
