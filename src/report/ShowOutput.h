// The output panel as the passes use it: one line appended at a time.
#pragma once

#include <string>

#include "report/Frontend.h"

namespace pelmora {

// Appends message as the panel's last line; lines are joined by CR LF.
void ShowOutput(OutputPanel& panel, const std::string& message);

// The panel shows no lines afterwards.
void ClearOutput(OutputPanel& panel);

}  // namespace pelmora
