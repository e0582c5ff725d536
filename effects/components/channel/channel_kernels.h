// The channel effect's pixel loop: each output byte c of a 32-bit pixel is byte `offset` of the same pixel
// of source A or B, through the identity or the inversion table, as the four selectors say. The plain loop
// is the reference; the AVX2 loop (the same bytes: a byte shuffle of each source and an XOR for the
// inversion) runs where the processor has it.
#pragma once

#include <cstdint>

struct ChannelDrawJob {
    const uint8_t* source[2];  // A and B; null for a source the description lacks (it reads zero bytes)
    int32_t sourceRowBytes[2];
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    int32_t selectors[4];
};

void ChannelDrawPlain(const ChannelDrawJob& job);
// False where the processor lacks AVX2 (nothing drawn).
bool ChannelDrawAVX2(const ChannelDrawJob& job);
// The loop this processor runs.
void ChannelDraw(const ChannelDrawJob& job);
