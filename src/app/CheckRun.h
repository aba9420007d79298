// What Check runs, for either window: RunValidation in the program,
// anything in a test.
#pragma once

#include <functional>
#include <string>

#include "run/DatabaseConnection.h"
#include "report/Frontend.h"

namespace pelmora {

using CheckRun = std::function<void(const std::string& selectedFileName, DatabaseMembers& members,
                                    Frontend& frontend)>;

}  // namespace pelmora
