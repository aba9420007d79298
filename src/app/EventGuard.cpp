/*
 * Runs a handler and turns each error type it catches into one number and description, which
 * EndWithError shows as a warning before ending the program with status 1.
 */
#include "app/EventGuard.h"

#include <exception>
#include <new>

#include "core/Error.h"
#include "report/ErrorReport.h"

namespace pelmora {

namespace {

void EndWithError(MessageBoxes& messages, ProgramEnd& end, const Error& error) {
    messages.ShowMessage(UnhandledErrorMessage(error.Number(), error.Description()), MessageStyle::Warning);
    end.EndProgram(kUnhandledErrorExitStatus);
}

}  // namespace

void RunGuarded(MessageBoxes& messages, ProgramEnd& end, const std::function<void()>& handler) {
    // Only errors: anything a ProgramEnd throws to stop a test passes through.
    try {
        handler();
    } catch (const Error& error) {
        EndWithError(messages, end, error);
    } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, or running out of memory would be
        // reported as internal error 51.
        EndWithError(messages, end, OutOfMemoryError());
    } catch (const std::exception& error) {
        EndWithError(messages, end, Error(51, std::string("Internal error: ") + error.what()));
    }
}

}  // namespace pelmora
