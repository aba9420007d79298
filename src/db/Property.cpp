/*
 * Implements named values that are either held in memory or fetched through a LiveValue on each
 * access, and the list that finds them by name. A non-null live_ decides the route in both Value
 * and SetValue; stored_ then plays no part. Getter and setter pairs are wrapped in FunctionValue,
 * so both live forms share one path.
 */
#include "db/Property.h"

#include "core/Error.h"

namespace pelmora {

namespace {

constexpr std::int32_t kNotSupported = 3251;

[[noreturn]] void NotFound() {
    throw Error(errc::ItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

// Folds only A to Z, so "SEED" matches "Seed", while bytes outside ASCII must be identical.
bool SameAsciiName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // callers mostly spell names as they are stored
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

void LiveValue::Set(const Variant&) { throw Error(kNotSupported, "Operation is not supported for this type of object."); }

namespace {

class FunctionValue final : public LiveValue {
public:
    FunctionValue(Property::Getter getter, Property::Setter setter)
        : getter_(std::move(getter)), setter_(std::move(setter)) {}
    Variant Get() override { return getter_(); }
    void Set(const Variant& value) override {
        // The base version throws, so an empty setter_ is never called.
        if (!setter_) LiveValue::Set(value);
        setter_(value);
    }

private:
    Property::Getter getter_;
    Property::Setter setter_;
};

}  // namespace

Property::Property(std::string name, Getter getter, Setter setter) : name_(std::move(name)) {
    // Without a getter, live_ stays null and the setter is dropped: the property acts as a stored
    // one that starts null.
    if (getter) live_ = std::make_shared<FunctionValue>(std::move(getter), std::move(setter));
}

Property::Property(std::string name, std::shared_ptr<LiveValue> live) : name_(std::move(name)), live_(std::move(live)) {}

Variant Property::Value() const { return live_ ? live_->Get() : stored_; }

void Property::SetValue(const Variant& value) {
    if (!live_) {
        stored_ = value;
        return;
    }
    live_->Set(value);
}

const Property* Properties::Find(const std::string& name) const {
    // Add does not reject duplicates; the earliest one added wins.
    for (std::size_t n = 0; n < count_; ++n)
        if (SameAsciiName(At(n).Name(), name)) return &At(n);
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
    if (index >= count_) NotFound();
    return const_cast<Property&>(At(index));
}

void Properties::Add(Property property) {
    // The third property, added when count_ is 2, becomes rest_[0]. Growth of rest_ may move its
    // elements, so references to those can dangle after an Add; the first two stay put.
    if (count_ < kInPlace)
        first_[count_].emplace(std::move(property));
    else
        rest_.push_back(std::move(property));
    ++count_;
}

}  // namespace pelmora
