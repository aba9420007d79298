/*
 * Sets a file's mode to exactly owner read and write, dropping all other bits.
 */
#include "support/TestSupport.h"

namespace pelmora::test {

void MakePrivate(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

}  // namespace pelmora::test
