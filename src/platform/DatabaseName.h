// Which file names are databases': the rule the window's list and the
// command line's folder search share, for a system's narrow or wide names.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelmora::platform {

// *.mdb or *.accdb (Jet and ACE; the engine tells them apart by the
// header), the case of the extension ignored; never a name that is all
// extension (".mdb"). Lock files (.ldb, .laccdb) never match.
template <typename Char>
bool IsDatabaseName(std::basic_string_view<Char> name) {
    const auto dot = name.rfind(Char('.'));
    if (dot == name.npos || dot == 0) return false;
    const std::basic_string_view<Char> extension = name.substr(dot + 1);
    const auto is = [&](std::string_view want) {
        if (extension.size() != want.size()) return false;
        for (std::size_t n = 0; n < want.size(); ++n) {
            const Char c = extension[n];
            if ((c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c) != Char(want[n])) return false;
        }
        return true;
    };
    return is("mdb") || is("accdb");
}

}  // namespace pelmora::platform
