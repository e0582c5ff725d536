#include "host/core/md5.h"

#include <openssl/evp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <new>

#include "host/core/system_library.h"

namespace md5_detail {
// md5_oneshot.cpp: the digest of one buffer, without an EVP context.
void DigestOf(const void* data, size_t size, uint8_t digest[16]);
}  // namespace md5_detail

namespace {

// libcrypto, loaded on the first digest.
#define VY_EVP_FUNCTIONS(X)                                                                    \
    X(EVP_MD_fetch)                                                                            \
    X(EVP_md5) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_MD_CTX_copy_ex) X(EVP_DigestInit_ex) \
        X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)
struct Crypto {
    VY_EVP_FUNCTIONS(VY_LIBRARY_MEMBER)
};

#define VY_MD5_TEXT(x) #x
#define VY_MD5_SONAME(major) "libcrypto.so." VY_MD5_TEXT(major)

const Crypto& Lib() {
    return VYRequiredLibrary<Crypto>(VY_MD5_SONAME(OPENSSL_SHLIB_VERSION), [](Crypto& t) {
        return std::vector<VYLibraryFunction>{VY_EVP_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// The MD5 implementation, fetched once for the process (a fetch per initialisation costs more
// than hashing a small sample).
const EVP_MD* Algorithm() {
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = Lib().EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? fetched : Lib().EVP_md5();
    }();
    return md;
}

EVP_MD_CTX* NewContext() {
    EVP_MD_CTX* ctx = Lib().EVP_MD_CTX_new();
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

// libcrypto fails an MD5 step only without memory or without the algorithm, and a digest
// that silently came out wrong would be worse than stopping.
void Check(int ok) {
    if (ok != 1) std::abort();
}

void Start(EVP_MD_CTX* ctx) {
    Check(Lib().EVP_DigestInit_ex(ctx, Algorithm(), nullptr));
}

void ToHex(const std::array<uint8_t, 16>& digest, char* out) {
#if defined(__SSE2__)
    // All 32 digits at once: each byte's high and low nibbles side by side, then '0' added to
    // each, and 'a' - '0' - 10 more to those above 9. A listing hashes millions of samples of a
    // few bytes, where the digits cost a third of the hash.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digest.data()));
    const __m128i low = _mm_set1_epi8(0x0f);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
    const __m128i nibbles[2] = {_mm_unpacklo_epi8(high, _mm_and_si128(bytes, low)),
                                _mm_unpackhi_epi8(high, _mm_and_si128(bytes, low))};
    for (int half = 0; half < 2; ++half) {
        const __m128i n = nibbles[half];
        const __m128i letters =
            _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half),
                         _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters));
    }
#else
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
#endif
}

std::array<uint8_t, 16> Finish(EVP_MD_CTX* ctx) {
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    Check(Lib().EVP_DigestFinal_ex(ctx, digest.data(), &length));
    if (length != digest.size()) std::abort();
    Start(ctx);
    return digest;
}

}  // namespace

MD5::MD5() : context_(NewContext()) {
    Start(static_cast<EVP_MD_CTX*>(context_));
}

MD5::~MD5() {
    Lib().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

MD5::MD5(const MD5& other) : context_(NewContext()) {
    Check(Lib().EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(context_),
                                   static_cast<EVP_MD_CTX*>(other.context_)));
}

MD5& MD5::operator=(const MD5& other) {
    if (this != &other)
        Check(Lib().EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(context_),
                                       static_cast<EVP_MD_CTX*>(other.context_)));
    return *this;
}

void MD5::Update(const void* data, size_t size) {
    if (size) Check(Lib().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size));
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
