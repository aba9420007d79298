// The catalog: the tables of an open database and their columns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Property.h"

namespace pelmora {

class Connection;

namespace jet {
class Database;
}

// Column type numbers as the catalog reports them.
enum DataType : std::int32_t {
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBoolean = 11,
    adUnsignedTinyInt = 17,
    adBigInt = 20,
    adGUID = 72,
    adBinary = 128,
    adNumeric = 131,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adLongVarBinary = 205,
};

class Table;
class Tables;

class Column {
public:
    const std::string& Name() const { return name_; }
    std::int32_t Type() const { return type_; }
    // "Autoincrement" (boolean) and "Seed" (32-bit integer, live: reading
    // it reads the table's counter, writing it stores the counter at once,
    // and only while the file still holds the counter last read: else
    // Error 3197 and nothing is written).
    pelmora::Properties& Properties();

    Column(std::string name, std::int32_t type, pelmora::Properties properties)
        : name_(std::move(name)),
          type_(type),
          own_(std::make_unique<pelmora::Properties>(std::move(properties))),
          properties_(own_.get()) {}
    // A column of `table`'s definition: its properties are made on first
    // use (a pass looks at the columns up to the first AutoNumber only).
    enum class AutoNumber : std::uint8_t { None, Other, Long };
    Column(std::string name, std::int32_t type, Table& table, AutoNumber autoNumber)
        : name_(std::move(name)), type_(type), autoNumber_(autoNumber), table_(&table) {}
    // It lives in its table: a copy could outlive it.
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    Column(Column&&) = default;
    Column& operator=(Column&&) = default;

private:
    std::string name_;
    std::int32_t type_;
    AutoNumber autoNumber_ = AutoNumber::None;
    Table* table_ = nullptr;  // null: properties given
    std::unique_ptr<pelmora::Properties> own_;  // given
    // Given, or made on first use among its catalog's (Tables): a pass
    // makes them for one column a table, so they are not in every column.
    pelmora::Properties* properties_ = nullptr;
};

class Columns {
public:
    std::size_t Count() const { return count_; }
    Column& Item(std::size_t index);
    Column* begin() { return items_; }
    Column* end() { return items_ + count_; }

    // The `count` columns at `items`, which the catalog's Tables holds.
    Columns(Column* items, std::size_t count) : items_(items), count_(count) {}

private:
    Column* items_ = nullptr;
    std::size_t count_ = 0;
};

class Table {
public:
    // "TABLE" for a user table (hidden ones included); see the README for
    // the texts of the other kinds.
    const std::string& Type() const { return *type_; }
    const std::string& Name() const { return name_; }
    // Read from the table's definition on first use (a table in a
    // catalog's Tables only).
    pelmora::Columns& Columns();

    // `type` is kept by reference: one of the texts that live as long as
    // the process (jet::CatalogObject::TypeText).
    Table(std::shared_ptr<jet::Database> database, std::string name, const std::string& type,
          std::uint32_t definitionPage);

private:
    friend class Column;
    friend class Tables;
    std::shared_ptr<jet::Database> database_;
    pelmora::Tables* tables_ = nullptr;  // the catalog's, which holds this table
    std::string name_;
    const std::string* type_;
    std::uint32_t definitionPage_;
    std::optional<std::int32_t> readCounter_;  // as its definition's read found it, until a seed takes it
    std::optional<pelmora::Columns> columns_;  // in place: one allocation fewer per table
};

class Tables {
public:
    std::size_t Count() const { return items_.size(); }
    Table& Item(std::size_t index);
    // By pointer: callers write table->Name().
    std::vector<Table*>::iterator begin() { return items_.begin(); }
    std::vector<Table*>::iterator end() { return items_.end(); }

    // The tables in one block, not one allocation each (a catalog may list
    // thousands); they stay where they are, as their columns point to them.
    explicit Tables(std::vector<Table> tables);
    ~Tables();
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

private:
    friend class Column;
    friend class Table;
    // A new, empty set for a column of one of these tables: in blocks, so
    // that thousands of them are not an allocation each, and freed with
    // the catalog.
    pelmora::Properties& NewProperties();
    static constexpr std::size_t kPropertiesPerBlock = 64;
    // Room for the `count` columns of one table, likewise in blocks: the
    // caller makes them there in turn, telling each one made (ColumnMade),
    // and they are destroyed with the catalog.
    Column* ColumnRoom(std::size_t count);
    void ColumnMade() { ++columnBlocks_.back().made; }
    static constexpr std::size_t kColumnsPerBlock = 256;
    struct ColumnBlock {
        Column* items;
        std::size_t capacity;
        std::size_t made;
    };
    std::vector<ColumnBlock> columnBlocks_;

    std::vector<Table> tables_;
    std::vector<Table*> items_;
    std::vector<std::unique_ptr<pelmora::Properties[]>> propertyBlocks_;
    std::size_t propertiesUsed_ = kPropertiesPerBlock;  // of the last block
};

class Catalog {
public:
    Catalog();
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Binds the catalog to an open connection; raises Error 3704 when the
    // connection is not open.
    void SetActiveConnection(const std::shared_ptr<Connection>& connection);

    // Raises Error 3704 when the catalog is bound to no open connection, so
    // that an unopened database can never look like one without tables.
    pelmora::Tables& Tables();

    // The engine behind the bound connection, for callers that walk it
    // directly; raises Error 3704 as Tables does.
    jet::Database& Database() const;

private:
    std::shared_ptr<Connection> connection_;
    std::unique_ptr<pelmora::Tables> tables_;
};

}  // namespace pelmora
