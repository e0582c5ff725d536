// Byte builders for the parameter-description tests: big-endian words, length-prefixed strings and
// atom data read back, so a test writes a description's atoms as the bytes they hold.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/core/types.h"

using Bytes = std::vector<uint8_t>;

inline Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A four-character code from its text.
inline OSType FC(const char* s) {
    return OSType(uint8_t(s[0])) << 24 | OSType(uint8_t(s[1])) << 16 | OSType(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// A length-prefixed string's bytes, and a length-prefixed string's text.
inline Bytes P(const std::string& s) {
    Bytes b{uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
inline std::string Str(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// An atom's data, empty for a missing or empty atom.
inline Bytes AtomBytes(VYAtomContainer c, VYAtom a) {
    int32_t size = 0;
    Ptr p = nullptr;
    if (!a || VYGetAtomDataPtr(c, a, &size, &p) != kErrNone || size <= 0) return {};
    return Bytes(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size);
}
