// MD5 message digest (RFC 1321), for checksums of sample data; not for security.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
  public:
    MD5();
    void Update(const void* data, size_t size);
    // The digest of everything given so far; the object then starts over.
    std::array<uint8_t, 16> Final();
    // The digest as 32 lower-case hex digits.
    std::string FinalHex();

    static std::string Hex(const void* data, size_t size);

  private:
    void Block(const uint8_t* block);
    uint32_t state_[4];
    uint64_t length_;  // bytes given
    uint8_t buffer_[64];
    size_t buffered_;
};
