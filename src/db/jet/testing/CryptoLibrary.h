// For tests only: the OpenSSL library that Crypto.h loads on first use, made
// to fail to load. Nothing in the programs calls this, so no file, setting
// or environment reaches it. POSIX builds only.
#pragma once

#include <memory>
#include <string>

namespace pelmora::jet::crypto::testing {

// While one lives, Hasher and AesCipher take their functions from a fresh
// load of `soname` (the real soname when null) in which `absentFunction`,
// when given, is looked up under a name no library exports, and
// `failingFunction` ("EVP_CipherUpdate" or "EVP_DigestFinal_ex"), when
// given, is a stand-in that fails every call. Not for use from several
// threads; instances nest.
class ScopedLoad {
public:
    explicit ScopedLoad(const char* soname, const char* absentFunction = nullptr,
                        const char* failingFunction = nullptr);
    ~ScopedLoad();
    ScopedLoad(const ScopedLoad&) = delete;
    ScopedLoad& operator=(const ScopedLoad&) = delete;

    // Why the load failed; empty when it did not.
    const std::string& Failure() const;

    struct Attempt;

private:
    std::unique_ptr<Attempt> attempt_;
    const void* previous_ = nullptr;
};

// The soname loaded, "libcrypto.so.<major version of the headers>".
const char* LibraryName();

}  // namespace pelmora::jet::crypto::testing
