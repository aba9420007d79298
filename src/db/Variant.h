// A small variant: the value kinds that the data-access surface hands out.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace pelmora {

class Variant {
public:
    enum class Kind { Null, Int16, Int32, Double, Boolean, Text };

    Variant() = default;  // null
    static Variant Null() { return Variant(); }
    static Variant FromInt16(std::int16_t v) { return Variant(Storage(std::in_place_index<1>, v)); }
    static Variant FromInt32(std::int32_t v) { return Variant(Storage(std::in_place_index<2>, v)); }
    static Variant FromDouble(double v) { return Variant(Storage(std::in_place_index<3>, v)); }
    static Variant FromBoolean(bool v) { return Variant(Storage(std::in_place_index<4>, v)); }
    static Variant FromText(std::string v) { return Variant(Storage(std::in_place_index<5>, std::move(v))); }

    Kind GetKind() const { return static_cast<Kind>(value_.index()); }
    bool IsNull() const { return GetKind() == Kind::Null; }

    // Conversions raise Error: Overflow when the value does not fit,
    // TypeMismatch for null or a value that is not a number.
    std::int32_t ToInt32() const;
    std::int16_t ToInt16() const;
    double ToDouble() const;
    // Null counts as false; numbers are true when not zero.
    bool ToBoolean() const;
    // Numbers in plain signed decimal; null as the empty text.
    std::string ToText() const;

    bool operator==(const Variant& other) const { return value_ == other.value_; }

private:
    using Storage = std::variant<std::monostate, std::int16_t, std::int32_t, double, bool, std::string>;
    explicit Variant(Storage s) : value_(std::move(s)) {}
    Storage value_;
};

}  // namespace pelmora
