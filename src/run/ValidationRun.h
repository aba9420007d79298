// One press of Check: log, open, validate the seeds, close, tell the user.
#pragma once

#include <string>

#include "db/Variant.h"
#include "run/DatabaseConnection.h"
#include "seeds/ValidateSeeds.h"
#include "report/Frontend.h"

namespace pelmora {

// The seed pass as the window's Check runs it: each line to the run log and
// then the panel; an error is shown in the error report and ends the
// program, without closing the database. Returns the repaired count.
Variant ValidateSeeds(PassDatabase& database, Frontend& frontend, const SeedPassOptions& options = {});

// selectedFileName is the bare name selected in the file list, or empty.
// Errors that no step handles pass to the caller.
void RunValidation(const std::string& selectedFileName, DatabaseMembers& members, Frontend& frontend);

}  // namespace pelmora
