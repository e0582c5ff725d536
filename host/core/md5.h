// MD5 message digest (RFC 1321), for checksums of sample data; not for security. The digest
// is OpenSSL's (libcrypto): through its EVP interface, and for one buffer in one call through
// its MD5 routines, which need no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
  public:
    MD5();
    ~MD5();
    MD5(const MD5& other);
    MD5& operator=(const MD5& other);

    void Update(const void* data, size_t size);
    // The digest of everything given so far; the object then starts over.
    std::array<uint8_t, 16> Final();
    // The digest as 32 lower-case hex digits.
    std::string FinalHex();

    // The digest of one buffer as hex, with libcrypto's MD5 routines on a context of its own
    // (no allocation per call).
    static std::string Hex(const void* data, size_t size);
    // The same into out[0..31] (no terminator).
    static void HexInto(const void* data, size_t size, char out[32]);

  private:
    void* context_;  // EVP_MD_CTX
};
