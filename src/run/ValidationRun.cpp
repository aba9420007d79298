#include "run/ValidationRun.h"

#include "run/LinkedDatabases.h"
#include "run/Settings.h"
#include "report/RunLog.h"
#include "seeds/ValidateSeeds.h"

namespace pelmora {

void RunValidation(const std::string& selectedFileName, DatabaseMembers& members, Frontend& frontend) {
    // Cleared first, so a press without a selection also clears the last run.
    frontend.output.SetText("");
    const std::string fileName = selectedFileName;
    if (fileName.empty()) {
        frontend.messages.ShowMessage("Please select a file from the box", MessageStyle::Plain);
        return;
    }
    WriteLog("Verifying database " + fileName);
    OpenDatabase(members, fileName, ReadDatabasePassword(), frontend);
    // Runs even after a failed open: the pass then reports the unopened catalog.
    ValidateSeeds(members, frontend);
    ShowLinkedTables(members, frontend);
    CloseDatabase(members);
    frontend.messages.ShowMessage("Operation Complete.", MessageStyle::Plain, "Info");
}

}  // namespace pelmora
