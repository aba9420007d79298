/*
 * Fetches a column's maximum from the connection's engine as a 32-bit Variant, or null when there
 * is none, and replaces a null by the caller's default or by 0.
 */
#include "seeds/ColumnMax.h"

#include "db/jet/Database.h"

namespace pelmora {

Variant GetColumnMax(PassDatabase& database, const jet::ColumnDefinition& column, jet::LoadedTable& table) {
    const std::optional<std::int32_t> maximum = database.DbConnection().Database()->ColumnMax(table, column);
    return maximum ? Variant::FromInt32(*maximum) : Variant::Null();
}

Variant NullToDefault(const Variant& value, const std::optional<Variant>& valueIfNull) {
    if (!value.IsNull()) return value;
    if (valueIfNull) return *valueIfNull;
    return Variant::FromInt16(0);
}

}  // namespace pelmora
