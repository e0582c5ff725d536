// The variable-length codes of H.261 (MBA, MTYPE, MVD, CBP, TCOEFF) in both directions: the
// decoding tables expanded from compact code lists, the encoding tables, and the decoders of
// TCOEFF, MBA and MVD. One record per component, decoding or encoding tables by its role.
//
// Symbols: MTYPE the row 0..9 of the standard's table; MBA 1..33, 34 stuffing, 35 start code;
// MVD the difference modulo 32; CBP 1..63; TCOEFF run in the high byte and level in the low
// byte as a signed byte, 0 end of block, 0x1B01 escape, 0xFFFF (returned as -1) invalid.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/status.h"

inline constexpr int32_t kH261TCEndOfBlock = 0;
inline constexpr int32_t kH261TCEscape = 0x1B01;
inline constexpr int32_t kH261MBAStuffing = 34;
inline constexpr int32_t kH261MBAStartCode = 35;
inline constexpr uint8_t kH261InvalidCode = 0xFF;

// The TCOEFF table of every coefficient but an inter block's first: 9-bit lookahead, then the
// sub-tables of the codes that begin with six zeros, indexed by the bits after the first nine.
struct H261TC1Decode {
    uint16_t symbol[512];
    uint16_t b111[4];  // after '000000111'
    uint16_t b110[4];
    uint16_t b101[4];
    uint16_t b100[4];
    uint16_t b11[16];  // after '000000011'
    uint16_t b10[16];
    uint16_t b1[32];  // after '000000001'
    int8_t spare[512];
};

// The first coefficient of an inter block ('1s' is run 0 level 1; no end of block). Its long
// codes are those of the other table, reached through `sub` in the order b111 .. b1.
struct H261TC2Decode {
    uint16_t symbol[512];
    const uint16_t* sub[7];
    int8_t spare[512];
};

template <int32_t N>
struct H261ByteDecode {
    uint8_t symbol[N];  // kH261InvalidCode where no code word claims the lookahead
    int8_t spare[N];    // lookahead bits past the code word, given back after a lookup
};

template <int32_t N>
struct H261ByteEncode {
    uint8_t code[N];
    uint8_t length[N];
};

// Code and length of every (run, level) pair: the row of run r is indexed by the level
// -128..127 through the row pointers; code = value x 2, plus 1 for a negative level. Pairs the
// standard does not list hold the escape '000001' (code 1, length 6).
struct H261TC1Encode {
    uint8_t code[64][256];
    uint8_t length[64][256];
    uint8_t* codeRow[64];
    uint8_t* lengthRow[64];
};

// tc1Encode with its own row 0, where levels +1 and -1 have the first coefficient's codes '10'
// and '11'.
struct H261TC2Encode {
    uint8_t code[256];
    uint8_t length[256];
    const uint8_t* codeRow[64];
    const uint8_t* lengthRow[64];
};

struct H261VLCTables {
    H261TC1Decode* tc1Decode;
    H261TC2Decode* tc2Decode;
    H261ByteDecode<1024>* mtypeDecode;
    H261ByteDecode<512>* cbpDecode;
    H261ByteDecode<256>* mbaDecode;
    H261ByteDecode<256>* mvdDecode;
    H261ByteEncode<12>* mtypeEncode;
    H261ByteEncode<36>* mbaEncode;
    H261ByteEncode<64>* cbpEncode;
    H261ByteEncode<32>* mvdEncode;
    H261TC1Encode* tc1Encode;
    H261TC2Encode* tc2Encode;
};

VYStatus H261HUFF_InitTables(H261VLCTables** slot, int32_t role);
VYStatus H261HUFF_KillTables(H261VLCTables** slot);

int32_t H261HUFF_decodeTC1(H261Stream* stream, const H261TC1Decode* table);
int32_t H261HUFF_decodeTC2(H261Stream* stream, const H261TC2Decode* table);
int32_t H261HUFF_decodeMBA(H261Stream* stream, const H261ByteDecode<256>* table);
int32_t H261HUFF_decodeMVD(H261Stream* stream, const H261ByteDecode<256>* table);

// Expands a code list (count, then count + 1 triplets of symbol, top index, spare bits) into a
// table of `entries` symbols and, when `spare` is given, their spare bits.
void H261HUFF_InitShortTable(const int16_t* list, uint16_t* symbols, int8_t* spare, int32_t entries);
void H261HUFF_InitCharTable(const int16_t* list, uint8_t* symbols, int8_t* spare, int32_t entries);
