// The digest of one buffer in one call: libcrypto's MD5 routines on a context kept on the
// stack. (EVP allocates, clears and frees its context at each initialisation, which costs
// more than hashing a small sample; this file does not include md5.h, whose class would be
// hidden by libcrypto's function of the same name.)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstddef>
#include <cstdint>

#include "host/core/system_library.h"

namespace md5_detail {

namespace {

#define VY_MD5_TEXT(x) #x
#define VY_MD5_SONAME(major) "libcrypto.so." VY_MD5_TEXT(major)

// libcrypto's MD5 routines, loaded on the first digest.
#define VY_MD5_FUNCTIONS(X) X(MD5_Init) X(MD5_Update) X(MD5_Final)
struct Routines {
    VY_MD5_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const Routines& Lib() {
    return VYRequiredLibrary<Routines>(VY_MD5_SONAME(OPENSSL_SHLIB_VERSION), [](Routines& t) {
        return std::vector<VYLibraryFunction>{VY_MD5_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

}  // namespace

void DigestOf(const void* data, size_t size, uint8_t digest[16]) {
    const Routines& lib = Lib();
    MD5_CTX context;
    lib.MD5_Init(&context);
    lib.MD5_Update(&context, data, size);
    lib.MD5_Final(digest, &context);
}

}  // namespace md5_detail
