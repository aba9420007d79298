#include "run/ValidationRun.h"

#include <cstdlib>

#include "core/Error.h"
#include "report/ErrorReport.h"
#include "report/ResultSinks.h"
#include "report/RunLog.h"
#include "run/LinkedDatabases.h"
#include "run/Settings.h"

namespace pelmora {

Variant ValidateSeeds(PassDatabase& database, Frontend& frontend, const SeedPassOptions& options) {
    try {
        RunLogSink log;
        PanelSink panel(frontend.output);
        SinkChain results{SinkFailure::StopsTheChain, {&log, &panel}};
        return Variant::FromInt32(CheckSeeds(database, results, options));
    } catch (const Error& error) {
        frontend.messages.ShowMessage(ErrorReport(error.Number(), error.Description()), MessageStyle::Warning,
                                      "Error");
        frontend.end.EndProgram(1);
    }
    std::abort();  // not reached: EndProgram does not return
}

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
