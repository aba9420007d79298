// One press of Check: log, open, validate the seeds, close, tell the user.
#pragma once

#include <string>

#include "run/DatabaseConnection.h"
#include "report/Frontend.h"

namespace pelmora {

// selectedFileName is the bare name selected in the file list, or empty.
// Errors that no step handles pass to the caller.
void RunValidation(const std::string& selectedFileName, DatabaseMembers& members, Frontend& frontend);

}  // namespace pelmora
