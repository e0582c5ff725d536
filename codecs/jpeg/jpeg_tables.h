// The constant block shared by the JPEG decompressor and compressor: the zigzag order, the
// example quantisation tables and the four example Huffman tables of the JPEG standard
// (Annex K).
#pragma once

#include "host/core/types.h"

struct JPEGTables {
    // For each zigzag position, twice the natural (row-major) index: the byte offset of the
    // coefficient in a block of 16-bit values.
    UInt8 zigzag[64];
    // Luminance quantisation table K.1, natural order.
    UInt8 luminanceQuant[64];
    // The first 26 entries of chrominance table K.2 in natural order; the other 38 are 99.
    UInt8 chrominanceQuant[26];
    // DC symbol values 0 to 11, shared by both DC tables.
    UInt8 dcValues[12];
    // Code-length counts, each array preceded by one zero byte so that [1] to [16] are the
    // counts of lengths 1 to 16.
    UInt8 dcLuminanceBits[17];
    UInt8 dcChrominanceBits[17];
    UInt8 acLuminanceBits[17];
    UInt8 acChrominanceBits[17];
    UInt8 acLuminanceValues[162];
    UInt8 acChrominanceValues[162];
};

extern const JPEGTables tables;

// Natural index of zigzag position i.
inline int JPEGNaturalIndex(int i) {
    return tables.zigzag[i] >> 1;
}
