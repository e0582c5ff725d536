/*
 * Computes SHA-1 digests through libcrypto functions reached by a table that Lib() supplies. An
 * object owns one EVP context, initialised at construction and again after each digest, so updates
 * can follow at once. A failed context allocation throws, while a failed hashing step ends the
 * process.
 */
#include "host/core/sha1.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <new>

#include "host/core/system_library.h"

namespace {

// libcrypto, loaded on the first digest.
#define VY_SHA1_EVP_FUNCTIONS(X)                                                                            \
    X(EVP_MD_fetch)                                                                                         \
    X(EVP_sha1) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)
struct Crypto {
    VY_SHA1_EVP_FUNCTIONS(VY_LIBRARY_MEMBER)
};

// The second macro level lets OPENSSL_SHLIB_VERSION expand before # makes it text: a value of 3
// gives "libcrypto.so.3".
#define VY_SHA1_TEXT(x) #x
#define VY_SHA1_SONAME(major) "libcrypto.so." VY_SHA1_TEXT(major)

const Crypto& Lib() {
    return VYRequiredLibrary<Crypto>(VY_SHA1_SONAME(OPENSSL_SHLIB_VERSION), [](Crypto& t) {
        return std::vector<VYLibraryFunction>{VY_SHA1_EVP_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

const EVP_MD* Algorithm() {
    // Resolved once per process, since a static's initialiser runs a single time even with several
    // threads; EVP_sha1 stands in when the fetch yields null.
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = Lib().EVP_MD_fetch(nullptr, "SHA1", nullptr);
        return fetched ? fetched : Lib().EVP_sha1();
    }();
    return md;
}

// libcrypto fails a step only without memory or without the algorithm; a digest that came out
// wrong silently would be worse than stopping.
void Check(int ok) {
    if (ok != 1) std::abort();
}

}  // namespace

SHA1::SHA1() : context_(Lib().EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    Check(Lib().EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), Algorithm(), nullptr));
}

SHA1::~SHA1() { Lib().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void SHA1::Update(const void* data, size_t size) {
    // An empty piece leaves the digest unchanged, so data may be null when size is 0.
    if (size) Check(Lib().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size));
}

std::array<uint8_t, 20> SHA1::Final() {
    std::array<uint8_t, 20> digest{};
    unsigned int length = 0;
    auto* ctx = static_cast<EVP_MD_CTX*>(context_);
    Check(Lib().EVP_DigestFinal_ex(ctx, digest.data(), &length));
    if (length != digest.size()) std::abort();
    Check(Lib().EVP_DigestInit_ex(ctx, Algorithm(), nullptr));
    return digest;
}

std::string SHA1HexOf(const std::array<uint8_t, 20>& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(40, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        // High nibble first: 0xA7 in byte 0 gives 'a' then '7'.
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return out;
}

std::string SHA1::Hex(const void* data, size_t size) {
    SHA1 s;
    s.Update(data, size);
    return SHA1HexOf(s.Final());
}
