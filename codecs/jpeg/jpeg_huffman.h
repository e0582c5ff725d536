// Two-level Huffman decode tables of the JPEG decoder, and the four default tables every
// instance shares.
//
// The first level is indexed by the next `lookaheadBits` bits of the stream (5 for DC
// tables, 12 for AC tables, never more than the longest code). Codes longer than that all
// start with `leadingOnes` 1 bits; after those the second level is indexed by the next
// `secondLevelBits` bits. An entry is one of:
//   plain     bit 15 clear: bits 8-14 the code length within its level, bits 0-7 the
//             symbol (AC: run in the high nibble, size in the low; DC: the size);
//   combined  bit 15 set and bits 11-14 non-zero: bits 11-14 the code length plus the
//             magnitude size, bits 8-10 the run, bits 0-7 the coefficient as a signed byte;
//   absent    (entry & 0xFC00) == 0x8000: in the first level, go on in the second; in the
//             second, an invalid code.
#pragma once

#include "host/core/types.h"

struct JPEGDecodeTable {
    UInt16 lookaheadBits;
    UInt16 secondLevelBits;
    UInt16 leadingOnes;
    UInt16 owned;        // 1 when this record owns its arrays; 0 for a copy of a shared table
    Handle firstLevel;   // 2^lookaheadBits entries of 16 bits
    Handle secondLevel;  // 2^secondLevelBits entries of 16 bits
};

inline constexpr UInt16 kJPEGEntryAbsent = 0x8000;
inline bool JPEGEntryIsAbsent(UInt16 e) {
    return (e & 0xFC00) == 0x8000;
}
inline bool JPEGEntryIsCombined(UInt16 e) {
    return (e & 0x8000) && (e & 0x7800);
}

// The default tables, in the order DC luminance, DC chrominance, AC luminance, AC
// chrominance, built from the standard's example tables and marked not owned.
struct JPEGSharedDGlobals {
    JPEGDecodeTable tables[4];
};
inline constexpr int kJPEGSharedDCLuminance = 0;
inline constexpr int kJPEGSharedDCChrominance = 1;
inline constexpr int kJPEGSharedACLuminance = 2;
inline constexpr int kJPEGSharedACChrominance = 3;

// Builds `table` with the given lookahead from DHT counts and values. `counts` points one
// byte before the 16 counts (counts[1] is the number of codes of length 1); `values` holds
// their symbols. 0, kErrMemFull, or kErrCodecBadData for counts that overflow the code
// space or define no code.
VYStatus MakeDecodeTable(int lookaheadBits, const UInt8* counts, const UInt8* values, JPEGDecodeTable* table);

// Assigns the canonical codes of lengths firstLength..lastLength to one level of
// 2^levelBits entries, continuing from *code. Returns the next value index, or
// kErrCodecBadData when the level overflows. leadingOnes (when not null) receives the
// number of 1 bits the next code starts with.
int init_decode_table(UInt16* entries, int firstLength, int lastLength, const UInt8* counts,
                      const UInt8* values, int valueIndex, int levelBits, UInt16* leadingOnes, UInt32* code);

// An owned table frees both arrays; either way both references are cleared.
void DisposeDecodeTable(JPEGDecodeTable* table);
// Kept for callers that ask; tables are never purged.
void PurgeDecodeTable(JPEGDecodeTable* table);

// Builds the four default tables into `shared`; on failure disposes of all four.
VYStatus InitDecodeTables(JPEGSharedDGlobals* shared);

// The process's default tables, built on first use under a once-guard and never freed.
// Null only when they could not be built (no memory).
JPEGSharedDGlobals* initSharedDGlobals();
extern JPEGSharedDGlobals sJPEGSharedDGlobals;
