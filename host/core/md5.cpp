#include "host/core/md5.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <new>

namespace md5_detail {
// md5_oneshot.cpp: the digest of one buffer, without an EVP context.
void DigestOf(const void* data, size_t size, uint8_t digest[16]);
}  // namespace md5_detail

namespace {

// The MD5 implementation, fetched once for the process (a fetch per initialisation costs more
// than hashing a small sample).
const EVP_MD* Algorithm() {
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? fetched : EVP_md5();
    }();
    return md;
}

EVP_MD_CTX* NewContext() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

// libcrypto fails an MD5 step only without memory or without the algorithm, and a digest
// that silently came out wrong would be worse than stopping.
void Check(int ok) {
    if (ok != 1) std::abort();
}

void Start(EVP_MD_CTX* ctx) {
    Check(EVP_DigestInit_ex(ctx, Algorithm(), nullptr));
}

void ToHex(const std::array<uint8_t, 16>& digest, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
}

std::array<uint8_t, 16> Finish(EVP_MD_CTX* ctx) {
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    Check(EVP_DigestFinal_ex(ctx, digest.data(), &length));
    if (length != digest.size()) std::abort();
    Start(ctx);
    return digest;
}

}  // namespace

MD5::MD5() : context_(NewContext()) {
    Start(static_cast<EVP_MD_CTX*>(context_));
}

MD5::~MD5() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

MD5::MD5(const MD5& other) : context_(NewContext()) {
    Check(EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(context_), static_cast<EVP_MD_CTX*>(other.context_)));
}

MD5& MD5::operator=(const MD5& other) {
    if (this != &other)
        Check(
            EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(context_), static_cast<EVP_MD_CTX*>(other.context_)));
    return *this;
}

void MD5::Update(const void* data, size_t size) {
    if (size) Check(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size));
}

std::array<uint8_t, 16> MD5::Final() {
    return Finish(static_cast<EVP_MD_CTX*>(context_));
}

std::string MD5::FinalHex() {
    std::string out(32, '0');
    ToHex(Final(), out.data());
    return out;
}

void MD5::HexInto(const void* data, size_t size, char out[32]) {
    std::array<uint8_t, 16> digest{};
    md5_detail::DigestOf(data, size, digest.data());
    ToHex(digest, out);
}

std::string MD5::Hex(const void* data, size_t size) {
    std::string out(32, '0');
    HexInto(data, size, out.data());
    return out;
}
