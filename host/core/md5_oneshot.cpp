// The digest of one buffer in one call: libcrypto's MD5 routines on a context kept on the
// stack. (EVP allocates, clears and frees its context at each initialisation, which costs
// more than hashing a small sample; this file does not include md5.h, whose class would be
// hidden by libcrypto's function of the same name.)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstddef>
#include <cstdint>

namespace md5_detail {

void DigestOf(const void* data, size_t size, uint8_t digest[16]) {
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, data, size);
    MD5_Final(digest, &context);
}

}  // namespace md5_detail
