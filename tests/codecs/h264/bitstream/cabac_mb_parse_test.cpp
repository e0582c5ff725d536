// The CABAC macroblock layer's neighbour rules and element readers on small hand-made
// cases: the MBAFF rows of the left neighbour, coded_block_flag and mvd increments at the
// edges, the reference-index bound, and the B-slice intra suffix contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_binarization.h"
#include "codecs/h264/bitstream/cabac_contexts.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"

using namespace h264;

namespace {

// Checks the CABAC neighbour lookups against tables worked out by hand, and the element writers by
// encoding into a buffer and decoding it again. The neighbour tests pass four record pointers: the
// left macroblock, the one above, the current one and the lower one of the left pair, with nullptr
// for an absent one. The coding tests need a fixed order: bit stream, engine, contexts, elements,
// a terminating bin of 1, release of the engine, trailing bits. The decoding half must start its
// contexts with the same slice type, model and QP, and read the elements in the order they were
// written.
CABACSEInfo Record(uint8_t mbClass, uint8_t type, bool field = false) {
    CABACSEInfo r;
    std::memset(&r, 0, sizeof r);
    InvalidateCABACSEInfo(&r);
    r.mbClass = mbClass;
    r.mbTypeInClass = type;
    r.fieldDecodingFlag = field ? 1 : 0;
    return r;
}

TEST(CabacNeighbours, LeftRowsOfMbaffPairs) {
    CABACSEInfo top = Record(kMbClassP, 0), bottom = Record(kMbClassP, 0);
    CABACSEInfo cur = Record(kMbClassP, 0);
    struct Case {
        int fieldState;  // of the current macroblock: 0 no MBAFF, 1 frame, 2 field
        int isBottom;
        bool leftField;
        // The row asked for and the number of rows the macroblock is cut into: 4 for 4x4 blocks, 2
        // for 8x8 and chroma blocks.
        int row, rows;
        // Whether the neighbour is the lower macroblock of the left pair, the fourth pointer, and
        // not the first.
        bool fromA2;
        int expectRow;
    };
    const Case cases[] = {
        {0, 0, true, 3, 4, false, 3},   // not MBAFF: the same row of A
        {1, 0, false, 2, 4, false, 2},  // frame beside frame
        {2, 1, true, 1, 4, false, 1},   // field beside field
        {2, 0, false, 0, 4, false, 0},  // field beside frame: rows 0, 1 in the top one (its rows 0, 2)
        {2, 0, false, 1, 4, false, 2},
        {2, 1, false, 2, 4, true, 0},  // rows 2, 3 in the bottom one
        {2, 1, false, 3, 4, true, 2},
        {1, 0, true, 0, 4, false, 0},  // top frame beside field: rows 0, 0, 1, 1 of the top field
        {1, 0, true, 3, 4, false, 1},
        {1, 1, true, 0, 4, false, 2},  // bottom frame beside field: rows 2, 2, 3, 3
        {1, 1, true, 3, 4, false, 3},
        {2, 0, false, 1, 2, true, 0},  // chroma and 8x8 rows: field beside frame
        {1, 1, true, 0, 2, false, 1},  // bottom frame beside field: the lower row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.fieldState) + " bottom " + std::to_string(c.isBottom) +
                     " row " + std::to_string(c.row) + "/" + std::to_string(c.rows));
        // A pair is field or frame as a whole, so both left macroblocks get the same flag. The
        // current macroblock's own state goes in as the fieldState argument; its record's flag
        // stays 0.
        top.fieldDecodingFlag = bottom.fieldDecodingFlag = c.leftField ? 1 : 0;
        CABACSEInfo* se[4] = {&top, nullptr, &cur, &bottom};
        const LeftNeighbour l = LeftNeighbourRow(se, c.fieldState, c.isBottom, c.row, c.rows);
        EXPECT_EQ(l.info, c.fromA2 ? &bottom : &top);
        EXPECT_EQ(l.row, c.expectRow);
    }
}

// The increment is the left block's coded flag plus twice the flag of the block above, so 1 means
// left only, 2 above only and 3 both.
TEST(CabacNeighbours, CodedBlockFlagIncrementsAtTheEdges) {
    CABACSEInfo intra = Record(kMbClassI, 1), inter = Record(kMbClassP, 0), pcm = Record(kMbClassI, 25);
    CABACSEInfo left = Record(kMbClassP, 0);
    // The bit index is x + 4 * y from kCbfLuma. A current block in column 0 looks at column 3 of
    // the left macroblock in its own row, so y = 2 finds this bit and y = 1 does not.
    left.codedBlockFlags = uint64_t{1} << (kCbfLuma + 3 + 4 * 2);  // its block (3, 2)
    struct Case {
        CABACSEInfo* a;
        CABACSEInfo* b;
        CABACSEInfo* cur;
        int type, x, y;
        int inc;
    };
    const Case cases[] = {
        {nullptr, nullptr, &intra, kBlockLumaAC, 0, 0, 3},  // absent neighbours of an intra macroblock: coded
        {nullptr, nullptr, &inter, kBlockLuma4x4, 0, 0, 0},  // of an inter one: not coded
        {&pcm, &pcm, &inter, kBlockLuma4x4, 0, 0, 3},        // I_PCM neighbours: coded
        {&left, nullptr, &inter, kBlockLuma4x4, 0, 2, 1},    // the left one's bit of its right column
        {&left, nullptr, &inter, kBlockLuma4x4, 0, 1, 0},    // another row
        {&pcm, &inter, &intra, kBlockChromaDC, 0, 0, 1},     // DC: the same DC bit
        {nullptr, &inter, &intra, kBlockChromaAC, 0, 0, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // Just the current record is cleared, so the bit set in left lasts through the loop. The
        // inter record has been current, and so cleared, before the last two cases use it as the
        // neighbour above.
        c.cur->codedBlockFlags = 0;
        CABACSEInfo* se[4] = {c.a, c.b, c.cur, nullptr};
        EXPECT_EQ(CabacCbfInc(se, c.type, 0, IsIntra(c.cur), c.x, c.y, 0, 0), c.inc);
    }
}

// With no macroblock above, the sum of neighbouring mvds is the left one's magnitude alone: below
// 3 gives 0, 3 to 32 gives 1, more gives 2. The values are picked so that scaling crosses a limit:
// 17 alone would give 1, doubled to 34 it gives 2.
TEST(CabacNeighbours, VerticalMvdOfFieldAndFrameNeighboursIsScaled) {
    BiPartSrcDescriptor parts[16] = {};
    parts[0].layout = kLayout16x16;
    CABACSEInfo a = Record(kMbClassP, 0), cur = Record(kMbClassP, 0);
    a.parts = parts;
    // The neighbour has to predict from list 0 with a valid reference, as an mvd of an unused list
    // counts as 0.
    a.partPredMode[0] = kPredL0;
    a.refIdxL0[0] = 0;
    struct Case {
        int fieldState;
        bool neighbourField;
        int16_t mvd;
        int inc;
    };
    const Case cases[] = {
        {0, true, 2, 0},                     // no MBAFF: 2, below 3
        {1, true, 2, 1},                     // frame macroblock, field neighbour: doubled to 4
        {1, true, 17, 2},                    // 34, above 32
        {2, false, 5, 0},                    // field macroblock, frame neighbour: halved to 2
        {2, false, 66, 2}, {2, true, 5, 1},  // both field: as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.fieldState) + " mvd " + std::to_string(c.mvd));
        a.fieldDecodingFlag = c.neighbourField ? 1 : 0;
        // Both components hold the same value, so a difference between the two checks can come
        // only from the vertical scaling.
        a.mvdL0[0][1] = c.mvd;
        a.mvdL0[0][0] = c.mvd;
        // The same record stands for both macroblocks of the left pair, so the result doesn't
        // depend on which one the MBAFF row rule picks.
        CABACSEInfo* se[4] = {&a, nullptr, &cur, &a};
        EXPECT_EQ(CabacMvdInc(se, 0, kLayout16x16, 0, 1, c.fieldState, 0), c.inc);
        // The horizontal component is never scaled.
        const int h = c.mvd < 3 ? 0 : c.mvd <= 32 ? 1 : 2;
        EXPECT_EQ(CabacMvdInc(se, 0, kLayout16x16, 0, 0, c.fieldState, 0), h);
    }
}

// The B-slice Intra_16x16 suffix is read with ctxIdx 18-20, whose initial values are those
// of the standard's 33-35 in every model.
TEST(CabacNeighbours, BSliceIntraSuffixContextsStartAsTheStandardsOnes) {
    // The starting state of a context is computed from m, n and the slice QP, so equal pairs mean
    // equal states at every QP.
    for (int idc = 0; idc < 3; ++idc) {
        for (int i = 0; i < 3; ++i) {
            const CabacInitPair used = CabacInitPairFor(0, idc, 18 + i);
            const CabacInitPair standard = CabacInitPairFor(0, idc, 33 + i);
            EXPECT_EQ(used.m, standard.m) << "model " << idc << " ctx " << 18 + i;
            EXPECT_EQ(used.n, standard.n) << "model " << idc << " ctx " << 18 + i;
        }
    }
}

// A reference index outside the active list is refused before any lookup.
TEST(CabacElements, RefIdxBeyondTheActiveListsFails) {
    // For a list of activeMinus1 + 1 entries the highest index is activeMinus1 in a frame
    // macroblock and 2 * activeMinus1 + 1 in a field one. With activeMinus1 = 2 these are 2 and 5,
    // so 3 and 6 are the first ones refused.
    struct Case {
        int written;
        int activeMinus1;
        int fieldState;
        bool ok;
    };
    const Case cases[] = {
        {2, 2, 0, true},  {3, 2, 0, false},  {5, 2, 2, true},  // field macroblocks: twice the list
        {6, 2, 2, false}, {31, 15, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ref " + std::to_string(c.written) + " of " + std::to_string(c.activeMinus1 + 1));
        auto pi = std::make_unique<MbPredInfo>();
        std::memset(pi.get(), 0, sizeof *pi);
        // Set after the memset, which would wipe it. The reader takes its bound from here.
        pi->numRefIdxL0ActiveMinus1 = static_cast<uint8_t>(c.activeMinus1);
        ASSERT_EQ(0, SetMbPredInfo(kMbClassP, 0, 0, pi.get(), 0));
        pi->interParts.parts[0].refIdxL0 = static_cast<uint8_t>(c.written);
        // mvL0 carries the coded difference here, with no prediction added: the pull hands back
        // the same -2048 in mvL0 and in the record's mvdL0.
        pi->interParts.parts[0].mvL0[0] = 9;
        pi->interParts.parts[0].mvL0[1] = -2048;
        CABACSEInfo wrec = Record(kMbClassP, 0), rrec = Record(kMbClassP, 0);
        // The partition count and modes are put into the records by hand on both sides before the
        // push and the pull.
        wrec.numParts = rrec.numParts = 1;
        wrec.partPredMode[0] = rrec.partPredMode[0] = kPredL0;

        std::vector<uint8_t> buffer(256, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, &w);
        ASSERT_TRUE(InitCABACCompContext(&enc, 0, 0, 26));
        CABACSEInfo* wse[4] = {nullptr, nullptr, &wrec, nullptr};
        // Field macroblocks code ref_idx whatever the list length (fieldMode 2).
        MbPred_AE_Push(&enc, wse, c.fieldState, 1, pi.get());
        AE_EncodeTerminate(&enc.env, 1);
        ReleaseCABACCompEngine(&enc);
        rbsp_slice_trailing_bits_push(&w);

        BitStream r;
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &r);
        NonOptCabacDecInfo dec;
        InitCABACDecoEngine(&dec, &r);
        ASSERT_TRUE(InitCABACDecoContext(&dec, 0, 0, 26));
        CABACSEInfo* rse[4] = {nullptr, nullptr, &rrec, nullptr};
        // One MbPredInfo serves both directions, so the written values are cleared first;
        // otherwise the checks below could pass on leftovers.
        pi->interParts.parts[0].refIdxL0 = 0;
        pi->interParts.parts[0].mvL0[0] = pi->interParts.parts[0].mvL0[1] = 0;
        const int status = MbPred_AE_Pull(&dec, rse, c.fieldState, 1, pi.get(), 0, 0);
        // After a refusal the decoder stands in the middle of the macroblock, so neither the mvds
        // nor the terminating bin can be compared.
        if (!c.ok) {
            EXPECT_EQ(status, -1);
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(pi->interParts.parts[0].refIdxL0, c.written);
        EXPECT_EQ(pi->interParts.parts[0].mvL0[0], 9);
        EXPECT_EQ(pi->interParts.parts[0].mvL0[1], -2048);
        EXPECT_EQ(rrec.refIdxL0[0], c.written);
        EXPECT_EQ(rrec.mvdL0[0][1], -2048);
        // Reading the terminating 1 straight after the mvds shows that the pull consumed exactly
        // the bins that were pushed.
        EXPECT_EQ(AE_DecodeTerminate(&dec.env), 1u);
    }
}

// P_8x8ref0 has no CABAC binarization: it is written as P_8x8 with its reference indices
// (all 0), which a decoder of P_8x8 reads with the mvds that follow.
TEST(CabacElements, P8x8Ref0IsWrittenAsP8x8WithItsReferenceIndices) {
    auto pi = std::make_unique<MbPredInfo>();
    std::memset(pi.get(), 0, sizeof *pi);
    pi->numRefIdxL0ActiveMinus1 = 2;
    // One sub-macroblock of each P type: 8x8, 8x4, 4x8 and 4x4, hence 1 + 2 + 2 + 4 = 9
    // partitions.
    int subTypes[4] = {0, 1, 2, 3}, subModes[4] = {}, subParts[4] = {};
    ASSERT_EQ(0, SetMbPredInfo(kMbClassP, 4, 0, pi.get(), 0));
    ASSERT_EQ(0, SetSubMbPredInfo(1, kMbClassP, subTypes, subModes, subParts, &pi->interParts, 0, 3));
    const int n = pi->interParts.numParts;
    ASSERT_EQ(n, 1 + 2 + 2 + 4);
    for (int p = 0; p < n; ++p) {
        pi->interParts.parts[p].refIdxL0 = 0;
        // Each partition gets its own pair, from (-7, 0) to (17, 320), so a swapped or skipped mvd
        // shows.
        pi->interParts.parts[p].mvL0[0] = static_cast<int16_t>(3 * p - 7);
        pi->interParts.parts[p].mvL0[1] = static_cast<int16_t>(40 * p);
    }
    CABACSEInfo wrec = Record(kMbClassP, 4);
    wrec.numParts = static_cast<uint8_t>(n);
    for (int p = 0; p < n; ++p)
        wrec.partPredMode[p] = pi->interParts.parts[p].predMode;
    std::vector<uint8_t> buffer(512, 0);
    BitStream w;
    InitBitStreamComp(buffer.data(), &w);
    CABACCompInfo enc;
    InitCABACCompEngine(&enc, &w);
    ASSERT_TRUE(InitCABACCompContext(&enc, 0, 0, 28));
    CABACSEInfo* wse[4] = {nullptr, nullptr, &wrec, nullptr};
    // The writer is given type 4 throughout, while the reading half below works with type 3, the
    // one it finds in the stream.
    ASSERT_EQ(0, MacroBlockType_AE_Push(&enc, wse, 0, 4));
    ASSERT_EQ(0, SubMbTypes_AE_Push(&enc, 0, subTypes));
    SubMbPred_AE_Push(&enc, wse, kMbClassP, 4, subTypes, subModes, subParts, 0, 1, pi.get());
    AE_EncodeTerminate(&enc.env, 1);
    ReleaseCABACCompEngine(&enc);
    rbsp_slice_trailing_bits_push(&w);

    BitStream r;
    InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &r);
    NonOptCabacDecInfo dec;
    InitCABACDecoEngine(&dec, &r);
    ASSERT_TRUE(InitCABACDecoContext(&dec, 0, 0, 28));
    CABACSEInfo rrec = Record(kMbClassP, 3);
    CABACSEInfo* rse[4] = {nullptr, nullptr, &rrec, nullptr};
    uint8_t type = 0;
    ASSERT_EQ(0, MacroBlockType_AE_Pull(&dec, rse, 0, &type));
    EXPECT_EQ(type, 3);  // P_8x8
    int readTypes[4] = {}, readModes[4] = {}, readParts[4] = {};
    ASSERT_EQ(0, SubMbTypes_AE_Pull(&dec, 0, readTypes));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readTypes[i], subTypes[i]);
    auto read = std::make_unique<MbPredInfo>();
    std::memset(read.get(), 0, sizeof *read);
    read->numRefIdxL0ActiveMinus1 = 2;
    ASSERT_EQ(0, SetMbPredInfo(kMbClassP, 3, 0, read.get(), 0));
    // Fills readModes and readParts and splits the partitions from the types just read. The pull
    // needs them to know how many mvds follow.
    ASSERT_EQ(0, SetSubMbPredInfo(1, kMbClassP, readTypes, readModes, readParts, &read->interParts, 0, 3));
    rrec.numParts = static_cast<uint8_t>(n);
    for (int p = 0; p < n; ++p) {
        rrec.partPredMode[p] = read->interParts.parts[p].predMode;
        // 7 lies outside the list of three, so the zeros checked below must have come from the
        // stream.
        read->interParts.parts[p].refIdxL0 = 7;
    }
    ASSERT_EQ(
        0, SubMbPred_AE_Pull(&dec, rse, kMbClassP, 3, readTypes, readModes, readParts, 0, 1, read.get(), 0));
    for (int p = 0; p < n; ++p) {
        EXPECT_EQ(read->interParts.parts[p].refIdxL0, 0) << "partition " << p;
        EXPECT_EQ(read->interParts.parts[p].mvL0[0], 3 * p - 7) << "partition " << p;
        EXPECT_EQ(read->interParts.parts[p].mvL0[1], 40 * p) << "partition " << p;
    }
    EXPECT_EQ(AE_DecodeTerminate(&dec.env), 1u);
}

// Bin strings of the writers, read back bin by bin with the contexts each element's bins use.
TEST(CabacElements, WrittenBinStrings) {
    struct Bin {
        // With a context other than the writer's, the decoder's interval parts from the encoder's,
        // and this bin or a later one is likely to differ.
        int ctx;  // -1 bypass, -2 terminating
        unsigned value;
    };
    struct Case {
        const char* what;
        std::function<void(CABACCompInfo*)> write;
        std::vector<Bin> bins;
    };
    CABACSEInfo rec = Record(kMbClassI, 0);
    CABACSEInfo* se[4] = {nullptr, nullptr, &rec, nullptr};
    // The B-slice type is 23 + 12, where 12 = 1 + mode 3 + 4 * chroma 2. Six bins 111101 announce
    // an intra type, then come 1 for not I_NxN, the terminating 0 for not I_PCM, 0 for no luma AC,
    // 11 for chroma 2 and 11 for mode 3. For mvd 9 the prefix is nine ones, its maximum; the
    // suffix is an Exp-Golomb code of order 3 for 9 - 9 = 0, four zero bins, and the last zero is
    // the sign.
    std::vector<Case> cases = {
        {"P-slice I_PCM",
         [&](CABACCompInfo* e) { MacroBlockType_AE_Push(e, se, 0, 30); },
         {{14, 1}, {17, 1}, {-2, 1}}},
        {"P_8x8ref0 as P_8x8",
         [&](CABACCompInfo* e) { MacroBlockType_AE_Push(e, se, 0, 4); },
         {{14, 0}, {15, 0}, {16, 1}}},
        {"B-slice Intra_16x16 with chroma 2",
         [&](CABACCompInfo* e) { MacroBlockType_AE_Push(e, se, 1, 23 + 1 + 8 + 3); },
         {{27, 1},
          {30, 1},
          {31, 1},
          {32, 1},
          {32, 0},
          {32, 1},
          {32, 1},
          {-2, 0},
          {18, 0},
          {19, 1},
          {19, 1},
          {20, 1},
          {20, 1}}},
        {"level 15",
         [&](CABACCompInfo* e) {
             // Position 0 is zero and position 1 holds the last level: after the coded flag come
             // significant 0, then significant 1 and last 1.
             const int16_t levels[16] = {0, 15};
             rec.codedBlockFlags = 0;
             ResidualBlockCABAC_Push(e, se, kBlockLuma4x4, 0, 1, 0, 0, 1, 0, levels, 16);
         },
         [] {
             std::vector<Bin> b = {
                 {85 + 4 * 2 + 3, 1}, {134 + 0, 0}, {134 + 1, 1}, {195 + 1, 1}, {247 + 1, 1}};
             // The prefix of 15 - 1 = 14 is fourteen ones, its maximum: one with the first level
             // context and these thirteen with the next.
             for (int i = 0; i < 13; ++i)
                 b.push_back({252, 1});
             b.push_back({-1, 0});  // the suffix 0
             b.push_back({-1, 0});  // the sign
             return b;
         }()},
        {"mvd 9",
         [&](CABACCompInfo* e) { Mvd_AE_Encode(e, 40, 0, 9); },
         {{40, 1},
          {43, 1},
          {44, 1},
          {45, 1},
          {46, 1},
          {46, 1},
          {46, 1},
          {46, 1},
          {46, 1},
          {-1, 0},
          {-1, 0},
          {-1, 0},
          {-1, 0},
          {-1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(256, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, &w);
        // All cases share this B-slice start, the P-slice types too. The bins don't depend on it,
        // as long as the decoder below starts from the same states.
        ASSERT_TRUE(InitCABACCompContext(&enc, 0, 1, 30));
        c.write(&enc);
        AE_EncodeTerminate(&enc.env, 1);
        ReleaseCABACCompEngine(&enc);
        rbsp_slice_trailing_bits_push(&w);
        BitStream r;
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &r);
        NonOptCabacDecInfo dec;
        InitCABACDecoEngine(&dec, &r);
        ASSERT_TRUE(InitCABACDecoContext(&dec, 0, 1, 30));
        for (size_t i = 0; i < c.bins.size(); ++i) {
            const Bin& b = c.bins[i];
            const unsigned got = b.ctx == -1   ? AE_DecodeBypass(&dec.env)
                                 : b.ctx == -2 ? AE_DecodeTerminate(&dec.env)
                                               : AE_DecodeDecision(&dec.env, &dec.contexts[b.ctx]);
            EXPECT_EQ(got, b.value) << "bin " << i;
        }
        EXPECT_EQ(AE_DecodeTerminate(&dec.env), 1u);
    }
}

}  // namespace
