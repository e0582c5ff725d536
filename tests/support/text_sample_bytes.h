// Helpers of the text media tests: text samples and their atoms written byte by byte, big-endian,
// as the sample format lays them out.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/memory/memory.h"

namespace vistrel::test::textbytes {

using Bytes = std::vector<UInt8>;

inline void Put16(Bytes& b, UInt32 v) {
    b.push_back(static_cast<UInt8>(v >> 8));
    b.push_back(static_cast<UInt8>(v));
}
inline void Put32(Bytes& b, UInt32 v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
inline void PutAtom(Bytes& b, OSType type, const Bytes& payload) {
    Put32(b, static_cast<UInt32>(payload.size() + 8));
    Put32(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
}
// A text sample: the length, the text, then the atoms' bytes.
inline Bytes Sample(const std::string& text, const Bytes& atoms = {}) {
    Bytes b;
    Put16(b, static_cast<UInt32>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.insert(b.end(), atoms.begin(), atoms.end());
    return b;
}
inline Handle HandleOf(const Bytes& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    if (!b.empty()) std::memcpy(*h, b.data(), b.size());
    return h;
}

}  // namespace vistrel::test::textbytes
