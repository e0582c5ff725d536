// A debugging hook of the H.264 header parsers: when a sink is set, every syntax element
// they read is reported with the reader's bit position after it (the position of the
// NAL unit's first bit is 0). Tests compare this with what other readers report; nothing
// is traced while no sink is set, at the cost of one load per element.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"

namespace h264 {

class SyntaxTraceSink {
  public:
    virtual ~SyntaxTraceSink() = default;
    // name is the syntax element's name; index1 and index2 its array indices, -1 when it
    // has none.
    virtual void Field(const char* name, int index1, int index2, uint64_t endBit, int64_t value) = 0;
};

// One sink for the whole process (null for none); set it while no parse is running.
void SetSyntaxTraceSink(SyntaxTraceSink* sink);

extern std::atomic<SyntaxTraceSink*> gSyntaxTraceSink;

inline void TraceSyntax(const BitStream* bs, const char* name, int64_t value, int index1 = -1,
                        int index2 = -1) {
    if (SyntaxTraceSink* sink = gSyntaxTraceSink.load(std::memory_order_acquire)) [[unlikely]]
        sink->Field(name, index1, index2, BitStreamPosition(bs), value);
}

// Reads that trace themselves: u(n) for 0 <= n <= 32, ue(v) and se(v).
inline uint32_t TracedBits(BitStream* bs, unsigned n, const char* name, int index1 = -1, int index2 = -1) {
    const uint32_t v = ReadBits32(bs, n);
    TraceSyntax(bs, name, v, index1, index2);
    return v;
}
inline uint32_t TracedUE(BitStream* bs, const char* name, int index1 = -1, int index2 = -1) {
    const uint32_t v = ReadUE(bs);
    TraceSyntax(bs, name, v, index1, index2);
    return v;
}
inline int32_t TracedSE(BitStream* bs, const char* name, int index1 = -1, int index2 = -1) {
    const int32_t v = ReadSE(bs);
    TraceSyntax(bs, name, v, index1, index2);
    return v;
}

}  // namespace h264
