// Named properties of connections and columns, looked up by name as the
// callers do ("Data Source", "Autoincrement", "Seed", ...).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Variant.h"

namespace pelmora {

// Where a live property's value comes from and goes to.
class LiveValue {
public:
    virtual ~LiveValue() = default;
    virtual Variant Get() = 0;
    // Raises Error 3251 for a read-only value.
    virtual void Set(const Variant& value);
};

class Property {
public:
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Variant&)>;

    // A stored value, read and written in memory.
    Property(std::string name, Variant value);
    // A live value: reading and writing go to the database. A missing setter
    // makes the property read-only (writing raises Error).
    Property(std::string name, Getter getter, Setter setter);
    // The same through one object: a catalog makes one per column, and a
    // pair of functions costs several allocations each.
    Property(std::string name, std::shared_ptr<LiveValue> live);

    const std::string& Name() const { return name_; }
    Variant Value() const;
    void SetValue(const Variant& value);

private:
    std::string name_;
    Variant stored_;
    std::shared_ptr<LiveValue> live_;  // null: stored_
};

class Properties {
public:
    // Raises Error 3265 when no property has that name (case-insensitive, as
    // the provider compares property names).
    Property& Item(const std::string& name);
    const Property& Item(const std::string& name) const;
    std::size_t Count() const { return count_; }
    Property& Item(std::size_t index);
    void Add(Property property);
    // Add, the property made in its place: no temporary to move and destroy
    // (a catalog makes two for each column it is asked about).
    template <typename... Args>
    void Emplace(Args&&... args) {
        if (count_ < kInPlace)
            first_[count_].emplace(std::forward<Args>(args)...);
        else
            rest_.emplace_back(std::forward<Args>(args)...);
        ++count_;
    }
    void Reserve(std::size_t count) {
        if (count > kInPlace) rest_.reserve(count - kInPlace);
    }

private:
    const Property* Find(const std::string& name) const;
    const Property& At(std::size_t index) const { return index < kInPlace ? *first_[index] : rest_[index - kInPlace]; }
    // The first ones in place: a column has two, and a catalog of thousands
    // of tables would otherwise allocate for every column it looks at.
    static constexpr std::size_t kInPlace = 2;
    std::optional<Property> first_[kInPlace];
    std::vector<Property> rest_;
    std::size_t count_ = 0;
};

}  // namespace pelmora
