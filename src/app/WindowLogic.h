// What the window does that does not depend on the toolkit drawing it: the
// load handler's check and the file list's name pattern. The Qt window and
// the Win32 window both use these.
#pragma once

#include <string_view>

#include "report/Frontend.h"

namespace pelmora {

// The load handler: empties the output area; with no database listed, says
// so ("Info") and ends the program. Errors pass to the caller.
void StartupCheck(int listedCount, OutputPanel& output, MessageBoxes& messages, ProgramEnd& end);

// Whether a bare file name matches "*.mdb" or "*.accdb", letter case aside.
bool MatchesDatabasePattern(std::string_view name);

}  // namespace pelmora
