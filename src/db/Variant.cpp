#include "db/Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Error.h"

namespace pelmora {

namespace {

[[noreturn]] void Overflow() { throw Error(errc::Overflow, "Overflow"); }
[[noreturn]] void Mismatch() { throw Error(errc::TypeMismatch, "Type mismatch"); }

// A number written as text, blanks around it allowed; anything else is a mismatch.
double ParseNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0') Mismatch();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t') ++end;
    // Text such as 12abc stops the parse early and is refused, as are inf and nan, which strtod
    // itself accepts.
    if (end == begin || *end != '\0' || !std::isfinite(value)) Mismatch();
    if (errno == ERANGE && std::fabs(value) > 1.0) Overflow();
    return value;
}

// Integer conversions round half to even, as Basic's CInt and CLng do.
std::int64_t RoundToInteger(double value, double low, double high) {
    // NaN would slip past both comparisons below, and converting it to an integer is undefined.
    if (!std::isfinite(value)) Overflow();
    // Rounding comes before the range test: for a 16-bit target 32767.4 becomes 32767 and fits,
    // while 32767.5 goes to the even 32768 and overflows.
    const double rounded = std::nearbyint(value);
    if (rounded < low || rounded > high) Overflow();
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

double Variant::ToDouble() const {
    switch (GetKind()) {
    case Kind::Null: Mismatch();
    case Kind::Int16: return std::get<1>(value_);
    case Kind::Int32: return std::get<2>(value_);
    case Kind::Double: return std::get<3>(value_);
    // True is -1, as in Basic, so ToInt32 and ToInt16 give -1 for it too.
    case Kind::Boolean: return std::get<4>(value_) ? -1.0 : 0.0;
    case Kind::Text: return ParseNumber(std::get<5>(value_));
    }
    Mismatch();
}

std::int32_t Variant::ToInt32() const {
    switch (GetKind()) {
    case Kind::Int16: return std::get<1>(value_);
    case Kind::Int32: return std::get<2>(value_);
    default: return static_cast<std::int32_t>(RoundToInteger(ToDouble(), -2147483648.0, 2147483647.0));
    }
}

std::int16_t Variant::ToInt16() const {
    switch (GetKind()) {
    case Kind::Int16: return std::get<1>(value_);
    case Kind::Int32: {
        const std::int32_t v = std::get<2>(value_);
        if (v < INT16_MIN || v > INT16_MAX) Overflow();
        return static_cast<std::int16_t>(v);
    }
    default: return static_cast<std::int16_t>(RoundToInteger(ToDouble(), -32768.0, 32767.0));
    }
}

bool Variant::ToBoolean() const {
    switch (GetKind()) {
    case Kind::Null: return false;
    case Kind::Boolean: return std::get<4>(value_);
    case Kind::Text: {
        const std::string& text = std::get<5>(value_);
        std::string lower;
        for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        // The words must match without surrounding blanks; other text must be a number, so " 0 "
        // is false and "yes" is a mismatch.
        if (lower == "true") return true;
        if (lower == "false") return false;
        return ParseNumber(text) != 0.0;
    }
    default: return ToDouble() != 0.0;
    }
}

std::string Variant::ToText() const {
    switch (GetKind()) {
    case Kind::Null: return {};
    case Kind::Int16: return std::to_string(std::get<1>(value_));
    case Kind::Int32: return std::to_string(std::get<2>(value_));
    case Kind::Double: {
        char buffer[32];
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives 0.3; a double that
        // needs more digits does not survive the round trip.
        std::snprintf(buffer, sizeof buffer, "%.15g", std::get<3>(value_));
        return buffer;
    }
    case Kind::Boolean: return std::get<4>(value_) ? "True" : "False";
    case Kind::Text: return std::get<5>(value_);
    }
    return {};
}

}  // namespace pelmora
