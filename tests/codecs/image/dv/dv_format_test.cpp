// The DV frame layout and its tables: DIF offsets, the systems, the macroblock placement of
// every system (each picture pixel covered by exactly one macroblock), the decode order and
// the variable-length code table (a complete prefix code that gives every code back).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/image/dv/dv_format.h"
#include "host/core/fourcc.h"

namespace {

// Blocks are 80 bytes and an audio block precedes every 15 video blocks from block 15 on. Segment
// 26 starts at video block 130, which has 8 of those audio blocks before it: 560 + 130 * 80 + 8 *
// 80 = 11600. Its five blocks then end at 12000, exactly where the next sequence begins.
TEST(DVFormat, DIFOffsets) {
    struct Case {
        size_t got, want;
    } cases[] = {
        {DVVideoBlockOffset(0), 560},
        {DVVideoBlockOffset(14), 1680},
        {DVVideoBlockOffset(15), 1840},  // an audio block lies between blocks 14 and 15
        {DVSegmentOffset(26), 11600},
        {DVSegmentOffset(26) + 5 * kDVDIFBlockBytes, 12000},
        {DVSequenceOffset(1, 0, 10), 120000},
        {DVSequenceOffset(1, 0, 12), 144000},
        {DVSequenceOffset(0, 11, 12), 132000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DVFormat, Systems) {
    struct Case {
        const char* subtype;
        UInt8 flags, channels, sequences;
        size_t frame;
        const mbpStruct* table;
        SInt16 cdci;
    } cases[] = {
        {"dvc ", 0x00, 1, 10, 120000, &mbpTablesSD_525_60_411, -19107},
        {"dvcp", 0x05, 1, 12, 144000, &mbpTablesSD_625_50_420, -19091},
        {"dvpp", 0x04, 1, 12, 144000, &mbpTablesSD_625_50_411, -18068},
        {"dv5n", 0x02, 2, 10, 240000, &mbpTablesSD_525_60_422, -18065},
        {"dv5p", 0x06, 2, 12, 288000, &mbpTablesSD_625_50_422, -18064},
    };
    for (const Case& c : cases) {
        // The first character goes in the top byte, so the trailing space of "dvc " counts as the
        // lowest byte.
        const OSType t = (OSType(c.subtype[0]) << 24) | (OSType(c.subtype[1]) << 16) | (OSType(c.subtype[2]) << 8) |
                         OSType(c.subtype[3]);
        const DVSystem& s = DVSystemForSubtype(t);
        EXPECT_EQ(s.flags, c.flags) << c.subtype;
        EXPECT_EQ(s.channels, c.channels) << c.subtype;
        EXPECT_EQ(s.sequences, c.sequences) << c.subtype;
        EXPECT_EQ(s.frameBytes, c.frame) << c.subtype;
        // Ties the three fields together, so that one can't change alone: for "dv5n", 2 * 10 *
        // 12000 = 240000.
        EXPECT_EQ(s.frameBytes, size_t{c.channels} * c.sequences * kDVSequenceBytes);
        EXPECT_EQ(s.positions, c.table) << c.subtype;
        EXPECT_EQ(s.codecInfoID, c.cdci) << c.subtype;
        // The mapping has to work backwards too, which needs a different set of flags for each
        // system.
        EXPECT_EQ(DVSubtypeForFlags(c.flags), t);
    }
    // An unknown subtype still yields a record. Its positions are null and its channel count is 0,
    // so a loop over channels does nothing, but the table must not be followed.
    const DVSystem& none = DVSystemForSubtype(FourCC("dvh5"));
    EXPECT_EQ(none.flags, kDVUnknownSystem);
    EXPECT_EQ(none.channels, 0);
    EXPECT_EQ(none.positions, nullptr);
    // 0x07 sets the 4:2:0 and 4:2:2 bits at once, which none of the five systems does; this fixes
    // the order in which the bits are tested.
    EXPECT_EQ(DVSamplingForFlags(0x07), DVSampling::k420);  // 4:2:0 wins
}

TEST(DVFormat, ShuffleExamples) {
    const UInt8 bases411[5] = {12, 36, 48, 0, 24}, bases420[5] = {6, 18, 24, 0, 12};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(mbpTablesSD_525_60_411.sbBaseRow[0][i], bases411[i]);
        EXPECT_EQ(mbpTablesSD_525_60_422.sbBaseRow[0][i], bases411[i]);
        EXPECT_EQ(mbpTablesSD_625_50_420.sbBaseRow[0][i], bases420[i]);
    }
    // Pairs are {row, column}, the row being relative to the superblock's base row.
    const UInt8 first411[5][2] = {{0, 9}, {3, 4}, {3, 13}, {0, 0}, {0, 18}};
    const UInt8 first420[5][2] = {{0, 18}, {0, 9}, {0, 27}, {0, 0}, {0, 36}};
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(mbpTablesSD_525_60_411.mbRowCol[i][k], first411[i][k]);
            EXPECT_EQ(mbpTablesSD_625_50_411.mbRowCol[i][k], first411[i][k]);
            EXPECT_EQ(mbpTablesSD_625_50_420.mbRowCol[i][k], first420[i][k]);
            EXPECT_EQ(mbpTablesSD_525_60_422.mbRowCol[i][k], first420[i][k]);
        }
    }
    // Segment 25, macroblock 4: the right-edge macroblock at column 22, row 2.
    EXPECT_EQ(mbpTablesSD_525_60_411.mbRowCol[5 * 25 + 4][0], 2);
    EXPECT_EQ(mbpTablesSD_525_60_411.mbRowCol[5 * 25 + 4][1], 22);
    // A 525-line system has ten sequences, so entries 10 and 11 of its table are filler and stay
    // zero.
    for (int s : {10, 11})
        for (int i = 0; i < 5; ++i) EXPECT_EQ(mbpTablesSD_525_60_411.sbBaseRow[s][i], 0);
}

// Every pixel of the picture belongs to exactly one macroblock of one segment.
TEST(DVFormat, ShuffleCoversEveryPixelOnce) {
    for (OSType subtype : {FourCC("dvc "), FourCC("dvcp"), FourCC("dvpp"), FourCC("dv5n"), FourCC("dv5p")}) {
        const DVSystem& s = DVSystemForSubtype(subtype);
        const DVSampling sampling = DVSamplingForFlags(s.flags);
        const int height = (s.flags & kDV625) ? 576 : 480;
        std::vector<int> hits(720 * height, 0);
        // Pixels outside the picture are dropped, yet a misplaced macroblock still shows. The
        // macroblock areas add up to exactly the picture (10 * 135 * 256 = 720 * 480 for "dvc "),
        // so whatever falls outside leaves a hole inside.
        auto cover = [&](int x0, int y0, int w, int h) {
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x)
                    if (x < 720 && y < height) ++hits[y * 720 + x];
        };
        for (int c = 0; c < s.channels; ++c)
            for (int seq = 0; seq < s.sequences; ++seq)
                for (int j = 0; j < 135; ++j) {
                    // Entries run segment by segment, five macroblocks each, and the place within
                    // the segment selects the superblock base.
                    const int i = j % 5;
                    // The second channel lies three macroblock rows below the first: in "dv5n",
                    // sequence 0, entry 0 is row 12 for channel 0 and row 15 for channel 1.
                    const int row = s.positions->sbBaseRow[seq][i] + s.positions->mbRowCol[j][0] + 3 * c;
                    const int col = s.positions->mbRowCol[j][1];
                    if (sampling == DVSampling::k411) {
                        // 22 * 32 = 704 leaves only 16 pixels of width, so the edge macroblock is
                        // 16 by 16 and spans two rows, with the same 256 pixels as a 32 by 8 one.
                        if (col == 22)
                            cover(704, 8 * row, 16, 16);
                        else
                            cover(32 * col, 8 * row, 32, 8);
                    } else if (sampling == DVSampling::k420) {
                        cover(16 * col, 16 * row, 16, 16);
                    } else {
                        cover(16 * col, 8 * row, 16, 8);
                    }
                }
        int wrong = 0;
        // Counts holes (0) and overlaps (2 or more) alike.
        for (int h : hits) wrong += h != 1;
        EXPECT_EQ(wrong, 0) << FourCCString(subtype);
    }
}

// The three groups together name each of the 27 segments once.
TEST(DVFormat, SegmentDecodeOrder) {
    const int groups[3][9] = {{0, 5, 6, 11, 12, 17, 18, 23, 24},
                              {1, 4, 7, 10, 13, 16, 19, 22, 25},
                              {2, 3, 8, 9, 14, 15, 20, 21, 26}};
    for (int g = 0; g < 3; ++g)
        for (int n = 0; n < 9; ++n) {
            // The high nibble counts runs of 16 blocks (15 video and one audio), the low nibble
            // blocks within the run. Segment 5 is 0x1A: 560 + 1280 + 80 * 10 = 2640.
            const UInt8 b = SuperBlockIndexToAVsecVideo[9 * g + n];
            const size_t offset = 560 + 1280 * (b >> 4) + 80 * (b & 15);
            EXPECT_EQ(offset, DVSegmentOffset(groups[g][n]));
        }
}

// Of every 9-bit index of either level, the entry's code is what those bits begin with; and
// the codes, the 13-bit runs and the 16-bit escapes together fill the code space exactly.
TEST(DVFormat, VariableLengthCode) {
    double kraft = 0;
    for (const DVRunAmpCode& c : kDVRunAmpCodes) {
        // The stored length leaves out the sign bit. Two signed codes, each one bit longer, take
        // the same space as one code of the stored length, so one term covers both.
        kraft += std::ldexp(1.0, -c.length);
        const int length = c.length + (c.amp ? 1 : 0);
        for (int sign = 0; sign < (c.amp ? 2 : 1); ++sign) {
            const UInt32 code = c.amp ? (UInt32(c.code) << 1 | sign) : c.code;
            const UInt32 w = code << (32 - length);  // left-aligned, zeros after
            UInt16 e;
            // Codes that don't begin with 1111 are looked up by their top 9 bits, at most 0x1DF =
            // 479. The rest skip those four ones and use the next 9 bits, in the second level that
            // starts at 480.
            if (w <= 0xEFFFFFFFu)
                e = VLCLookupTable[w >> 23];
            else
                e = VLCLookupTable[480 + ((w >> 19) & 0x1FF)];
            EXPECT_EQ((e >> 4) & 63, c.run) << std::hex << c.code;
            // The amplitude is the signed top six bits of the entry; the cast must come before the
            // shift to keep its sign.
            EXPECT_EQ(static_cast<SInt16>(e) >> 10, sign ? -c.amp : c.amp) << std::hex << c.code;
            EXPECT_EQ(e & 15, length) << std::hex << c.code;
        }
    }
    // The 64 run codes take 64 / 8192 = 1/128 and the escapes, behind a 7-bit prefix, another
    // 1/128. The listed codes must fill the other 63/64.
    kraft += 64 * std::ldexp(1.0, -13) + std::ldexp(1.0, -7);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    EXPECT_EQ(VLCLookupTable[0x6 << 5], kDVEndOfBlockEntry);  // 0110: run 63, amplitude 0, 4 bits
    for (int run = 0; run < 64; ++run) {
        const UInt16 e = VLCLookupTable[480 + (0x6 << 6 | run)];  // 1111 110rrrrrr
        EXPECT_EQ(e, (run << 4) | 13);
    }
}

TEST(DVFormat, ScanAndQuantiserTables) {
    // Scan areas: 6, 15, 22 and 21 indexes; each order a permutation.
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<int> seen(64, 0);
        for (int n = 0; n < 64; ++n) {
            // The low six bits are the coefficient index, the top two the scan area.
            const UInt8 z = sgkZigZagToDirectAreaArray[64 * mode + n];
            ++seen[z & 63];
            EXPECT_EQ(z >> 6, n < 6 ? 0 : n < 21 ? 1 : n < 43 ? 2 : 3);
        }
        for (int v : seen) EXPECT_EQ(v, 1);
    }
    EXPECT_EQ(sgkZigZagToDirectAreaArray[3], 16);
    // In 2-4-8 order the second coefficient is index 32, the start of row 4.
    EXPECT_EQ(sgkZigZagToDirectAreaArray[64 + 1], 32);
    EXPECT_EQ(QuantClassToShiftList[0][0], 0x5667);
    EXPECT_EQ(QuantClassToShiftList[15][3], 0x7777);
    // The 2-4-8 weights: rows 5..7 repeat rows 1..3, row 3 is half of 8x8 row 1.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(sgkWeight2x4x8Array[40 + c], sgkWeight2x4x8Array[8 + c]);
        EXPECT_EQ(sgkWeight2x4x8Array[56 + c], sgkWeight2x4x8Array[24 + c]);
        // The tolerance allows for an odd 8x8 weight, whose half is rounded to an integer.
        EXPECT_NEAR(sgkWeight2x4x8Array[24 + c], sgkWeight8x8Array[8 + c] / 2.0, 0.5);
    }
    EXPECT_EQ(sgkWeight2x4x8Array[32], 8192);
}

}  // namespace
