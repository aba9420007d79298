#include "db/Catalog.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <optional>
#include <utility>

#include "db/Connection.h"
#include "core/Error.h"
#include "db/jet/Database.h"

namespace pelmora {

namespace {

[[noreturn]] void Closed() { throw Error(errc::ObjectClosed, "Operation is not allowed when the object is closed."); }
[[noreturn]] void NotFound() {
    throw Error(errc::ItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}
[[noreturn]] void Overflow() { throw Error(errc::Overflow, "Overflow"); }

std::int32_t AdoxType(std::uint8_t jetType) {
    switch (jetType) {
    case jet::kBoolean: return adBoolean;
    case jet::kByte: return adUnsignedTinyInt;
    case jet::kInt16: return adSmallInt;
    case jet::kInt32: return adInteger;
    case jet::kCurrency: return adCurrency;
    case jet::kSingle: return adSingle;
    case jet::kDouble: return adDouble;
    case jet::kDateTime: return adDate;
    case jet::kBinary: return adBinary;
    case jet::kText: return adVarWChar;
    case jet::kOle: return adLongVarBinary;
    case jet::kMemo: return adLongVarWChar;
    case jet::kGuid: return adGUID;
    case jet::kNumeric: return adNumeric;
    case jet::kInt64: return adBigInt;
    case 0x11: return adBinary;  // the long fixed binary of Access's own objects
    default: return 0;           // none that this engine knows of
    }
}

// "Seed" of a long AutoNumber column: the next value, so the stored
// counter + 1; writing S stores S - 1. The caller decides the new seed on
// the one it read, so the write succeeds only while the file still holds
// that counter (a seed written before any read is based on the counter of
// that moment).
class SeedValue final : public LiveValue {
public:
    // `read`: the counter the definition's read found, taken by the first Get.
    SeedValue(std::shared_ptr<jet::Database> database, std::uint32_t page, std::optional<std::int32_t> read)
        : database_(std::move(database)), page_(page), unused_(read) {}

    Variant Get() override {
        const std::int32_t counter = unused_ ? *unused_ : database_->Counter(page_);
        unused_.reset();
        lastRead_ = counter;
        if (counter == std::numeric_limits<std::int32_t>::max()) Overflow();
        return Variant::FromInt32(counter + 1);
    }
    void Set(const Variant& value) override {
        const std::int32_t seed = value.ToInt32();
        if (seed == std::numeric_limits<std::int32_t>::min()) Overflow();
        const std::int32_t expected = lastRead_.has_value() ? *lastRead_ : database_->Counter(page_);
        unused_.reset();
        database_->WriteCounter(page_, expected, seed - 1);
        lastRead_ = seed - 1;
    }

private:
    std::shared_ptr<jet::Database> database_;
    std::uint32_t page_;
    std::optional<std::int32_t> unused_;
    std::optional<std::int32_t> lastRead_;
};

// "Seed" of the other columns: null, read-only. One serves them all.
class NoSeed final : public LiveValue {
public:
    Variant Get() override { return Variant::Null(); }
};

const std::shared_ptr<LiveValue>& NoSeedValue() {
    static const std::shared_ptr<LiveValue> none = std::make_shared<NoSeed>();
    return none;
}

}  // namespace

Column& Columns::Item(std::size_t index) {
    if (index >= count_) NotFound();
    return items_[index];
}

Table& Tables::Item(std::size_t index) {
    if (index >= items_.size()) NotFound();
    return *items_[index];
}

Tables::Tables(std::vector<Table> tables) : tables_(std::move(tables)) {
    items_.reserve(tables_.size());
    for (Table& table : tables_) {
        table.tables_ = this;
        items_.push_back(&table);
    }
}

Tables::~Tables() {
    for (ColumnBlock& block : columnBlocks_) {
        std::destroy_n(block.items, block.made);
        std::allocator<Column>().deallocate(block.items, block.capacity);
    }
}

Column* Tables::ColumnRoom(std::size_t count) {
    if (columnBlocks_.empty() || columnBlocks_.back().capacity - columnBlocks_.back().made < count) {
        const std::size_t capacity = std::max(count, kColumnsPerBlock);
        columnBlocks_.reserve(columnBlocks_.size() + 1);
        columnBlocks_.push_back(ColumnBlock{std::allocator<Column>().allocate(capacity), capacity, 0});
    }
    return columnBlocks_.back().items + columnBlocks_.back().made;
}

Properties& Tables::NewProperties() {
    if (propertiesUsed_ == kPropertiesPerBlock) {
        propertyBlocks_.push_back(std::make_unique<pelmora::Properties[]>(kPropertiesPerBlock));
        propertiesUsed_ = 0;
    }
    return propertyBlocks_.back()[propertiesUsed_++];
}

Table::Table(std::shared_ptr<jet::Database> database, std::string name, const std::string& type,
             std::uint32_t definitionPage)
    : database_(std::move(database)), name_(std::move(name)), type_(&type), definitionPage_(definitionPage) {}

pelmora::Properties& Column::Properties() {
    if (properties_) return *properties_;
    // Made in place: no copy of the set; a set left half made is none (its
    // room stays empty until the catalog goes).
    pelmora::Properties& properties = table_->tables_->NewProperties();
    try {
        properties.Emplace("Autoincrement", Variant::FromBoolean(autoNumber_ != AutoNumber::None));
        if (autoNumber_ == AutoNumber::Long)
            properties.Emplace("Seed", std::make_shared<SeedValue>(table_->database_, table_->definitionPage_,
                                                               std::exchange(table_->readCounter_, std::nullopt)));
        else
            properties.Emplace("Seed", NoSeedValue());
    } catch (...) {
        properties = pelmora::Properties();
        throw;
    }
    properties_ = &properties;
    return properties;
}

pelmora::Columns& Table::Columns() {
    if (columns_) return *columns_;
    // Linked tables and queries have no definition in this file.
    if (definitionPage_ == 0) return columns_.emplace(nullptr, 0);
    if (tables_ == nullptr) throw std::logic_error("the columns of a table outside a catalog");
    const auto definition = database_->ReadTable(definitionPage_).definition;
    const auto autoNumberOf = [](const jet::ColumnDefinition& column) {
        return column.IsLongAutoNumber() ? Column::AutoNumber::Long
               : column.IsAutoNumber()   ? Column::AutoNumber::Other
                                         : Column::AutoNumber::None;
    };
    // A seed read moments after the definition needs no read of its own.
    readCounter_ = definition->counter;
    const std::size_t count = definition->columns.size();
    // In the catalog's blocks: no allocation of its own for each table. A
    // column that fails to be made leaves those before it to the catalog,
    // and no columns to the table.
    Column* const room = tables_->ColumnRoom(count);
    for (std::size_t n = 0; n < count; ++n) {
        const jet::ColumnDefinition& column = definition->columns[n];
        new (room + n) Column(column.name, AdoxType(column.type), *this, autoNumberOf(column));
        tables_->ColumnMade();
    }
    return columns_.emplace(room, count);
}

Catalog::Catalog() = default;
Catalog::~Catalog() = default;

void Catalog::SetActiveConnection(const std::shared_ptr<Connection>& connection) {
    if (!connection || connection->State() != adStateOpen) Closed();
    connection_ = connection;
    tables_.reset();
}

jet::Database& Catalog::Database() const {
    if (!connection_ || connection_->State() != adStateOpen) Closed();
    return *connection_->Database();
}

pelmora::Tables& Catalog::Tables() {
    if (!connection_ || connection_->State() != adStateOpen) Closed();
    if (tables_) return *tables_;
    const std::shared_ptr<jet::Database> database = connection_->Database();
    std::vector<Table> items;
    items.reserve(database->Objects().size());
    for (const jet::CatalogObject& object : database->Objects())
        items.emplace_back(database, object.name, object.TypeText(), object.definitionPage);
    tables_ = std::make_unique<pelmora::Tables>(std::move(items));
    return *tables_;
}

}  // namespace pelmora
