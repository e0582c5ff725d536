// Finding the NAL units of a compressed sample in its layout, and turning them into raw
// byte sequence payloads in place. Sample layouts (nalLayout):
//   0  start codes (00 00 01 or 00 00 00 01 before each unit)
//   2  a run of 'vyjv' atoms (32-bit big-endian size counting the 8-byte header, the
//      type, then one NAL unit)
//   3, 4, 5  each unit preceded by its big-endian length in 1, 2 or 4 bytes
// The locators work on the caller's bytes without copying them and never read outside
// the sample; a malformed sample gives -1 and an empty table.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/compressed_data.h"

namespace h264 {

inline constexpr int kNALULayoutStartCodes = 0;
inline constexpr int kNALULayoutAtoms = 2;
inline constexpr int kNALULayoutLength1 = 3;
inline constexpr int kNALULayoutLength2 = 4;
inline constexpr int kNALULayoutLength4 = 5;

// The sizes a first pass over a sample found after emulation-prevention removal, handed to a
// second pass over the same bytes, and for start codes where each unit begins (removal can
// turn an escaped 00 00 03 01 into 00 00 01, which a scan would take for a start code).
// Belongs to the decoder instance.
struct KeptNALUSizes {
    uint32_t sizes[kNALUTableCapacity];
    uint32_t offsets[kNALUTableCapacity];  // start codes: each unit's first byte in the sample
    uint32_t count;                        // units the sizes were kept for
    uint8_t kept;
    uint8_t startCodes;  // kept by the start-code locator (offsets valid)
};

// Removes every 0x03 that follows two zero bytes, moving the rest down and zeroing the
// bytes freed at the end. Returns the new length.
uint32_t StripPreventionEmulationBytes(uint8_t* bytes, uint32_t length);

// Each locator fills nalCount, nalPointers and nalSizes of table from its data and
// dataSize, at most nalCapacity units. strip removes the emulation-prevention bytes of
// every unit in place and stores the shorter sizes. 0 or -1.
int PositionRBSPsFromNALUs(CompressedData* table, int strip);
// The same, and with strip the units' places and sizes are kept (kept may be null); without
// strip, when units were kept from start codes and reuseKeptSizes is 1, the kept units are
// the table (nothing is scanned) and are used up: a second pass over bytes the first has
// unescaped finds the first's units.
int PositionRBSPsFromNALUs(CompressedData* table, int strip, int reuseKeptSizes, KeptNALUSizes* kept);
// prefixLength 1, 2 or 4; a sample above maxBytes is refused. Without strip, when sizes
// were kept (kept may be null) and reuseKeptSizes is 1, the kept sizes replace the sizes
// read and are used up.
int PositionRBSPsFromWrappedNALUs_NoStartCode(CompressedData* table, int prefixLength, uint32_t maxBytes, int strip,
                                              int reuseKeptSizes, KeptNALUSizes* kept);
int PositionRBSPsFromaVYAtoms(CompressedData* table);

// The largest acceptable NAL unit of a picture: 1024 bytes per macroblock.
uint32_t ComputeMaxNumBytesInNALU(uint32_t widthInMbs, uint32_t heightInMbs);

}  // namespace h264
