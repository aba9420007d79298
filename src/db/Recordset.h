// The recordset: runs the one query the program asks, the column maximum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Variant.h"

namespace pelmora {

class Connection;

// "[" + name + "]" with every "]" inside doubled: the engine's rule, so the
// query names exactly that table or column whatever its name holds.
std::string BracketName(const std::string& name);

// Select max(<columnName>) as sIDMax from <tableName>, the names unchanged:
// the maximum query as Recordset::Open takes it.
std::string MaximumQuery(const std::string& columnName, const std::string& tableName);

class Field {
public:
    Field(std::string name, Variant value) : name_(std::move(name)), value_(std::move(value)) {}
    const std::string& Name() const { return name_; }
    const Variant& Value() const { return value_; }

private:
    std::string name_;
    Variant value_;
};

class Fields {
public:
    std::size_t Count() const { return one_ ? 1 : items_.size(); }
    // Raises Error 3265 for an index out of range.
    const Field& Item(std::size_t index) const;

    explicit Fields(std::vector<Field> items = {}) : items_(std::move(items)) {}
    // The maximum's row has one field: kept in place, no allocation a query.
    explicit Fields(Field only) : one_(std::move(only)) {}

private:
    std::optional<Field> one_;
    std::vector<Field> items_;  // when not one_
};

class Recordset {
public:
    // Accepts exactly: Select max(<column>) as <alias> from <table>, keywords
    // in any case, names bare or in square brackets (inside brackets "]]"
    // stands for "]"). Anything else raises Error 3075; an unknown table
    // 3078, an unknown column 3265; a closed connection 3704. The result is
    // one row with one field: the largest stored value, or null.
    void Open(const std::string& source, Connection& activeConnection, std::int32_t cursorType,
              std::int32_t lockType, std::int32_t options);

    // Raises Error 3704 when the recordset is not open.
    const pelmora::Fields& Fields() const;
    void Close();

private:
    bool open_ = false;
    pelmora::Fields fields_;
};

}  // namespace pelmora
