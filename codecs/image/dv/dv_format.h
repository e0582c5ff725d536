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
extern const DVRunAmpCode (&kDVRunAmpCodes)[kDVRunAmpCodeCount];
