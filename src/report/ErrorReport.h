// The two texts in which an error is shown to the user.
#pragma once

#include <cstdint>
#include <string>

namespace pelmora {

// What the guarded procedures show (warning style, title "Error"): three
// lines joined by CR LF, the description appended as it is.
std::string ErrorReport(std::int32_t number, const std::string& description);

// What the platform shows for an error that reaches an event handler.
std::string UnhandledErrorMessage(std::int32_t number, const std::string& description);

}  // namespace pelmora
