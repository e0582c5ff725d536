// SHA-1 message digest (FIPS 180-1), for matching known samples by their contents; not for
// security. The digest is OpenSSL's (libcrypto), through its EVP interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class SHA1 {
  public:
    SHA1();
    ~SHA1();
    SHA1(const SHA1&) = delete;
    SHA1& operator=(const SHA1&) = delete;

    void Update(const void* data, size_t size);
    // The digest of everything given so far; the object then starts over.
    std::array<uint8_t, 20> Final();
    // The digest of one buffer as 40 lower-case hex digits.
    static std::string Hex(const void* data, size_t size);

  private:
    void* context_;  // EVP_MD_CTX
};

// 40 lower-case hex digits of a digest.
std::string SHA1HexOf(const std::array<uint8_t, 20>& digest);
