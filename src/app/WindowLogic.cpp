/*
 * Holds the decisions a window needs at load: the output is cleared, then an empty list brings a
 * message and ends the program with status 0.
 */
#include "app/WindowLogic.h"

#include <algorithm>

#include "report/ShowOutput.h"

namespace pelmora {

namespace {

// Folds A to Z only, so the result doesn't depend on the locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void StartupCheck(int listedCount, OutputPanel& output, MessageBoxes& messages, ProgramEnd& end) {
    ClearOutput(output);
    if (listedCount == 0) {
        // "databbases" is the text users know; keep it.
        messages.ShowMessage("There are no databbases in this folder, please save the file to another location.",
                             MessageStyle::Plain, "Info");
        end.EndProgram(0);
    }
}

bool MatchesDatabasePattern(std::string_view name) {
    constexpr std::string_view kExtension = ".mdb";
    // A bare ".mdb" has nothing before the extension and is refused.
    if (name.size() <= kExtension.size()) return false;
    name.remove_prefix(name.size() - kExtension.size());
    return std::equal(kExtension.begin(), kExtension.end(), name.begin(),
                      [](char e, char c) { return e == AsciiLower(c); });
}

}  // namespace pelmora
