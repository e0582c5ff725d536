// Macroblock types in the library's terms: the class mapping of every slice type, the
// coded block patterns, the partition tables (count, modes, layout codes) of every P and
// B type and sub-macroblock type against the standard's shapes, skipped and direct
// macroblocks, and the layout tables that decode the layout codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"

namespace {

using namespace h264;

// Takes macroblock types through the library's steps one at a time, on records built in memory and
// with no bitstream. A raw mb_type becomes a class and a type in that class, SetMbPredInfo turns
// those into partitions, and for 8x8 types SetSubMbPredInfo then refines the same record by
// quadrant. The layout code left in partition 0 links these steps to Map4x4ToPartIdx, whose tables
// the last test checks on their own. Calls return 0 when they accept their input and -1 when they
// refuse it.
TEST(MbTypes, ClassesOfEverySliceType) {
    // Slice types 5 to 9 repeat 0 to 4, and an mb_type beyond the slice's own types is an intra
    // type with the count of those subtracted: 5 for P and SP, 23 for B, 1 for SI. So slice type 5
    // with mb_type 30 is intra type 30 - 5 = 25, and slice type 9 with mb_type 1 is intra type 0.
    struct Case {
        int sliceType, mbType, cls, type;
    } cases[] = {
        {2, 0, kMbClassI, 0},  {7, 25, kMbClassI, 25}, {0, 4, kMbClassP, 4}, {0, 5, kMbClassI, 0},
        {5, 30, kMbClassI, 25}, {3, 2, kMbClassP, 2},  {8, 6, kMbClassI, 1}, {1, 22, kMbClassB, 22},
        {1, 23, kMbClassI, 0},  {6, 0, kMbClassB, 0},  {4, 0, kMbClassSI, 0}, {9, 1, kMbClassI, 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so an output the call leaves unwritten fails the comparison.
        unsigned char cls = 99, type = 99;
        EXPECT_EQ(0, DecodeMacroBlockType(c.sliceType, static_cast<unsigned char>(c.mbType), &cls, &type));
        EXPECT_EQ(cls, c.cls) << c.sliceType << "/" << c.mbType;
        EXPECT_EQ(type, c.type) << c.sliceType << "/" << c.mbType;
    }
    unsigned char cls, type;
    // Slice types end at 9. Only the return value is checked for the refused ones, so the outputs
    // stay uninitialised and must not be read here.
    EXPECT_EQ(-1, DecodeMacroBlockType(10, 0, &cls, &type));
    EXPECT_EQ(-1, DecodeMacroBlockType(-1, 0, &cls, &type));
}

TEST(MbTypes, CodedBlockPatterns) {
    // A coded pattern holds luma in its low four bits and chroma above them: 0x2A gives luma 10
    // and chroma 2. Intra 16x16 types carry both in the type itself: for type 24, (24 - 1) / 12 =
    // 1 selects luma 15, and the remainder 11 / 4 = 2 is the chroma value.
    struct Case {
        int cls, type, pattern, alphaMode;
        unsigned isAux;
        int status, luma, chroma;  // chroma -1: not written
    } cases[] = {
        {kMbClassI, 13, 0, 0, 0, 0, 15, 0},    // Intra_16x16 with AC: luma 15
        {kMbClassI, 24, 0, 0, 0, 0, 15, 2},
        {kMbClassI, 1, 0x2F, 0, 0, 0, 0, 0},   // the coded pattern plays no part
        {kMbClassI, 12, 0, 0, 0, 0, 0, 2},
        {kMbClassP, 0, 0x2A, 0, 0, 0, 10, 2},
        {kMbClassB, 3, 0x30, 0, 0, -1, 0, -1},  // chroma 3
        {kMbClassB, 3, 0x30, 1, 0, 0, 0, 3},    // allowed in alpha mode 1
        {kMbClassB, 3, 0x35, 3, 1, 0, 5, -1},   // auxiliary macroblock: chroma not written
        {kMbClassB, 3, 0x35, 3, 0, -1, 5, -1},
    };
    for (const Case& c : cases) {
        unsigned char luma = 99, chroma = 99;
        EXPECT_EQ(c.status, DecodeCodedBlockPatternChromaLuma(static_cast<unsigned char>(c.cls),
                                                              static_cast<unsigned char>(c.type),
                                                              static_cast<unsigned char>(c.pattern), &chroma, &luma,
                                                              c.alphaMode, c.isAux));
        // Luma is compared for the refused rows too: pattern 0x35 without the auxiliary flag
        // returns -1 and still delivers luma 5.
        EXPECT_EQ(luma, c.luma);
        // Chroma is compared only on success. A row with status 0 and chroma -1 expects the
        // initial 99 to survive the call.
        if (c.status == 0) {
            EXPECT_EQ(chroma, c.chroma < 0 ? 99 : c.chroma);
        }
    }
}

std::unique_ptr<MbPredInfo> NewPredInfo(int inference = 1) {
    auto pi = std::make_unique<MbPredInfo>();
    // Clearing the record as raw bytes requires MbPredInfo to stay trivially copyable. The
    // inference flag has to be set after this, or it would be wiped.
    std::memset(pi.get(), 0, sizeof *pi);
    pi->direct8x8Inference = static_cast<uint8_t>(inference);
    return pi;
}

// The partitions of every P and B type: the count, the modes and the layout, whose
// partitions are the standard's shapes.
TEST(MbTypes, PartitionsOfEveryInterType) {
    for (int cls : {kMbClassP, kMbClassB}) {
        // P has types 0 to 4 and B has types 0 to 22; the first number past each range is tried
        // below as a refused type.
        const int types = cls == kMbClassP ? 5 : 23;
        for (int type = 0; type < types; ++type) {
            SCOPED_TRACE((cls == kMbClassP ? "P " : "B ") + std::to_string(type));
            auto pi = NewPredInfo();
            ASSERT_EQ(0, SetMbPredInfo(cls, type, 0, pi.get(), 0));
            const InterMbParts& ip = pi->interParts;
            const uint8_t shape = cls == kMbClassP ? mb_shape_in_P_MB[type] : mb_shape_in_B_MB_Dir8x8Infer[type];
            // B type 0 is direct. The record has the inference flag set, so it gets one partition
            // per 8x8 quadrant, and the shape checks below do not apply to it.
            if (cls == kMbClassB && type == 0) {
                EXPECT_EQ(pi->predSummary, kPredDirect);
                EXPECT_EQ(ip.numParts, 4);
                continue;
            }
            // Indexed by the shape tables' values: 0 is 16x16, 1 is 16x8, 2 is 8x16 and 3 is four
            // 8x8 quadrants.
            const int expectedParts[] = {1, 2, 2, 4};
            EXPECT_EQ(ip.numParts, expectedParts[shape]);
            if (shape == 3) {
                EXPECT_EQ(pi->predSummary, 0u);  // the sub-macroblock step sets the modes
                EXPECT_EQ(ip.parts[0].predMode, 0);
                continue;
            }
            const uint16_t layouts[] = {kLayout16x16, kLayout16x8, kLayout8x16};
            EXPECT_EQ(ip.parts[0].layout, layouts[shape]);
            // Partition 0 carries the layout code for the whole macroblock, and the code is the
            // index into the table. Sizes there have the width in the high byte and the height in
            // the low one, so 0x1008 is 16 wide and 8 high.
            const auto& entry = Map4x4ToPartIdx::mapPossibilities[ip.parts[0].layout];
            const uint16_t sizes[] = {0x1010, 0x1008, 0x0810};
            for (int p = 0; p < ip.numParts; ++p)
                EXPECT_EQ(entry.sizeOfPart[p], sizes[shape]);
            // The summary follows the first partition even where the second differs: B type 12
            // predicts from list 0 and then from both lists, and its summary is the list 0 mode.
            EXPECT_EQ(pi->predSummary, ip.parts[0].predMode);
            for (int p = 0; p < ip.numParts; ++p) {
                const uint8_t mode = ip.parts[p].predMode;
                // The mode has to equal one of the three values exactly, so a partition left at 0
                // or marked direct fails.
                EXPECT_TRUE(mode == kPredL0 || mode == kPredL1 || mode == kPredBi) << int(mode);
                if (cls == kMbClassP) {
                    EXPECT_EQ(mode, kPredL0);
                }
            }
        }
    }
    auto pi = NewPredInfo();
    // Each class is tried with the first type past its range. B_Skip is refused here even with
    // type 0, since skipped macroblocks are set up through DecodeSkippedMacroBlockLayer.
    EXPECT_EQ(-1, SetMbPredInfo(kMbClassP, 5, 0, pi.get(), 0));
    EXPECT_EQ(-1, SetMbPredInfo(kMbClassB, 23, 0, pi.get(), 0));
    EXPECT_EQ(-1, SetMbPredInfo(kMbClassI, 26, 0, pi.get(), 0));
    EXPECT_EQ(-1, SetMbPredInfo(kMbClassSI, 1, 0, pi.get(), 0));
    EXPECT_EQ(-1, SetMbPredInfo(kMbClassBSkip, 0, 0, pi.get(), 0));
    // I_NxN: 4x4 or 8x8 by the transform flag, no partitions.
    EXPECT_EQ(0, SetMbPredInfo(kMbClassI, 0, 1, pi.get(), 0));
    EXPECT_EQ(pi->predSummary, kPredIntra8x8);
    EXPECT_EQ(pi->interParts.numParts, 0);
    EXPECT_EQ(0, SetMbPredInfo(kMbClassI, 0, 0, pi.get(), 0));
    EXPECT_EQ(pi->predSummary, kPredIntra4x4);
}

// Sub-macroblocks: every type's partitions by quadrant, the layout bits, and B_Direct_8x8
// as one partition with direct_8x8_inference and four without.
TEST(MbTypes, SubMacroblocks) {
    for (int cls : {kMbClassP, kMbClassB}) {
        const int types = cls == kMbClassP ? 4 : 13;
        for (int inference = 0; inference < 2; ++inference) {
            for (int t = 0; t < types; ++t) {
                SCOPED_TRACE((cls == kMbClassP ? "P sub " : "B sub ") + std::to_string(t) + " inference " +
                             std::to_string(inference));
                auto pi = NewPredInfo(inference);
                // P type 3 and B type 22 are the 8x8 types, which leave the modes open. This call
                // comes first because SetSubMbPredInfo fills in the same interParts.
                ASSERT_EQ(0, SetMbPredInfo(cls, cls == kMbClassP ? 3 : 22, 0, pi.get(), 0));
                // The type under test sits in quadrants 0 and 2, between an undivided or direct
                // quadrant and one of four 4x4 parts, so a wrong count in one quadrant shifts the
                // partitions of the next. For P type 1 the counts are 2, 1, 2 and 4, nine in all.
                int sub[4] = {t, 0, t, cls == kMbClassP ? 3 : 12};
                int modes[4], counts[4];
                ASSERT_EQ(0, SetSubMbPredInfo(inference, cls, sub, modes, counts, &pi->interParts, 0, 3));
                const int total = counts[0] + counts[1] + counts[2] + counts[3];
                EXPECT_EQ(pi->interParts.numParts, total);
                const uint16_t layout = pi->interParts.parts[0].layout;
                // Codes below 0x100 hold two bits per quadrant, while the undivided, 16x8 and 8x16
                // layouts lie at 0x100 and above. The check stops the test before the code is used
                // as an index.
                ASSERT_LT(layout, 0x100);
                const auto& entry = Map4x4ToPartIdx::mapPossibilities[layout];
                // The layout's partitions cover each quadrant with its sub-macroblock's shape.
                for (int q = 0; q < 4; ++q) {
                    // B sub-type 0 is direct: with inference it counts as one 8x8 partition, and
                    // otherwise its size comes from the table as for the other types.
                    const int width = cls == kMbClassP ? sub_mb_part_width_in_P_MB[sub[q]]
                                      : inference && sub[q] == 0 ? 8
                                                                 : sub_mb_part_width_in_B_MB_Normal[sub[q]];
                    const int height = cls == kMbClassP ? sub_mb_part_height_in_P_MB[sub[q]]
                                       : inference && sub[q] == 0 ? 8
                                                                  : sub_mb_part_height_in_B_MB_Normal[sub[q]];
                    // Blocks are numbered quadrant by quadrant, four to each, so block 4 * q is
                    // the top-left one of quadrant q.
                    const int part = entry.partOfBlock[4 * q];
                    EXPECT_EQ(entry.sizeOfPart[part], width << 8 | height) << "quadrant " << q;
                    // A 4x8 shape, for example, gives (8 / 4) * (8 / 8) = 2 partitions.
                    EXPECT_EQ(counts[q], (8 / width) * (8 / height));
                }
                // Partitions are numbered straight through the quadrants, so p is not reset
                // between them. With counts 2, 1, 2 and 4, quadrant 2 starts at partition 3.
                int p = 0;
                for (int q = 0; q < 4; ++q) {
                    for (int s = 0; s < counts[q]; ++s, ++p)
                        EXPECT_EQ(pi->interParts.parts[p].predMode, modes[q]);
                }
            }
        }
    }
    auto pi = NewPredInfo(1);
    // The unknown type is in quadrant 0 for P and in quadrant 1 for B, so the second case also
    // shows that quadrants after the first are validated.
    int bad[4] = {4, 0, 0, 0}, modes[4], counts[4];
    EXPECT_EQ(-1, SetSubMbPredInfo(1, kMbClassP, bad, modes, counts, &pi->interParts, 0, 3));
    int badB[4] = {0, 13, 0, 0};
    EXPECT_EQ(-1, SetSubMbPredInfo(1, kMbClassB, badB, modes, counts, &pi->interParts, 0, 3));
}

TEST(MbTypes, SkippedAndDirectMacroblocks) {
    MacroBlock mb{};
    MacroBlockHeader h{};
    auto pi = NewPredInfo(1);
    MacroBlockContext ctx{};
    // Joins the header, the prediction record and the context to mb. The decode calls below
    // receive only mb, and their results are read back through these three records.
    MacroBlockSetInAndOut(&h, pi.get(), &ctx, nullptr, &mb);
    // P_Skip.
    mb.sliceType = 5;
    // Set beforehand so that the clearing of the flag for a skipped macroblock is visible.
    h.transformSize8x8 = 1;
    ASSERT_EQ(0, DecodeSkippedMacroBlockLayer(&mb));
    EXPECT_EQ(h.mbClass, kMbClassPSkip);
    EXPECT_EQ(h.transformSize8x8, 0);
    EXPECT_EQ(pi->interParts.numParts, 1);
    EXPECT_EQ(pi->interParts.parts[0].refIdxL0, 0);
    EXPECT_EQ(pi->interParts.parts[0].refIdxL1, kRefIdxNone);
    EXPECT_EQ(pi->interParts.parts[0].layout, kLayout16x16);
    EXPECT_EQ(pi->predSummary, kPredL0);
    // The partition count reaches the context record even before the test marks the slice as
    // CABAC.
    EXPECT_EQ(ctx.cabac.numParts, 1);
    // B_Skip in a CABAC slice fills the syntax-element record as skipped.
    mb.sliceType = 1;
    mb.isCabac = 1;
    ctx.cabac.mvdL0[3][0] = 7;
    ASSERT_EQ(0, DecodeSkippedMacroBlockLayer(&mb));
    EXPECT_EQ(h.mbClass, kMbClassBSkip);
    EXPECT_EQ(pi->interParts.numParts, 4);
    // Two zero bits per quadrant mean four undivided 8x8 partitions, which is what direct
    // prediction uses while the inference flag is set.
    EXPECT_EQ(pi->interParts.parts[0].layout, 0x00);
    EXPECT_EQ(ctx.cabac.skipFlag, 1);
    EXPECT_EQ(ctx.cabac.mbClass, kMbClassBSkip);
    EXPECT_EQ(ctx.cabac.numParts, 4);
    // Its vectors and references are left as they were: as a neighbour the skipped record
    // gives the ref_idx and mvd contexts nothing, where the same values in a coded B_L0_16x16
    // neighbour count.
    {
        ctx.cabac.parts = nullptr;
        ctx.cabac.partPredMode[0] = kPredL0;
        ctx.cabac.refIdxL0[0] = 3;
        ctx.cabac.mvdL0[0][0] = ctx.cabac.mvdL0[0][1] = 100;
        CABACSEInfo cur{};
        cur.mbClass = kMbClassB;
        cur.mbTypeInClass = 1;
        // Entries 0 and 1 are the two neighbours and entry 2 is the current macroblock. Both
        // neighbours point to one record, so its values count twice.
        CABACSEInfo* se[4] = {&ctx.cabac, &ctx.cabac, &cur, nullptr};
        for (int component = 0; component < 2; ++component) {
            EXPECT_EQ(0, CabacMvdInc(se, 0, kLayout16x16, 0, component, 0, 0));
        }
        EXPECT_EQ(0, CabacRefIdxInc(se, 0, kLayout16x16, 0, 0, 0));
        // A copy that differs from the skipped record only in its skip flag, class and type. The
        // vectors and references are the same, so the changed increments below come from those
        // three fields alone.
        CABACSEInfo coded = ctx.cabac;
        coded.skipFlag = 0;
        coded.mbClass = kMbClassB;
        coded.mbTypeInClass = 1;
        se[0] = se[1] = &coded;
        // The neighbours' absolute differences add up to 100 + 100 = 200, above the limit of 32
        // beyond which the increment is 2.
        EXPECT_EQ(2, CabacMvdInc(se, 0, kLayout16x16, 0, 0, 0, 0));
        // A reference index above 0 adds 1 for the left neighbour and 2 for the one above, giving
        // 3 when both have index 3.
        EXPECT_EQ(3, CabacRefIdxInc(se, 0, kLayout16x16, 0, 0, 0));
    }
    // Without direct_8x8_inference: sixteen 4x4 partitions.
    pi->direct8x8Inference = 0;
    ASSERT_EQ(0, DecodeSkippedMacroBlockLayer_Frame_CAVLC_BipredSlice(&h, pi.get(), 0));
    EXPECT_EQ(pi->interParts.numParts, 16);
    // All four two-bit fields are 3, which is four 4x4 partitions in each quadrant and sixteen in
    // total.
    EXPECT_EQ(pi->interParts.parts[0].layout, 0xFF);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pi->interParts.parts[i].predMode, kPredDirect);
    // An I slice leaves the header alone.
    mb.sliceType = 7;
    h.mbClass = 77;
    ASSERT_EQ(0, DecodeSkippedMacroBlockLayer(&mb));
    EXPECT_EQ(h.mbClass, 77);
    // The direct set-up needs a 16-byte aligned record.
    alignas(16) unsigned char raw[sizeof(MbPredInfo) + 16];
    // raw is aligned to 16, so raw + 4 is off by 4. The 16 spare bytes keep a whole record inside
    // the array at that address.
    EXPECT_EQ(-1, SetDirect16x16B_MbParts(reinterpret_cast<MbPredInfo*>(raw + 4)));
}

TEST(MbTypes, EncoderSetUp) {
    MacroBlockHeader h{};
    auto pi = NewPredInfo(0);
    h.mbClass = kMbClassP;
    h.mbTypeInClass = 3;
    int sub[4] = {0, 1, 2, 3};
    // Copied as raw bytes, so subMbType has to keep int-sized elements for the four types to land
    // in their places.
    std::memcpy(h.subMbType, sub, sizeof sub);
    ASSERT_EQ(0, SetPredInfo(1, 1, &h, pi.get()));
    // The record was created with the flag at 0, so the 1 comes from the arguments of SetPredInfo.
    EXPECT_EQ(pi->direct8x8Inference, 1);
    EXPECT_EQ(pi->interParts.numParts, 1 + 2 + 2 + 4);
    // Layout codes are not the sub-macroblock type numbers: P sub-type 1 (8x4) has code 2 and
    // sub-type 2 (4x8) has code 1. The four fields 0, 2, 1 and 3 together make 0xD8.
    EXPECT_EQ(pi->interParts.parts[0].layout, 0 | 2 << 2 | 1 << 4 | 3 << 6);
    // Quadrants 0 to 2 use partitions 0 to 4, so partition 5 is the first of quadrant 3.
    EXPECT_EQ(pi->interParts.parts[5].refIdxL0, 0);
    h.mbClass = kMbClassBSkip;
    h.mbTypeInClass = 1;
    EXPECT_EQ(-1, SetPredInfo(1, 1, &h, pi.get()));
    BiPartSrcDescriptor parts[16] = {};
    EXPECT_EQ(0, Set_mb_part_pred_mode(kMbClassB, 12, 0, parts));
    EXPECT_EQ(parts[0].predMode, kPredL0);
    EXPECT_EQ(parts[1].predMode, kPredBi);
    EXPECT_EQ(-1, Set_mb_part_pred_mode(kMbClassP, 5, 0, parts));
    // The type is valid here; the missing partition array alone makes the call fail.
    EXPECT_EQ(-1, Set_mb_part_pred_mode(kMbClassP, 0, 0, nullptr));
    EXPECT_EQ(-1, Set_mb_part_pred_mode(kMbClassBSkip, 0, 0, parts));
    MacroBlock mb{};
    mb.scalingTablesNeeded = 1;
    MacroBlockInitPerGroupEncoderOnly(nullptr, 45, &mb);
    EXPECT_EQ(mb.picWidthInMbs, 45u);
    EXPECT_EQ(mb.scalingTablesNeeded, 0);
    // The last entry of the second 8x8 list shows that the flat value 16 is filled in right to the
    // end.
    EXPECT_EQ(mb.scalingLists8x8[1][63], 16);
}

// Every layout code's table: each 4x4 block belongs to one partition, partitions are
// rectangles of their stated size whose top-left block is the one named, and the raster
// offsets agree with the block order.
TEST(Map4x4ToPartIdx, EveryLayoutCodeDescribesItsPartitions) {
    for (int code = 0; code < kLayoutCount; ++code) {
        SCOPED_TRACE("layout " + std::to_string(code));
        const auto& e = Map4x4ToPartIdx::mapPossibilities[code];
        int parts = 0;
        // The list of first blocks ends with 255 unless all sixteen entries are used. The bound is
        // tested first so that a full list is not read past its end.
        while (parts < 16 && e.firstBlockOfPart[parts] != 255)
            ++parts;
        // Below 0x100 the count is summed over the quadrants: 0xD8 has the fields 0, 2, 1 and 3,
        // hence 1 + 2 + 2 + 4 = 9 partitions.
        const int expected = code >= 0x100 ? (code == kLayout16x8 || code == kLayout8x16 ? 2 : 1) : [&] {
            int n = 0;
            for (int q = 0; q < 4; ++q) {
                const int t = (code >> (2 * q)) & 3;
                n += t == 0 ? 1 : t == 3 ? 4 : 2;
            }
            return n;
        }();
        ASSERT_EQ(parts, expected);
        for (int p = 0; p < parts; ++p) {
            const int w = e.sizeOfPart[p] >> 8, h = e.sizeOfPart[p] & 0xFF;
            const int b0 = e.firstBlockOfPart[p];
            const int x0 = topLeftColumnOfBlk4x4[b0], y0 = topLeftRowOfBlk4x4[b0];
            std::set<int> covered;
            for (int b = 0; b < 16; ++b) {
                if (e.partOfBlock[b] != p) continue;
                const int x = topLeftColumnOfBlk4x4[b], y = topLeftRowOfBlk4x4[b];
                // This shows that no block lies outside its partition's rectangle. Together with
                // the area count after the loop it also rules out holes: an 8x4 partition must own
                // exactly 2 * 1 blocks.
                EXPECT_TRUE(x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) << "block " << b;
                covered.insert(b);
                // The offset is the partition number times 16, looked up by raster position: a
                // block at x 8 and y 4 is entry 4 * 1 + 2 = 6.
                EXPECT_EQ(e.offsetOfRaster[4 * (y / 4) + x / 4], p << 4);
                EXPECT_EQ(yxRasterToBlk4x4IdxTable[4 * (y / 4) + x / 4], b);
            }
            EXPECT_EQ(static_cast<int>(covered.size()), (w / 4) * (h / 4)) << "partition " << p;
        }
    }
    // Each mask clears one quadrant's two bits and bit 8, so a new shape can be put in and the
    // code stays below 0x100. For quadrant 1 the cleared bits are 0x00C and 0x100.
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(0x1FF & ~Map4x4ToPartIdx::quadrantMasks[q] & 0x1FF, (3 << (2 * q)) | 0x100);
}

}  // namespace
