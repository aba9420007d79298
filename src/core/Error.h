// The one error type of the program: a 32-bit number and a description, carried
// unchanged from where a failure arises to where it is shown.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace pelmora {

class Error : public std::runtime_error {
public:
    Error(std::int32_t number, std::string description, std::string detail = {})
        : std::runtime_error(description),
          number_(number),
          description_(std::move(description)),
          detail_(std::move(detail)) {}

    std::int32_t Number() const noexcept { return number_; }
    // The text a user is shown, as the number's owner words it.
    const std::string& Description() const noexcept { return description_; }
    // What exactly failed, where the description alone does not say (the
    // page and the check of a damaged file); empty otherwise.
    const std::string& Detail() const noexcept { return detail_; }

private:
    std::int32_t number_;
    std::string description_;
    std::string detail_;
};

// The error of a write whose bytes were handed to the file but whose success
// could not be confirmed (the write, the sync or the read-back failed): the
// file may hold the new value or the old one. Number, description and
// detail are those of the failure itself.
class UnconfirmedWrite : public Error {
public:
    explicit UnconfirmedWrite(const Error& cause) : Error(cause.Number(), cause.Description(), cause.Detail()) {}
};

// Numbers used across the program. The engine's own numbers follow the Jet
// engine's numbering so that users can look them up.
namespace errc {
inline constexpr std::int32_t Overflow = 6;               // arithmetic or conversion overflow
inline constexpr std::int32_t OutOfMemory = 7;            // memory, or a resource the system lends, ran out
inline constexpr std::int32_t TypeMismatch = 13;          // a value of the wrong type
inline constexpr std::int32_t UserInterrupt = 18;         // the user stopped the run (a signal, Ctrl-C)
inline constexpr std::int32_t FileNotFound = 3024;        // "Data Source" names no file
inline constexpr std::int32_t ReadOnly = 3027;            // write to a file opened or stored read-only
inline constexpr std::int32_t NotValidPassword = 3031;    // configured password does not match
inline constexpr std::int32_t UnsupportedEncryption = 3161; // encrypted in a way the engine does not read
inline constexpr std::int32_t CannotOpenFile = 3051;      // the file exists but cannot be opened
inline constexpr std::int32_t NoSuchTable = 3078;         // query names a table that does not exist
inline constexpr std::int32_t ItemNotFound = 3265;        // a collection, query or lookup names an unknown item
inline constexpr std::int32_t QuerySyntax = 3075;         // query text is not the one accepted form
inline constexpr std::int32_t UnrecognizedFormat = 3343;  // not a Jet database, or damaged
inline constexpr std::int32_t ProviderNotFound = 3706;    // provider other than the Jet provider
inline constexpr std::int32_t ObjectClosed = 3704;        // operation on a closed or unbound object
inline constexpr std::int32_t ObjectOpen = 3705;          // Open on an object that is already open
inline constexpr std::int32_t IoError = 3043;             // a disk or network read/write failed
inline constexpr std::int32_t WriteNotVerified = 3044;    // read-back after a write did not match
inline constexpr std::int32_t FileInUse = 3045;           // another program has the database open
inline constexpr std::int32_t WriteConflict = 3197;       // the stored value changed since it was read
// The cryptographic library failed a hash or a cipher call. Jet has no
// number for it, so it is the program's own: vbObjectError + 513, the first
// that the platform leaves to applications, clear of Jet's and the
// runtime's numbers.
inline constexpr std::int32_t CryptoFailure = -2147220991;
}  // namespace errc

// Error 7, "Out of memory"; the detail says what the system answered, if
// a system call failed.
inline Error OutOfMemoryError(std::string detail = {}) {
    return Error(errc::OutOfMemory, "Out of memory", std::move(detail));
}

// A file that is not a Jet database or contradicts itself (Error 3343). The
// description is Jet's own; the page and the failed check go to Detail().
class FormatError : public Error {
public:
    static constexpr std::uint32_t kNoPage = 0xFFFFFFFF;  // a check on the file as a whole

    FormatError(const std::string& file, std::uint32_t page, std::string check)
        : Error(errc::UnrecognizedFormat, "Unrecognized database format '" + file + "'.",
                page == kNoPage ? check : "page " + std::to_string(page) + ": " + check),
          page_(page),
          check_(std::move(check)) {}

    std::uint32_t Page() const noexcept { return page_; }
    const std::string& Check() const noexcept { return check_; }

private:
    std::uint32_t page_;
    std::string check_;
};

}  // namespace pelmora
