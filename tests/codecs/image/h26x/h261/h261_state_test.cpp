// The H.261 instance state and shared tables.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_quant.h"
#include "codecs/image/h26x/h261/h261_state.h"
#include "codecs/image/h26x/h261/h261_vlc.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"

namespace {

// Checks how the codec's instance records and shared tables are built, rebuilt and released. Most
// tests take a ready instance from the fixture, while the table and failure tests call the init
// and kill functions directly, shared tables first because an instance refers to them. The picture
// format decides sizes and layouts, and the role decides which tables exist. This sum of live
// pointers and handles is taken before and after a failed build, so a block that was not released
// shows up as a difference.
size_t LiveBlocks() {
    return LivePtrCount() + LiveHandleCount();
}

bool All(const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

TEST(H261State, InstanceRecordsByFormat) {
    struct Case {
        int32_t isCIF;
        H261SourceInfo info;
        int32_t chromaBytes;
    };
    // The luma size is width times height, 176 x 144 = 25344, and each chroma plane is a quarter
    // of it, 6336.
    const Case cases[] = {{0, {176, 144, 3, 99, 25344, 0}, 6336}, {1, {352, 288, 12, 396, 101376, 1}, 25344}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isCIF);
        for (int32_t role : {kH261DecodeRole, kH261EncodeRole}) {
            H261Instance inst(role, c.isCIF);
            H261InstanceGlobals* g = inst.g();
            ASSERT_NE(g, nullptr);
            // A bytewise comparison, so the values in the cases must follow the field order of the
            // record.
            EXPECT_EQ(0, std::memcmp(g->sourceInfo, &c.info, sizeof c.info));
            EXPECT_EQ(g->planeWidth[0], c.info.width);
            EXPECT_EQ(g->planeWidth[2], c.info.width / 2);
            EXPECT_EQ(g->planeHeight[1], c.info.height / 2);
            // Both stores start with luma 0 and chroma 128, the neutral value, so prediction from
            // a picture never decoded still has defined samples.
            for (H261FrameStore* f : {g->previous, g->current}) {
                EXPECT_TRUE(All(f->y, static_cast<size_t>(c.info.lumaSize), 0));
                EXPECT_TRUE(All(f->cb, static_cast<size_t>(c.chromaBytes), 128));
                EXPECT_TRUE(All(f->cr, static_cast<size_t>(c.chromaBytes), 128));
            }
            EXPECT_EQ(g->macroBlock->quant, 12);
            EXPECT_EQ(g->gob->gquant, 12);
            EXPECT_EQ(g->picture->tr, 1);
            EXPECT_EQ(g->picture->ptype, c.isCIF ? 4 : 0);
            EXPECT_EQ(g->sundry->currentFrameNumber, 0);
            // The whole array is set in both formats, including the entries beyond the 99
            // macroblocks of a QCIF picture.
            for (int32_t n = 0; n < kH261MaxMacroBlocks; ++n)
                ASSERT_EQ(g->sundry->refreshCount[n], 132);
            for (int32_t b = 0; b < 6; ++b)
                EXPECT_EQ(g->sundry->preFiltered[b], g->sundry->preFilteredBlock[b]);
            EXPECT_EQ(g->macroBlock->positions, c.isCIF ? inst.shared.mbTables352 : inst.shared.mbTables176);
            // Only a compressor's tables hold class codes; a decoder's motion state gets none.
            const H261SundryTables* t = inst.shared.sundryTables;
            EXPECT_EQ(g->motion->classTable,
                      role == kH261EncodeRole ? (c.isCIF ? t->mbClassCIF : t->mbClassQCIF) : nullptr);
            // Entry i has the low i bits set, for example 31 at i = 5. Entry 32 is treated apart
            // because shifting a 32-bit value by 32 is undefined.
            for (int32_t i = 0; i < 33; ++i)
                EXPECT_EQ(g->stream->mask[i], i == 32 ? 0xFFFFFFFFu : (1u << i) - 1);
            EXPECT_EQ(g->shared, &inst.shared);
        }
    }
}

TEST(H261State, SameFormatKeepsThePicturesOtherFormatRebuilds) {
    H261Instance inst(kH261DecodeRole, 0);
    H261InstanceGlobals* first = inst.g();
    // Marks the picture with a value the init does not write, so a later 99 proves that the plane
    // was neither cleared nor replaced.
    std::memset(first->current->y, 99, 176 * 144);
    EXPECT_EQ(H261_InitInstanceGlobals(&inst.storage, 176, 144, 0), kErrNone);
    EXPECT_EQ(inst.g(), first);
    EXPECT_TRUE(All(inst.g()->current->y, 176 * 144, 99));
    // The rebuild is judged by contents and not by address, since the allocator may hand a freed
    // address out again.
    EXPECT_EQ(H261_InitInstanceGlobals(&inst.storage, 352, 288, 1), kErrNone);
    EXPECT_EQ(inst.g()->isCIF, 1);
    EXPECT_TRUE(All(inst.g()->current->y, 352 * 288, 0));
    EXPECT_TRUE(All(inst.g()->previous->cr, 176 * 144, 128));
    // A size the fixed QCIF and CIF layouts cannot place is refused.
    EXPECT_EQ(H261_InitInstanceGlobals(&inst.storage, 176, 144, 1), kErrParam);
    EXPECT_EQ(inst.g(), nullptr);
    EXPECT_EQ(H261_InitInstanceGlobals(&inst.storage, 176, 144, 0), kErrNone);
}

TEST(H261State, SundryTablesByRole) {
    H261SharedTables enc{}, dec{};
    ASSERT_EQ(H261_InitSharedTables(&enc, kH261EncodeRole), kErrNone);
    ASSERT_EQ(H261_InitSharedTables(&dec, kH261DecodeRole), kErrNone);
    const H261SundryTables* e = enc.sundryTables;
    const H261SundryTables* d = dec.sundryTables;
    // Both roles need clipping and zigzag. The clip pointer is set inside its table, so indices
    // from -512 to 767 are valid and saturate to 0 to 255.
    for (const H261SundryTables* t : {e, d}) {
        EXPECT_EQ(t->clip[-512], 0);
        EXPECT_EQ(t->clip[-1], 0);
        EXPECT_EQ(t->clip[0], 0);
        EXPECT_EQ(t->clip[200], 200);
        EXPECT_EQ(t->clip[255], 255);
        EXPECT_EQ(t->clip[767], 255);
        // The first six scan positions as row and column: (0,0), (0,1), (1,0), (2,0), (1,1),
        // (0,2). Swapping the two arrays would transpose every block.
        const int32_t row[6] = {0, 0, 1, 2, 1, 0}, column[6] = {0, 1, 0, 0, 1, 2};
        for (int32_t n = 0; n < 6; ++n) {
            EXPECT_EQ(t->zigzagRow[n], row[n]) << n;
            EXPECT_EQ(t->zigzagColumn[n], column[n]) << n;
        }
        EXPECT_EQ(t->zigzagRow[63], 7);
        EXPECT_EQ(t->zigzagColumn[63], 7);
    }
    // Encoder tables stay null in a decoder, so code shared by both roles must not index them
    // without knowing the role.
    EXPECT_EQ(d->abs, nullptr);
    EXPECT_EQ(d->square, nullptr);
    EXPECT_EQ(d->mbClassCIF, nullptr);
    EXPECT_EQ(d->dctMul0, nullptr);
    EXPECT_EQ(dec.quantTables->quantRow[1], nullptr);  // dequantisation only
    EXPECT_NE(dec.vlcTables->tc1Decode, nullptr);
    // The table is lopsided: -8192 is valid but the top index is 8191. The square table reaches
    // 512 on both sides.
    EXPECT_EQ(e->abs[-8192], 8192);
    EXPECT_EQ(e->abs[8191], 8191);
    EXPECT_EQ(e->abs[-5], 5);
    EXPECT_EQ(e->square[-512], 262144);
    EXPECT_EQ(e->square[512], 262144);
    EXPECT_EQ(e->square[-3], 9);
    struct Float {
        const float* centre;
        int32_t k;
        uint32_t cBits;
    };
    // Constants are given as bit patterns and tested at both ends of each range, so neither
    // rounding in a decimal literal nor a short table can pass.
    const Float floats[] = {{e->dctMul0, -2048, 0x3EB504F3u}, {e->dctMul0, 2047, 0x3EB504F3u},
                            {e->dctMul1, -512, 0x3EFB14BEu},  {e->dctMul1, 511, 0x3EFB14BEu},
                            {e->dctMul2, -1024, 0x3EEC835Eu}, {e->dctMul2, 1023, 0x3EEC835Eu}};
    for (const Float& f : floats) {
        float c;
        std::memcpy(&c, &f.cBits, sizeof c);
        // The comparison is exact: each entry must be one single-precision product, not a running
        // sum that gathers rounding errors.
        EXPECT_EQ(f.centre[f.k], static_cast<float>(f.k) * c) << f.k;
    }
    struct Class {
        const uint8_t* table;
        int32_t index, code;
    };
    // Indices are row times macroblocks per row plus column, 11 for QCIF and 22 for CIF; 11 + 2 is
    // row 1, column 2.
    const Class classes[] = {
        {e->mbClassQCIF, 0, 5},           {e->mbClassQCIF, 10, 7},           {e->mbClassQCIF, 11 + 2, 14},
        {e->mbClassQCIF, 22 + 1, 13},     {e->mbClassQCIF, 88, 3},           {e->mbClassQCIF, 98, 1},
        {e->mbClassCIF, 10, 121},         {e->mbClassCIF, 22 + 10, 141},     {e->mbClassCIF, 44 + 0, 111},
        {e->mbClassCIF, 88 + 10, 155},    {e->mbClassCIF, 132 + 21, 131},    {e->mbClassCIF, 17 * 22 + 1, 0},
        {e->mbClassCIF, 16 * 22 + 2, 15}, {e->mbClassCIF, 14 * 22 + 10, 154}};
    for (const Class& c : classes)
        EXPECT_EQ(c.table[c.index], c.code) << c.index;

    // Building again fills only what is missing.
    H261SundryTables* kept = enc.sundryTables;
    // The same pointer afterwards shows that existing tables are kept, so a repeated init neither
    // leaks them nor invalidates references to them.
    EXPECT_EQ(H261_InitSharedTables(&enc, kH261EncodeRole), kErrNone);
    EXPECT_EQ(enc.sundryTables, kept);
    EXPECT_EQ(H261_KillSharedTables(&enc), kErrNone);
    EXPECT_EQ(H261_KillSharedTables(&dec), kErrNone);
    EXPECT_EQ(enc.sundryTables, nullptr);
    EXPECT_EQ(dec.vlcTables, nullptr);
    // A null table set is accepted by both calls and reported as success.
    EXPECT_EQ(H261_InitSharedTables(nullptr, 0), kErrNone);
    EXPECT_EQ(H261_KillSharedTables(nullptr), kErrNone);
}

TEST(H261State, AFailedBuildLeavesItsPartsForTheRelease) {
    const size_t before = LiveBlocks();
    {
        H261SharedTables shared{};
        // The tables are built before the limit is switched on, so the failure can only strike the
        // instance build.
        ASSERT_EQ(H261_InitSharedTables(&shared, kH261EncodeRole), kErrNone);
        H261ComponentStorage storage{nullptr, &shared};
        // The luma plane (101,376 bytes) cannot be had; the records before it can.
        VYSetMemoryTestFailAbove(60000, 60000);
        const VYStatus err = H261_InitInstanceGlobals(&storage, 352, 288, 1);
        // The hooks are global, so they are reset before any check can leave the test and pass the
        // limit on to others.
        VYResetMemoryTestHooks();
        EXPECT_NE(err, kErrNone);
        // A failed build does not clean up after itself: the caller still holds a partly filled
        // record and has to release it.
        ASSERT_NE(storage.instanceGlobals, nullptr);
        EXPECT_NE(storage.instanceGlobals->stream, nullptr);
        EXPECT_EQ(H261_KillInstanceGlobals(&storage.instanceGlobals), kErrNone);
        EXPECT_EQ(storage.instanceGlobals, nullptr);
        // The first release cleared the pointer, so a second one finds null and succeeds.
        EXPECT_EQ(H261_KillInstanceGlobals(&storage.instanceGlobals), kErrNone);
        EXPECT_EQ(H261_KillSharedTables(&shared), kErrNone);
    }
    EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace
