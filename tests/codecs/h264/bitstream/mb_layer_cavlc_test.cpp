// Hand-made CAVLC macroblock layers (bits from the codecs' common writer): the syntax
// each type reads and leaves out, I_PCM alignment and sizes, te() ranges and ref_idx
// bounds (field macroblocks code up to 31), long motion-vector differences, when
// transform_size_8x8_flag is read, and what is refused: codes out of range, syntax
// beyond the end of the slice data, formats that are not supported.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/mb_layer_cavlc.h"
#include "codecs/h264/decode/macroblock.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"

namespace {

using namespace h264;

struct MbLayer {
    MacroBlock mb{};
    MacroBlockHeader header{};
    std::unique_ptr<MbPredInfo> pi = std::make_unique<MbPredInfo>();
    std::unique_ptr<ResidualCoeff> residual = std::make_unique<ResidualCoeff>();
    MacroBlockContext ctx{};
    std::vector<uint8_t> bytes;
    BitStream bs{};

    explicit MbLayer(int sliceType, int chromaFormatIdc = 1) {
        std::memset(pi.get(), 0, sizeof *pi);
        std::memset(residual.get(), 0, sizeof *residual);
        MacroBlockSetInAndOut(&header, pi.get(), &ctx, residual.get(), &mb);
        mb.sliceType = static_cast<uint8_t>(sliceType);
        pi->chromaFormatIdc = static_cast<uint8_t>(chromaFormatIdc);
        pi->direct8x8Inference = 1;
    }
    // Parses the bits of b followed by rbsp_trailing_bits (unless raw).
    int Parse(RbspBuilder b, int alphaMode = 0, unsigned isAux = 0, bool trailing = true) {
        if (trailing) b.Trailing();
        bytes = b.bytes();
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
        return PullMacroblockLayer(&bs, 1, alphaMode, isAux, &mb);
    }
    uint64_t Position() const { return BitStreamPosition(&bs); }
    const BiPartSrcDescriptor& part(int i) const { return pi->interParts.parts[i]; }
};

// Inter macroblocks with coded_block_pattern 0 read no mb_qp_delta and leave the residual
// record as it was.
TEST(CavlcMbLayer, NoResidualReadsNoQpDelta) {
    MbLayer m(0);
    for (int i = 0; i < kResidualLevelCount; ++i)
        m.residual->levels[i] = 0x5555;
    m.header.mbQpDelta = 9;
    // P_L0_16x16, mvd (3, -2), coded_block_pattern code 0 (inter: nothing coded).
    RbspBuilder b;
    b.UE(0).SE(3).SE(-2).UE(0);
    const uint64_t syntax = b.bits();
    ASSERT_EQ(kErrNone, m.Parse(b));
    EXPECT_EQ(m.Position(), syntax);
    EXPECT_EQ(m.header.mbClass, kMbClassP);
    EXPECT_EQ(m.header.mbQpDelta, 0);
    EXPECT_EQ(m.header.lumaCoded, 0);
    EXPECT_EQ(m.header.chromaCoded, 0);
    EXPECT_EQ(m.part(0).mvL0[0], 3);
    EXPECT_EQ(m.part(0).mvL0[1], -2);
    EXPECT_EQ(m.pi->interParts.numParts, 1);
    EXPECT_EQ(m.ctx.cabac.numParts, 1);
    for (int i = 0; i < kResidualLevelCount; ++i)
        ASSERT_EQ(m.residual->levels[i], 0x5555) << i;
}

// Intra_16x16 with no AC (I slice mb_type 1: prediction mode 0, no chroma, luma AC 0)
// still reads intra_chroma_pred_mode, mb_qp_delta and the DC block.
TEST(CavlcMbLayer, Intra16x16WithoutAcReadsQpDeltaAndDc) {
    MbLayer m(2);
    RbspBuilder b;
    // DC block with nC 0-1: "000101" TotalCoeff 1, no trailing ones; level 5 with
    // suffixLength 0 and the +2 rule: levelCode 6, prefix "0000001"; total_zeros 0 ("1").
    b.UE(1).UE(2).SE(-4).U(0b000101, 6).U(1, 7).U(1, 1);
    ASSERT_EQ(kErrNone, m.Parse(b));
    EXPECT_EQ(m.header.mbTypeInClass, 1);
    EXPECT_EQ(m.header.lumaCoded, 0);
    EXPECT_EQ(m.header.chromaCoded, 0);
    EXPECT_EQ(m.pi->intraChromaPredMode, 2);
    EXPECT_EQ(m.header.mbQpDelta, -4);
    EXPECT_EQ(m.residual->levels[0], 5);
    EXPECT_EQ(m.pi->predSummary, kPredIntra16x16);
}

// I_NxN: the transform flag (8x8 mode on), then 16 or 4 prediction modes, each a flag and,
// when it is 0, three bits.
TEST(CavlcMbLayer, IntraNxNModes) {
    for (int eight = 0; eight < 2; ++eight) {
        MbLayer m(2);
        m.mb.transform8x8Mode = 1;
        RbspBuilder b;
        b.UE(0).U(static_cast<uint32_t>(eight), 1);
        const int count = eight ? 4 : 16;
        for (int i = 0; i < count; ++i) {
            if (i % 3 == 0) {
                b.U(1, 1);
            } else {
                b.U(0, 1).U(static_cast<uint32_t>(i % 8), 3);
            }
        }
        b.UE(1).UE(3);  // intra_chroma_pred_mode 1, coded_block_pattern code 3 (intra: 0)
        ASSERT_EQ(kErrNone, m.Parse(b));
        EXPECT_EQ(m.header.transformSize8x8, eight);
        EXPECT_EQ(m.pi->predSummary, eight ? kPredIntra8x8 : kPredIntra4x4);
        const uint8_t* flags = eight ? m.pi->prevIntra8x8PredModeFlag : m.pi->prevIntra4x4PredModeFlag;
        const uint8_t* rems = eight ? m.pi->remIntra8x8PredMode : m.pi->remIntra4x4PredMode;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(flags[i], i % 3 == 0 ? 1 : 0) << i;
            if (i % 3 != 0) {
                EXPECT_EQ(rems[i], i % 8) << i;
            }
        }
        EXPECT_EQ(m.pi->intraChromaPredMode, 1);
        EXPECT_EQ(m.header.lumaCoded, 0);
    }
}

// I_PCM: the bits up to the byte boundary are skipped unread, then 256 luma and 128
// chroma bytes, or only the luma ones for a luma-only (auxiliary) macroblock and for a
// monochrome picture; the counts become 16 and the reader stands on the next byte.
TEST(CavlcMbLayer, PcmSamples) {
    struct Case {
        const char* what;
        int chromaFormatIdc, alphaMode;
        unsigned isAux;
        int lead;  // bits before mb_type so that mb_type ends on or off a byte boundary
        int samples;
    } cases[] = {
        {"4:2:0, mb_type ends mid-byte", 1, 0, 0, 0, 384},
        {"4:2:0, mb_type ends on a byte boundary", 1, 0, 0, 7, 384},
        {"auxiliary picture, luma only", 1, 1, 1, 0, 256},
        {"primary and auxiliary, auxiliary slice", 1, 3, 1, 3, 256},
        {"monochrome", 0, 0, 0, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MbLayer m(2, c.chromaFormatIdc);
        RbspBuilder b;
        b.U(0, c.lead).UE(25);  // I_PCM: 9 bits
        const uint64_t typeEnd = b.bits();
        // Alignment bits of value 1: they are skipped without being looked at.
        while (b.bits() % 8 != 0)
            b.U(1, 1);
        for (int i = 0; i < c.samples; ++i)
            b.U(static_cast<uint32_t>((i * 7 + 1) & 0xFF), 8);
        b.UE(0);  // the next macroblock's first code
        const uint64_t end = b.bits() - 1;
        b.Trailing();
        m.bytes = b.bytes();
        InitBitStreamDeco(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), &m.bs);
        ReadBits32(&m.bs, static_cast<unsigned>(c.lead));
        ASSERT_EQ(kErrNone, PullMacroblockLayer(&m.bs, 1, c.alphaMode, c.isAux, &m.mb));
        EXPECT_EQ(m.Position(), end) << "mb_type ended at " << typeEnd;
        EXPECT_EQ(m.bs.bitPos, 0);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(m.residual->levels[kResidualLuma + i], (i * 7 + 1) & 0xFF) << i;
        for (int i = 256; i < c.samples; ++i) {
            const int at = i < 320 ? kResidualCb + i - 256 : kResidualCr + i - 320;
            ASSERT_EQ(m.residual->levels[at], (i * 7 + 1) & 0xFF) << i;
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m.ctx.coeffNumbers.luma[i], 16);
        EXPECT_EQ(m.ctx.coeffNumbers.cb[0], c.samples == 384 ? 16 : 0);
        EXPECT_EQ(m.pi->interParts.numParts, 0);
    }
    // Fewer sample bytes than the macroblock needs.
    MbLayer m(2);
    RbspBuilder b;
    b.UE(25).U(0, 7);
    for (int i = 0; i < 300; ++i)
        b.U(0x80, 8);
    EXPECT_EQ(-1, m.Parse(b, 0, 0, false));
}

// te(): one inverted bit for a range of 1, ue(v) above it; field macroblocks of an MBAFF
// frame have twice the references plus one, up to 31 (a bound of 15 would refuse the
// field references of a slice with eight or more frame references).
TEST(CavlcMbLayer, RefIdxRangesAndBounds) {
    struct Case {
        const char* what;
        int activeMinus1;
        int fieldState;
        std::vector<uint32_t> code;  // bit 0x80000000 marks a single bit, else ue
        int status;
        int ref;
    } cases[] = {
        {"range 1: bit 1 is reference 0", 1, 0, {0x80000001}, kErrNone, 0},
        {"range 1: bit 0 is reference 1", 1, 0, {0x80000000}, kErrNone, 1},
        {"field macroblock, one frame reference: range 1", 0, 2, {0x80000000}, kErrNone, 1},
        {"range 2: ue 2", 2, 0, {2}, kErrNone, 2},
        {"range 2: ue 3 is refused", 2, 0, {3}, -1, 0},
        {"field macroblock, 16 frame references: 31", 15, 2, {31}, kErrNone, 31},
        {"field macroblock, 16 frame references: 20", 15, 2, {20}, kErrNone, 20},
        {"field macroblock, 16 frame references: 32 refused", 15, 2, {32}, -1, 0},
        {"frame macroblock, 16 references: 16 refused", 15, 1, {16}, -1, 0},
        {"a frame slice claiming 32 references: the list holds 32", 31, 2, {32}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MbLayer m(0);
        m.mb.mbFieldState = static_cast<uint8_t>(c.fieldState);
        m.mb.mbaffFrame = c.fieldState != 0;
        m.pi->numRefIdxL0ActiveMinus1 = static_cast<uint8_t>(c.activeMinus1);
        RbspBuilder b;
        b.UE(0);  // P_L0_16x16
        for (uint32_t v : c.code) {
            if (v & 0x80000000u) {
                b.U(v & 1, 1);
            } else {
                b.UE(v);
            }
        }
        b.SE(1).SE(1).UE(0);
        EXPECT_EQ(m.Parse(b), c.status);
        if (c.status == kErrNone) {
            EXPECT_EQ(m.part(0).refIdxL0, c.ref);
        }
    }
}

// The horizontal difference of +-8191 quarter samples is a code of 13 leading zeros (27
// bits); read exactly at every bit offset, also at the end of a byte.
TEST(CavlcMbLayer, LongMotionVectorDifferences) {
    for (int offset = 0; offset < 8; ++offset) {
        for (int x : {8191, -8191, 4096, -8192}) {
            MbLayer m(0);
            RbspBuilder b;
            b.U(0, offset);
            b.UE(0).SE(x).SE(-4095).UE(0);
            b.Trailing();
            m.bytes = b.bytes();
            InitBitStreamDeco(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), &m.bs);
            ReadBits32(&m.bs, static_cast<unsigned>(offset));
            ASSERT_EQ(kErrNone, PullMacroblockLayer(&m.bs, 1, 0, 0, &m.mb)) << offset;
            EXPECT_EQ(m.part(0).mvL0[0], x) << offset;
            EXPECT_EQ(m.part(0).mvL0[1], -4095);
        }
    }
}

// B_8x8 with a direct, a list-1, a bi and a list-0 sub-macroblock and two active
// references per list: direct reads nothing, list-1-only gets reference 32 on list 0.
TEST(CavlcMbLayer, SubMacroblocksReadOnlyTheListsTheyUse) {
    MbLayer m(1);
    m.pi->numRefIdxL0ActiveMinus1 = 1;
    m.pi->numRefIdxL1ActiveMinus1 = 1;
    RbspBuilder b;
    b.UE(22).UE(0).UE(2).UE(3).UE(1);  // B_8x8: B_Direct_8x8, B_L1_8x8, B_Bi_8x8, B_L0_8x8
    b.U(0, 1).U(1, 1);                  // ref_idx_l0 of the bi and the list-0 one: 1, 0
    b.U(1, 1).U(0, 1);                  // ref_idx_l1 of the list-1 and the bi one: 0, 1
    b.SE(5).SE(6).SE(7).SE(8);          // mvd_l0 of the bi and the list-0 one
    b.SE(-1).SE(-2).SE(-3).SE(-4);      // mvd_l1 of the list-1 and the bi one
    b.UE(0);                            // coded_block_pattern: inter code 0
    ASSERT_EQ(kErrNone, m.Parse(b));
    ASSERT_EQ(m.pi->interParts.numParts, 4);  // direct_8x8_inference: one partition each
    EXPECT_EQ(m.part(0).predMode, kPredDirect);
    EXPECT_EQ(m.part(0).refIdxL0, kRefIdxNone);
    EXPECT_EQ(m.part(0).refIdxL1, kRefIdxNone);
    EXPECT_EQ(m.part(1).refIdxL0, kRefIdxNone);
    EXPECT_EQ(m.part(1).refIdxL1, 0);
    EXPECT_EQ(m.part(2).refIdxL0, 1);
    EXPECT_EQ(m.part(2).refIdxL1, 1);
    EXPECT_EQ(m.part(3).refIdxL0, 0);
    EXPECT_EQ(m.part(3).refIdxL1, kRefIdxNone);
    EXPECT_EQ(m.part(2).mvL0[0], 5);
    EXPECT_EQ(m.part(3).mvL0[1], 8);
    EXPECT_EQ(m.part(1).mvL1[0], -1);
    EXPECT_EQ(m.part(2).mvL1[1], -4);
    EXPECT_EQ(m.part(0).mvL0[0], 0);
    EXPECT_EQ(m.part(1).mvL0[0], 0);
    EXPECT_EQ(m.part(3).mvL1[0], 0);
    EXPECT_EQ(m.part(0).layout, 0x00);
}

// transform_size_8x8_flag after coded_block_pattern: only with luma coded, the mode on,
// no partition below 8x8 and, for B_Direct_16x16, direct_8x8_inference.
TEST(CavlcMbLayer, WhenTheTransformFlagIsRead) {
    struct Case {
        const char* what;
        int sliceType, mbType;
        std::vector<int> subTypes;
        int inference;
        uint32_t cbpCode;  // inter column: 1 is luma 0, chroma 1 ... 2 is luma 1
        bool read;
    } cases[] = {
        {"P 16x16 with luma", 0, 0, {}, 1, 2, true},
        {"P 16x16 without luma", 0, 0, {}, 1, 1, false},
        {"P_8x8 of 8x8 sub-macroblocks", 0, 3, {0, 0, 0, 0}, 1, 2, true},
        {"P_8x8 with an 8x4 sub-macroblock", 0, 3, {0, 1, 0, 0}, 1, 2, false},
        {"B_Direct_16x16 with direct_8x8_inference", 1, 0, {}, 1, 2, true},
        {"B_Direct_16x16 without direct_8x8_inference", 1, 0, {}, 0, 2, false},
        {"B_8x8 with a direct sub-macroblock, inference", 1, 22, {0, 1, 1, 1}, 1, 2, true},
        {"B_8x8 with a direct sub-macroblock, no inference", 1, 22, {0, 1, 1, 1}, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t flag = 0; flag < 2; ++flag) {
            MbLayer m(c.sliceType);
            m.mb.transform8x8Mode = 1;
            m.pi->direct8x8Inference = static_cast<uint8_t>(c.inference);
            RbspBuilder b;
            b.UE(static_cast<uint32_t>(c.mbType));
            for (int t : c.subTypes)
                b.UE(static_cast<uint32_t>(t));
            // Motion-vector differences: one per list used by each partition.
            if (c.mbType == 0 && c.sliceType == 0) b.SE(0).SE(0);
            if (c.sliceType == 0 && c.mbType == 3) {
                for (int t : c.subTypes)
                    for (int p = 0; p < (t == 0 ? 1 : 2); ++p)
                        b.SE(0).SE(0);
            }
            if (c.mbType == 22) {
                for (int i = 1; i < 4; ++i)
                    b.SE(0).SE(0);
            }
            b.UE(c.cbpCode);
            if (c.read) b.U(flag, 1);
            b.SE(0);  // mb_qp_delta
            // The residual: "1" for each coded luma 4x4 block (nC 0: empty), chroma DC "01" x 2.
            const bool luma = c.cbpCode == 2;
            for (int i = 0; i < (luma ? 4 : 0); ++i)
                b.U(1, 1);
            if (!luma) b.U(1, 2).U(1, 2);
            const uint64_t end = b.bits();
            ASSERT_EQ(kErrNone, m.Parse(b));
            EXPECT_EQ(m.Position(), end);
            EXPECT_EQ(m.header.transformSize8x8, c.read ? flag : 0u);
        }
    }
}

TEST(CavlcMbLayer, RefusedCodes) {
    struct Case {
        const char* what;
        int sliceType, chromaFormatIdc;
        std::vector<uint32_t> ues;
        int status;
    } cases[] = {
        {"mb_type of a P slice beyond I_PCM", 0, 1, {31}, -1},
        {"mb_type beyond 8 bits", 2, 1, {256 + 1}, -1},
        {"coded_block_pattern code 48", 0, 1, {0, 0 /*mvd*/, 0, 48}, -1},
        {"monochrome coded_block_pattern code 16", 0, 0, {0, 0, 0, 16}, -1},
        {"sub_mb_type 4 of a P slice", 0, 1, {3, 4, 0, 0, 0}, -1},
        {"sub_mb_type 13 of a B slice", 1, 1, {22, 13, 0, 0, 0}, -1},
        {"4:2:2 is not supported", 2, 2, {1}, kErrFeatureUnsupported},
        {"slice type 10", 10, 1, {0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MbLayer m(c.sliceType, c.chromaFormatIdc);
        RbspBuilder b;
        for (uint32_t v : c.ues)
            b.UE(v);
        for (int i = 0; i < 8; ++i)
            b.UE(0);
        EXPECT_EQ(m.Parse(b), c.status);
    }
}

// Every read stops at the end of the slice data: a macroblock cut anywhere fails, and
// reading on through zeros (the long Exp-Golomb codes included) never passes the end.
TEST(CavlcMbLayer, SyntaxBeyondTheEndOfTheSliceDataFails) {
    RbspBuilder b;
    b.UE(0).SE(8191).SE(-300).UE(2).SE(3);  // P_L0_16x16 with luma block 0 coded
    // Block 0 with nC 0: TotalCoeff 3, TrailingOnes 3 ("00011"), signs, total_zeros 0
    // ("0101"); blocks 1-3 empty: nC 3 ("11"), 3 ("11"), 0 ("1").
    b.U(0b00011, 5).U(0b101, 3).U(0b0101, 4).U(0b11111, 5);
    const std::vector<uint8_t> whole = b.bytes();
    {
        MbLayer m(0);
        RbspBuilder full = b;
        ASSERT_EQ(kErrNone, m.Parse(full));
    }
    for (size_t cut = 0; cut + 1 < whole.size(); ++cut) {
        MbLayer m(0);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
        BitStream bs;
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
        EXPECT_EQ(-1, PullMacroblockLayer(&bs, 1, 0, 0, &m.mb)) << cut << " bytes";
    }
    // Only zeros: the Exp-Golomb reads give up after 32 of them.
    MbLayer m(0);
    std::vector<uint8_t> zeros(64, 0);
    InitBitStreamDeco(zeros.data(), static_cast<unsigned>(zeros.size()), &m.bs);
    EXPECT_EQ(-1, PullMacroblockLayer(&m.bs, 1, 0, 0, &m.mb));
    EXPECT_LE(BitStreamPosition(&m.bs), 65u * 8);
}

}  // namespace
