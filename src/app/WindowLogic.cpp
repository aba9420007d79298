#include "app/WindowLogic.h"

#include "report/ShowOutput.h"

namespace pelmora {

void StartupCheck(int listedCount, OutputPanel& output, MessageBoxes& messages, ProgramEnd& end) {
    ClearOutput(output);
    if (listedCount == 0) {
        // "databbases" is the text users know; keep it.
        messages.ShowMessage("There are no databbases in this folder, please save the file to another location.",
                             MessageStyle::Plain, "Info");
        end.EndProgram(0);
    }
}

}  // namespace pelmora
