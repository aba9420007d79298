#include "seeds/ColumnMax.h"

#include <string_view>

#include "db/Recordset.h"

namespace pelmora {

std::string MaximumQuery(const std::string& columnName, const std::string& tableName) {
    // Built in place: once per table.
    static constexpr std::string_view kSelect = "Select max(", kAlias = ") as sIDMax from ";
    std::string query;
    query.reserve(kSelect.size() + columnName.size() + kAlias.size() + tableName.size());
    query.append(kSelect).append(columnName).append(kAlias).append(tableName);
    return query;
}

Variant GetColumnMax(PassDatabase& database, const std::string& columnName, const std::string& tableName) {
    Recordset recordset;
    // -1: the engine's defaults for cursor type, lock type and options.
    recordset.Open(MaximumQuery(columnName, tableName), database.DbConnection(), -1, -1, -1);
    // By position, not by the alias.
    return recordset.Fields().Item(0).Value();
}

Variant NullToDefault(const Variant& value, const std::optional<Variant>& valueIfNull) {
    if (!value.IsNull()) return value;
    if (valueIfNull) return *valueIfNull;
    return Variant::FromInt16(0);
}

}  // namespace pelmora
