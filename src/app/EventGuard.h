// What stands between an event handler and the event loop: an error that
// reaches it is shown in the platform's own message and ends the program.
#pragma once

#include <functional>

#include "report/Frontend.h"

namespace pelmora {

inline constexpr int kUnhandledErrorExitStatus = 1;

// Runs handler; on an error shows UnhandledErrorMessage (warning style, the
// application title) and ends with kUnhandledErrorExitStatus.
void RunGuarded(MessageBoxes& messages, ProgramEnd& end, const std::function<void()>& handler);

}  // namespace pelmora
