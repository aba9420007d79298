/*
 * Runs an event handler and turns what it throws into a number and a text, which are shown before
 * the program is ended with a failure status. Exceptions not derived from the types caught here go
 * on to the caller.
 */
#include "app/EventGuard.h"

#include <exception>
#include <new>

#include "core/Error.h"
#include "report/ErrorReport.h"

namespace pelmora {

namespace {

void EndWithError(MessageBoxes& messages, ProgramEnd& end, std::int32_t number,
                  const std::string& description) {
    messages.ShowMessage(UnhandledErrorMessage(number, description), MessageStyle::Warning);
    end.EndProgram(kUnhandledErrorExitStatus);
}

}  // namespace

void RunGuarded(MessageBoxes& messages, ProgramEnd& end, const std::function<void()>& handler) {
    // Only errors: anything a ProgramEnd throws to stop a test passes through.
    try {
        handler();
    } catch (const Error& error) {
        EndWithError(messages, end, error.Number(), error.Description());
    } catch (const std::bad_alloc&) {
        // Must stand before std::exception, its base class, or lack of memory would be reported as
        // 51.
        EndWithError(messages, end, 7, "Out of memory");
    } catch (const std::exception& error) {
        EndWithError(messages, end, 51, std::string("Internal error: ") + error.what());
    }
}

}  // namespace pelmora
