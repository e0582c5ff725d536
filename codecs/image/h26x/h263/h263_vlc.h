// The H.263 variable-length codes (MCBPC of I- and P-pictures, CBPY, MVD, TCOEF) in two forms:
// encode tables giving a symbol's code and length in one lookup, and decode tables resolving a
// code from one fixed-width peek, with the few codes longer than the peek read explicitly.
#pragma once

#include <cstdint>

#include "host/core/status.h"

struct Stream;

inline constexpr int32_t kH263NoCode = -99;
inline constexpr int32_t kH263TcEscape = 6913;  // 0x1B01
inline constexpr int32_t kH263McbpcIntraStuffing = 8;
inline constexpr int32_t kH263McbpcInterStuffing = 20;

// A packed coefficient: RUN x 256 + LAST x 128 + SIGN x 64 + |LEVEL|.
inline int32_t H263PackedRun(int32_t packed) {
    return packed >> 8;
}
inline int32_t H263PackedLast(int32_t packed) {
    return (packed >> 7) & 1;
}
inline int32_t H263PackedLevel(int32_t packed) {
    return (packed & 64) ? -(packed & 15) : (packed & 15);
}

struct HuffmanTables {
    // Decode tables (decoder mode): a value array, then its give-back array.
    int16_t* tcDecode;         // 1,024 + 1,024 bytes main (10-bit peek), 512 + 512 sub (13-bit peek)
    int8_t* mcbpcIntraDecode;  // 64 + 64 (6-bit peek)
    int8_t* mcbpcInterDecode;  // 256 + 256 (8-bit peek)
    int8_t* cbpyDecode;        // 64 + 64 (6-bit peek)
    int8_t* mvdDecode;         // 2,048 + 2,048 (11-bit peek)
    // Encode tables (encoder mode): codes right-aligned, then lengths.
    uint8_t* mcbpcIntraEncode;  // 8 + 8
    uint8_t* mcbpcInterEncode;  // 24 + 24 (20: stuffing)
    uint8_t* cbpyEncode;        // 16 + 16
    uint8_t* mvdEncode;         // 64 + 64
    uint8_t* tcEncode;          // see H263TcEncode
};

// The TCOEF encode table: code (with its sign bit) and length of (LAST, RUN, LEVEL) for LEVEL in
// -128..127; events that have no code hold ESCAPE (3, length 7).
struct H263TcEncode {
    uint8_t code[2][64][256];
    uint8_t length[2][64][256];
    const uint8_t* codeRow[2][64];  // the LEVEL 0 entry of each row
    const uint8_t* lengthRow[2][64];
};

VYStatus InitHuffmanTables(HuffmanTables** slot, int32_t mode);
VYStatus KillHuffmanTables(HuffmanTables** slot);

inline const H263TcEncode* H263TcEncodeTable(const HuffmanTables* t) {
    return reinterpret_cast<const H263TcEncode*>(t->tcEncode);
}

int32_t decodeTC(Stream* s, const int16_t* table);
int32_t decodeMCBPCINTRA(Stream* s, const int8_t* table);
int32_t decodeMCBPCINTER(Stream* s, const int8_t* table);
int32_t decodeCBPY(Stream* s, const int8_t* table);
int32_t decodeMVD(Stream* s, const int8_t* table);

// The standard's codes as bit strings, for the tables and for tests.
struct H263TcCode {
    uint8_t last, run, level;
    const char* bits;  // without the sign bit
};
extern const H263TcCode kH263TcCodes[102];
extern const char* const kH263TcEscapeBits;
extern const char* const kH263McbpcIntraBits[9];  // index 0..7, 8 stuffing
extern const char* const kH263McbpcInterBits[21];
extern const char* const kH263CbpyBits[16];       // by the intra CBPY value
extern const char* const kH263MvdBits[64];        // by MVD index
