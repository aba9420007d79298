#include "report/ShowOutput.h"

namespace pelmora {

void ShowOutput(OutputPanel& panel, const std::string& message) {
    const std::string current = panel.Text();
    // The panel's text is its only state: an empty first line leaves it empty,
    // so the next line again stands alone.
    panel.SetText(current.empty() ? message : current + "\r\n" + message);
}

void ClearOutput(OutputPanel& panel) { panel.SetText(std::string()); }

}  // namespace pelmora
