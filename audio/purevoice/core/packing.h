// The bit layout of the packed packets: one table per rate of (field kind, element, bit),
// one entry per data bit, bit 0 first (most significant bit of the first data byte).
#pragma once

#include <cstdint>
#include <span>

#include "audio/purevoice/core/codec.h"

namespace purevoice {

enum BitKind : int32_t {
    kBitLsp = 0,        // eighth-rate LSP bit
    kBitB = 1,          // pitch gain index
    kBitLag = 2,        // pitch lag index
    kBitLspVq = 4,      // LSP vector-quantiser index
    kBitFrac = 5,       // half-sample lag flag
    kBitG = 6,          // codebook gain index
    kBitI = 7,          // codebook position
    kBitS = 8,          // codebook sign
    kBitSeed = 9,       // encoder seed
    kBitReserved = 10,  // always zero
};

struct BIT_DATA {
    int32_t kind;
    int32_t element;
    int32_t bit;
};

// The table of a mode (empty for blank and anything that is not 1..4).
std::span<const BIT_DATA> BitTable(int mode);

// The encoder's eighth-rate packing: the seed advances, the frame is packed, and while its
// first 16 bits are all ones (which a receiver may take for a corrupted frame) seed bit 3
// is cleared and it is packed again. The encoder seed is left as the first 16 bits.
void pack_eighth_frame(PACKET* packet);

}  // namespace purevoice
