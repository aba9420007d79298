/*
 * Runs a maximum query and holds its value until closed. Open parses the text, asks the
 * connection's database for the column's largest value and stores it as one field. Fields and
 * Close work only between an Open that succeeded and the next Close, and raise an error otherwise.
 */
#include "db/Recordset.h"

#include "db/Connection.h"
#include "core/Error.h"
#include "db/jet/Database.h"
#include "db/jet/MaxQuery.h"

namespace pelmora {

namespace {
[[noreturn]] void Closed() { throw Error(errc::ObjectClosed, "Operation is not allowed when the object is closed."); }
}  // namespace

const Field& Fields::Item(std::size_t index) const {
    if (index >= Count()) {
        throw Error(errc::ItemNotFound,
                    "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    }
    // With one_ set, Count is 1, so index can only be 0 here.
    return one_ ? *one_ : items_[index];
}

void Recordset::Open(const std::string& source, Connection& activeConnection, std::int32_t, std::int32_t,
                     std::int32_t) {
    if (open_) throw Error(errc::ObjectOpen, "Operation is not allowed when the object is open.");
    const std::shared_ptr<jet::Database> database = activeConnection.Database();
    const jet::MaxQuery query = jet::ParseMaxQuery(source);
    const std::optional<std::int32_t> maximum = database->ColumnMax(query.table, query.column);
    // Follows the calls that can fail, and open_ is set last, so a failed Open leaves the
    // recordset closed.
    fields_ = pelmora::Fields(Field(query.alias, maximum ? Variant::FromInt32(*maximum) : Variant::Null()));
    open_ = true;
}

// For example, a]b becomes [a]]b].
std::string BracketName(const std::string& name) {
    std::string quoted = "[";
    for (char c : name) {
        quoted += c;
        if (c == ']') quoted += ']';
    }
    quoted += ']';
    return quoted;
}

std::string MaximumQuery(const std::string& columnName, const std::string& tableName) {
    return "Select max(" + columnName + ") as sIDMax from " + tableName;
}

const pelmora::Fields& Recordset::Fields() const {
    if (!open_) Closed();
    return fields_;
}

void Recordset::Close() {
    if (!open_) Closed();
    fields_ = pelmora::Fields();
    open_ = false;
}

}  // namespace pelmora
