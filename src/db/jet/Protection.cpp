/*
 * Chooses the codec by the layout's page protection once the header's key is nonzero; only the
 * Office codec also takes the password.
 */
#include "db/jet/Protection.h"

#include "db/jet/OfficeCrypto.h"

namespace pelmora::jet {

std::unique_ptr<PageCodec> MakePageCodec(const Header& header, const std::string& password) {
    if (header.encodingKey == 0) return nullptr;
    switch (header.layout->protection) {
    case PageProtection::Rc4PageKey: return MakeJetRc4Codec(header.encodingKey);
    case PageProtection::OfficeCrypto:
        return MakeOfficeCodec(Bytes(header.encryptionInfo.data(), header.encryptionInfo.size()), header.encodingKey,
                               password);
    }
    // Reached only by a protection value that no case above names.
    Damaged(0, "header: unknown page protection");
}

}  // namespace pelmora::jet
