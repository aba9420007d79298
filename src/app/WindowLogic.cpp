#include "app/WindowLogic.h"

#include <algorithm>

#include "report/ShowOutput.h"

namespace pelmora {

namespace {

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
    // Jet databases, and ACE ones (Access 2007 and later); the engine reads
    // the format from the header either way.
    constexpr std::string_view kExtensions[] = {".mdb", ".accdb"};
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [name](std::string_view extension) {
        if (name.size() <= extension.size()) return false;
        const std::string_view tail = name.substr(name.size() - extension.size());
        return std::equal(extension.begin(), extension.end(), tail.begin(),
                          [](char e, char c) { return e == AsciiLower(c); });
    });
}

}  // namespace pelmora
