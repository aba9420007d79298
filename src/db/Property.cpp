#include "db/Property.h"

#include "core/Error.h"

namespace pelmora {

namespace {

constexpr std::int32_t kNotSupported = 3251;

[[noreturn]] void NotFound() {
    throw Error(errc::ItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

bool SameAsciiName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        char x = a[n], y = b[n];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

Property::Property(std::string name, Variant value) : name_(std::move(name)), stored_(std::move(value)) {}

Property::Property(std::string name, Getter getter, Setter setter)
    : name_(std::move(name)), getter_(std::move(getter)), setter_(std::move(setter)) {}

Variant Property::Value() const { return getter_ ? getter_() : stored_; }

void Property::SetValue(const Variant& value) {
    if (!getter_) {
        stored_ = value;
        return;
    }
    if (!setter_) throw Error(kNotSupported, "Operation is not supported for this type of object.");
    setter_(value);
}

const Property* Properties::Find(const std::string& name) const {
    for (const Property& property : items_)
        if (SameAsciiName(property.Name(), name)) return &property;
    return nullptr;
}

Property& Properties::Item(const std::string& name) {
    return const_cast<Property&>(static_cast<const Properties&>(*this).Item(name));
}

const Property& Properties::Item(const std::string& name) const {
    const Property* property = Find(name);
    if (property == nullptr) NotFound();
    return *property;
}

Property& Properties::Item(std::size_t index) {
    if (index >= items_.size()) NotFound();
    return items_[index];
}

void Properties::Add(Property property) { items_.push_back(std::move(property)); }

}  // namespace pelmora
