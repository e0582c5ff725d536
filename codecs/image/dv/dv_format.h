// The DV frame as the decoder reads it and the encoder writes it: the five systems and
// their frame sizes, where DIF sequences, video DIF blocks and video segments lie, the
// macroblock placement (the shuffle), the variable-length code, the quantiser shifts, the
// scan orders and the weights.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

// System and processor flags (`codecModes`).
inline constexpr UInt8 kDV420 = 0x01;        // 4:2:0 sampling (625/50 DV)
inline constexpr UInt8 kDV50Mbps = 0x02;     // 4:2:2, two channels
inline constexpr UInt8 kDV625 = 0x04;        // 576 lines, 12 DIF sequences per channel
inline constexpr UInt8 kDVPrefetch = 0x20;   // data-stream prefetch instructions
inline constexpr UInt8 kDVVector = 0x40;     // the vector kernels are used
inline constexpr UInt8 kDVFastQS = 0x80;     // fast enough for the three-pass quarter size
inline constexpr UInt8 kDVUnknownSystem = 0x07;

inline constexpr size_t kDVDIFBlockBytes = 80;
inline constexpr size_t kDVSequenceBytes = 12000;  // 150 DIF blocks
inline constexpr int kDVSegmentsPerSequence = 27;
inline constexpr int kDVVideoBlocksPerSequence = 135;

// Which block the macroblock position table describes (`mbpStruct`, 330 bytes).
struct mbpStruct {
    UInt8 sbBaseRow[12][5];   // top macroblock row of the super block of macroblock i of sequence s
    UInt8 mbRowCol[135][2];   // per video DIF block j: row inside its super block, absolute column
};
static_assert(sizeof(mbpStruct) == 330);

extern const mbpStruct mbpTablesSD_525_60_411;
extern const mbpStruct mbpTablesSD_625_50_420;
extern const mbpStruct mbpTablesSD_625_50_411;
extern const mbpStruct mbpTablesSD_525_60_422;
extern const mbpStruct mbpTablesSD_625_50_422;

enum class DVSampling : UInt8 { k411, k420, k422 };

struct DVSystem {
    OSType subtype;
    UInt8 flags;          // kDV420, kDV50Mbps, kDV625
    UInt8 channels;       // FSC count: 1 or 2 (0 for an unknown subtype)
    UInt8 sequences;      // DIF sequences per channel: 10 or 12 (0 unknown)
    size_t frameBytes;    // channels x sequences x 12000
    const mbpStruct* positions;
    SInt16 codecInfoID;   // the 'cdci' resource of the system
};

// The system of a component subtype ('dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'); any other
// subtype gets flags 0x07, no channels, no sequences and no position table.
const DVSystem& DVSystemForSubtype(OSType subtype);
// The subtype that the system flags name (0 for flags of no system).
OSType DVSubtypeForFlags(UInt8 flags);

// Sampling named by the system flags: 4:2:0 wins where both 0x01 and 0x02 are set.
constexpr DVSampling DVSamplingForFlags(UInt8 flags) {
    return (flags & kDV420) ? DVSampling::k420 : (flags & kDV50Mbps) ? DVSampling::k422 : DVSampling::k411;
}

// Byte offset of sequence `seq` of channel `channel` in the frame.
constexpr size_t DVSequenceOffset(int channel, int seq, int sequencesPerChannel) {
    return (static_cast<size_t>(channel) * sequencesPerChannel + seq) * kDVSequenceBytes;
}
// Byte offset of video DIF block j (0 .. 134) in its sequence: an audio block precedes every 15.
constexpr size_t DVVideoBlockOffset(int j) {
    return 560 + 1280 * static_cast<size_t>(j / 15) + 80 * static_cast<size_t>(j % 15);
}
// Byte offset of video segment k (0 .. 26) in its sequence.
constexpr size_t DVSegmentOffset(int k) { return DVVideoBlockOffset(5 * k); }

// Decode order of the segments of a sequence: three groups of nine; each byte is the
// segment's first video DIF block j as (j / 15) << 4 | (j % 15).
extern const UInt8 SuperBlockIndexToAVsecVideo[27];

// The AC decode table: amplitude (signed, bits 15..10), run (bits 9..4), length with the
// sign bit (bits 3..0). Entries 0 .. 479 by the first 9 bits of a code that does not begin
// with 1111; 480 .. 927 by the 9 bits after a leading 1111 (codes not beginning 1111111).
inline constexpr int kDVVLCTableSize = 928;
extern const UInt16 (&VLCLookupTable)[kDVVLCTableSize];
inline constexpr UInt16 kDVEndOfBlockEntry = (63 << 4) | 4;

// Quantiser shifts: [QNO][class], the shift of scan area a in bits 4a .. 4a + 3.
extern const UInt16 QuantClassToShiftList[16][4];

// Scan orders, 8x8 (bytes 0 .. 63) then 2-4-8 (64 .. 127): position in bits 5..0, scan
// area in bits 7..6.
extern const UInt8 (&sgkZigZagToDirectAreaArray)[128];
// Inverse weights with the transform's input scale, by position; 16384 is 1.0.
extern const UInt16 sgkWeight8x8Array[64];
extern const UInt16 sgkWeight2x4x8Array[64];

// One run/amplitude code of the standard's table (amplitude 0 codes have no sign bit).
struct DVRunAmpCode {
    UInt8 run;     // 63 with amplitude 0: the end of block
    UInt8 amp;
    UInt8 length;  // without the sign bit
    UInt16 code;   // right-aligned
};
inline constexpr int kDVRunAmpCodeCount = 89;
inline constexpr DVRunAmpCode kDVRunAmpCodeList[kDVRunAmpCodeCount] = {
    {0, 1, 2, 0x0},     {0, 2, 3, 0x2},     {63, 0, 4, 0x6},    {1, 1, 4, 0x7},     {0, 3, 4, 0x8},
    {0, 4, 4, 0x9},     {2, 1, 5, 0x14},    {1, 2, 5, 0x15},    {0, 5, 5, 0x16},    {0, 6, 5, 0x17},
    {3, 1, 6, 0x30},    {4, 1, 6, 0x31},    {0, 7, 6, 0x32},    {0, 8, 6, 0x33},    {5, 1, 7, 0x68},
    {6, 1, 7, 0x69},    {2, 2, 7, 0x6A},    {1, 3, 7, 0x6B},    {1, 4, 7, 0x6C},    {0, 9, 7, 0x6D},
    {0, 10, 7, 0x6E},   {0, 11, 7, 0x6F},   {7, 1, 8, 0xE0},    {8, 1, 8, 0xE1},    {9, 1, 8, 0xE2},
    {10, 1, 8, 0xE3},   {3, 2, 8, 0xE4},    {4, 2, 8, 0xE5},    {2, 3, 8, 0xE6},    {1, 5, 8, 0xE7},
    {1, 6, 8, 0xE8},    {1, 7, 8, 0xE9},    {0, 12, 8, 0xEA},   {0, 13, 8, 0xEB},   {0, 14, 8, 0xEC},
    {0, 15, 8, 0xED},   {0, 16, 8, 0xEE},   {0, 17, 8, 0xEF},   {11, 1, 9, 0x1E0},  {12, 1, 9, 0x1E1},
    {13, 1, 9, 0x1E2},  {14, 1, 9, 0x1E3},  {5, 2, 9, 0x1E4},   {6, 2, 9, 0x1E5},   {3, 3, 9, 0x1E6},
    {4, 3, 9, 0x1E7},   {2, 4, 9, 0x1E8},   {2, 5, 9, 0x1E9},   {1, 8, 9, 0x1EA},   {0, 18, 9, 0x1EB},
    {0, 19, 9, 0x1EC},  {0, 20, 9, 0x1ED},  {0, 21, 9, 0x1EE},  {0, 22, 9, 0x1EF},  {5, 3, 10, 0x3E0},
    {3, 4, 10, 0x3E1},  {3, 5, 10, 0x3E2},  {2, 6, 10, 0x3E3},  {1, 9, 10, 0x3E4},  {1, 10, 10, 0x3E5},
    {1, 11, 10, 0x3E6}, {0, 0, 11, 0x7CE},  {1, 0, 11, 0x7CF},  {6, 3, 11, 0x7D0},  {4, 4, 11, 0x7D1},
    {3, 6, 11, 0x7D2},  {1, 12, 11, 0x7D3}, {1, 13, 11, 0x7D4}, {1, 14, 11, 0x7D5}, {2, 0, 12, 0xFAC},
    {3, 0, 12, 0xFAD},  {4, 0, 12, 0xFAE},  {5, 0, 12, 0xFAF},  {7, 2, 12, 0xFB0},  {8, 2, 12, 0xFB1},
    {9, 2, 12, 0xFB2},  {10, 2, 12, 0xFB3}, {7, 3, 12, 0xFB4},  {8, 3, 12, 0xFB5},  {4, 5, 12, 0xFB6},
    {3, 7, 12, 0xFB7},  {2, 7, 12, 0xFB8},  {2, 8, 12, 0xFB9},  {2, 9, 12, 0xFBA},  {2, 10, 12, 0xFBB},
    {2, 11, 12, 0xFBC}, {1, 15, 12, 0xFBD}, {1, 16, 12, 0xFBE}, {1, 17, 12, 0xFBF},
};
extern const DVRunAmpCode (&kDVRunAmpCodes)[kDVRunAmpCodeCount];
