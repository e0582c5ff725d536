// Four-char codes: written as 'stbl'-style literals at compile time, printed for people.
#pragma once

#include <string>

#include "host/core/types.h"

// FourCC("stbl") == 0x7374626C; the argument must be exactly four characters.
consteval OSType FourCC(const char (&s)[5]) {
    return (static_cast<OSType>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(s[3]));
}

namespace vistrel_literals {
// "stbl"_4cc, for places where a literal reads better than a call.
consteval OSType operator""_4cc(const char* s, size_t n) {
    if (n != 4) throw "four-char code needs exactly four characters";
    return (static_cast<OSType>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(s[3]));
}
}  // namespace vistrel_literals

// The four characters, with bytes outside printable ASCII shown as \xNN.
std::string FourCCString(OSType code);
