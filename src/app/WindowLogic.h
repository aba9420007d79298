// What the window does that does not depend on the toolkit drawing it: the
// load handler's check. The Qt window and the Win32 window both use it.
#pragma once

#include "report/Frontend.h"

namespace pelmora {

// The load handler: empties the output area; with no database listed, says
// so ("Info") and ends the program. Errors pass to the caller.
void StartupCheck(int listedCount, OutputPanel& output, MessageBoxes& messages, ProgramEnd& end);

}  // namespace pelmora
