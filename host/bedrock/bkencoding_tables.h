// Tables of the single-byte encodings. Private to host/bedrock.
#pragma once

#include <cstdint>

namespace bedrock {
extern const uint16_t kOrvaneRomanHigh[128];
extern const uint16_t kWindowsLatin1C1[32];
}  // namespace bedrock
