// Frames and their pool: what each frame kind is made with, what a freed frame is reset
// to, how the pool recycles, holds back and grows, and that a decoded picture's
// descriptor chunks come back so that pictures cost no new storage in steady state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "host/core/status.h"

namespace {

using namespace h264;

// Each test here builds frames or a frame pool by hand, plays the part of the decoder by setting
// fields on them, and checks what creation, freeing and reuse leave behind. The fixture gives
// every test that uses it a new DescriptorAllocator, whose inUseCount and blockCount show whether
// motion descriptor chunks went back and whether storage grew. Frames draw on that allocator, so a
// test disposes its frames or its list before TearDown disposes the allocator. The two aliases
// only give the same fixture two suite names. The tests of FrameTypeRecord and
// DecodeComplexityInfo work on plain records and need no fixture.
struct FrameFixture : ::testing::Test {
    DescriptorAllocator* allocator = nullptr;
    void SetUp() override { allocator = DescriptorAllocator::New(); }
    void TearDown() override { allocator->Dispose(); }
};

using Frames = FrameFixture;
using FramePool = FrameFixture;

TEST_F(Frames, EachKindIsMadeWithItsStores) {
    struct Case {
        int kind;
        bool pixels, fieldCaches, analysis;
        uint32_t entries;  // motion store entries of a 40 x 24 picture (3 x 2 macroblocks)
    };
    // Sides round up to whole macroblocks: 40 / 16 gives 3 and 24 / 16 gives 2, so 6 entries.
    // Kinds 3 and 4 hold twice that, 12, and kind 2 has neither pixels nor a motion store.
    const Case cases[] = {
        {0, true, false, true, 6},   {1, true, false, false, 6}, {2, false, false, false, 0},
        {3, true, false, false, 12}, {4, true, true, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Frame* f = nullptr;
        ASSERT_EQ(0, NewFrame(&f, 40, 24, c.kind, 2, allocator));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pixelLess, c.pixels ? 0 : 1);
        EXPECT_EQ(f->pixels.buffer != nullptr, c.pixels);
        EXPECT_EQ(f->pixels.caches[0] != nullptr, c.pixels);
        EXPECT_EQ(f->pixels.caches[1] != nullptr && f->pixels.caches[2] != nullptr, c.fieldCaches);
        EXPECT_EQ(f->motionVectorCache.numMbs, c.entries);
        // The 2 passed to NewFrame is the number of descriptor allocators, one for each decoding
        // thread; a frame without a motion store has none.
        EXPECT_EQ(f->motionVectorCache.allocatorCount, c.pixels ? 2u : 0u);
        // A new store has no descriptors of its own: its entries all point at the shared one, so
        // they can be read before any macroblock is decoded.
        for (uint32_t i = 0; i < c.entries; ++i)
            EXPECT_EQ(f->motionVectorCache.mbParts[i], f->motionVectorCache.sharedPtr[0]);
        EXPECT_EQ(f->longTermFrameIdx, -1);

        // The analysis records: only encoder frames, sized in macroblocks, in their
        // "nothing found" state.
        EXPECT_EQ(f->motionInfo.mbMotion != nullptr, c.analysis);
        EXPECT_EQ(f->motionAnalysis.motion16x16 != nullptr, c.analysis);
        EXPECT_EQ(f->visualActivity.texture != nullptr, c.analysis);
        EXPECT_EQ(f->flatness.blockCosts != nullptr, c.analysis);
        if (c.analysis) {
            EXPECT_EQ(f->motionInfo.mbWidth * f->motionInfo.mbHeight, 6u);
            // Index 5 is the last of the 6 macroblocks, so these checks also show that the initial
            // state reaches the end of the arrays.
            EXPECT_EQ(f->motionInfo.mbMotion[5].cost, 0x7FFFFFFF);
            EXPECT_EQ(f->motionInfo.mbMotion[5].parts[15].refIdx[1], 0x20);
            EXPECT_EQ(f->motionAnalysis.motion16x16[5].mv[1].y, 0x7FFF);
            EXPECT_EQ(f->motionAnalysis.motion16x16[5].costs[2].cost, 0xFFFFFFFFu);
            EXPECT_EQ(f->visualActivity.rows, 2u);
            EXPECT_EQ(f->visualActivity.columns, 3u);
            EXPECT_EQ(f->visualActivity.scaleFactor, 1.0f);
            // The table is indexed by a signed value plus 128: 0 costs 0, -3 costs 1 and +6 costs
            // 3, while +7 jumps to 64. Entry 0 stands for -128 and costs 64 as well.
            EXPECT_EQ(f->flatness.costTable[128], 0u);
            EXPECT_EQ(f->flatness.costTable[128 - 3], 1u);
            EXPECT_EQ(f->flatness.costTable[128 + 6], 3u);
            EXPECT_EQ(f->flatness.costTable[128 + 7], 64u);
            EXPECT_EQ(f->flatness.costTable[0], 64u);
        }
        // Every kind carries reset decode-complexity records.
        EXPECT_EQ(f->complexity.inter.mvMin.horizontal, 32767);
        // The empty range is inverted, with the minimum at the top of the 16-bit range and the
        // maximum at the bottom, so the first vector merged in replaces both.
        EXPECT_EQ(f->complexity.inter.mvMax.vertical, -32768);
        EXPECT_EQ(f->complexityOptions.targetComplexity, 0xFFFFFFFFu);
        EXPECT_EQ(f->complexityOptions.factorB, 1.0f);
        DisposeFrame(f);
    }
    DisposeFrame(nullptr);
}

TEST_F(Frames, SizesOutsideThePictureRangeAreRefused) {
    struct Case {
        int32_t width, height, kind;
    };
    // A side must be 1 to 8192 and a kind 0 to 4. The last case shows that the size is checked
    // even for kind 2, which stores no pixels.
    const Case cases[] = {{0, 16, 1},    {16, 0, 1},  {-16, 16, 1}, {8193, 16, 1},
                          {16, 8193, 3}, {16, 16, 5}, {16, 16, -1}, {0, 0, 2}};
    for (const Case& c : cases) {
        // Any non-null value will do, as it is never dereferenced: if NewFrame failed without
        // writing its output, the null check below would catch it.
        Frame* f = reinterpret_cast<Frame*>(this);  // must be cleared
        EXPECT_EQ(kErrParam, NewFrame(&f, c.width, c.height, c.kind, 1, allocator))
            << c.width << "x" << c.height << " kind " << c.kind;
        EXPECT_EQ(f, nullptr);
    }
    // The largest side is accepted.
    Frame* f = nullptr;
    ASSERT_EQ(0, NewFrame(&f, 8192, 16, 1, 1, allocator));
    // 8192 / 16 is 512 macroblocks in a single row, and kind 1 keeps one entry for each.
    EXPECT_EQ(f->motionVectorCache.numMbs, 512u);
    DisposeFrame(f);
}

TEST_F(Frames, MarkAsFreeResetsADecodedPicture) {
    // Kind 4 has the two further caches and the doubled motion store that kind 1 lacks, so both
    // layouts go through the reset.
    for (int kind : {1, 4}) {
        SCOPED_TRACE(kind);
        Frame* f = nullptr;
        ASSERT_EQ(0, NewFrame(&f, 64, 48, kind, 1, allocator));
        // A decoded, referenced, held picture with stored motion and filled caches.
        f->hold = f->inBuffer = 1;
        f->longTermFlag = f->referenceFlag = f->reconstructed = f->outputDone = 1;
        f->idrFlag = 1;
        f->sliceType = 1;
        f->directSpatialMvPred = 1;
        f->pictureStatus[0] = f->pictureStatus[3] = 7;
        f->complexity.qpSum = 99;
        f->complexityOptions.enabled = 1;
        f->complexityOptions.initialQp = 30;
        // The encoder's scene and analysis values of the released picture, and a coding result.
        f->sceneCut = 1;
        f->sceneMeasure = 900;
        f->textureLevel = 3;
        f->correlation = 0.5f;
        f->motionReuse = 1;
        f->activityValue = 77;
        f->activityRatio = 1.5f;
        f->pictureQp = 31;
        for (InterpolationCache* cache : f->pixels.caches)
            if (cache) cache->fillState = 1, cache->refillPending[1] = 0;
        BiPartSrcDescriptor* parts = f->motionVectorCache.allocators[0]->Get(4);
        ASSERT_NE(parts, nullptr);
        // The entry now points into a chunk owned by the allocator. Freeing the frame gives the
        // chunk back, so the entry must return to the shared descriptor or it would dangle.
        f->motionVectorCache.mbParts[3] = parts;
        ASSERT_EQ(allocator->inUseCount, 1u);

        FrameMarkAsFree(f);
        // The type fields end up as kind 3 has them in the FrameTypeRecord test below: slice type
        // 2, no IDR, not a reference, base layer.
        EXPECT_EQ(f->sliceType, 2);
        EXPECT_EQ(f->idrFlag, 0);
        EXPECT_EQ(f->idrFlag2, 0);
        EXPECT_EQ(f->referenceFlag, 0);
        EXPECT_EQ(f->baseLayerFlag, 1);
        // 0xFF is neither of the flag's real values, 0 and 1, so it means "not set yet"; the pool
        // tests use it to recognise a frame that was marked free.
        EXPECT_EQ(f->directSpatialMvPred, 0xFF);
        EXPECT_EQ(f->packedCounts, 0x20);
        EXPECT_EQ(f->lookAhead, 0);
        EXPECT_EQ(f->hold + f->inBuffer + f->longTermFlag + f->reconstructed + f->outputDone, 0);
        EXPECT_EQ(f->pictureStatus[0] + f->pictureStatus[3], 0);
        for (uint8_t b : f->unsetMarks)
            EXPECT_EQ(b, 0xFF);
        EXPECT_EQ(f->complexity.qpSum, 0u);
        EXPECT_EQ(f->complexityOptions.enabled, 0);
        // Only the enabled flag of the options is cleared. The other option values stay, so code
        // must look at enabled before it uses them.
        EXPECT_EQ(f->complexityOptions.initialQp, 30);
        EXPECT_EQ(f->sceneCut + f->sceneMeasure + f->textureLevel + f->motionReuse + f->activityValue, 0u);
        EXPECT_EQ(f->correlation, 0.0f);
        EXPECT_EQ(f->activityRatio, 0.0f);
        EXPECT_EQ(f->pictureQp, 31);  // set again when the picture is coded
        for (InterpolationCache* cache : f->pixels.caches) {
            if (!cache) continue;
            EXPECT_EQ(cache->fillState, 0);
            EXPECT_EQ(cache->refillPending[1], 1);
        }
        EXPECT_EQ(f->motionVectorCache.mbParts[3], f->motionVectorCache.sharedPtr[0]);
        EXPECT_EQ(allocator->inUseCount, 0u);
        // The frame's own allocator keeps no chunk in reserve: what it took goes back to the
        // shared allocator, where any other frame can take it.
        EXPECT_EQ(f->motionVectorCache.allocators[0]->chunkCount, 0u);
        DisposeFrame(f);
    }
    // A bookkeeping-only frame has no pixels or motion store to touch.
    Frame* f = nullptr;
    ASSERT_EQ(0, NewFrame(&f, 64, 48, 2, 1, allocator));
    f->inBuffer = 1;
    FrameMarkAsFree(f);
    EXPECT_EQ(f->inBuffer, 0);
    EXPECT_EQ(f->pixels.buffer, nullptr);
    EXPECT_EQ(f->motionVectorCache.mbParts, nullptr);
    DisposeFrame(f);
}

TEST(FrameTypeRecord, KindsGiveTheirTypesAndClasses) {
    struct Case {
        FrameTypeType kind;
        uint32_t sliceType;
        uint8_t idr, reference, baseLayer, layerClass;
        FrameTypeType stored;
        uint8_t kind16or17;
    };
    // Kinds 0 and 1 are both stored as 0, while the others are stored as given. Even 19 and -1
    // keep their number, but they get zero for the slice type and all flags.
    const Case cases[] = {
        {0, 2, 1, 1, 1, 0, 0, 0},   {1, 2, 1, 1, 1, 0, 0, 0},   {2, 2, 0, 1, 1, 0, 2, 0},
        {3, 2, 0, 0, 1, 0, 3, 0},   {4, 0, 0, 1, 1, 0, 4, 0},   {7, 0, 0, 0, 0, 1, 7, 0},
        {9, 1, 0, 1, 0, 1, 9, 0},   {12, 1, 0, 1, 0, 2, 12, 0}, {15, 1, 0, 0, 0, 4, 15, 0},
        {16, 2, 0, 1, 1, 0, 16, 1}, {17, 2, 0, 0, 1, 0, 17, 1}, {18, 2, 1, 1, 1, 0, 18, 0},
        {19, 0, 0, 0, 0, 0, 19, 0}, {-1, 0, 0, 0, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FrameTypeRecord r{};
        r.marking[1] = 0x5A;  // the caller's, kept
        r.PopulateFrameTypeRecord(c.kind, 1, 2);
        EXPECT_EQ(r.sliceType, c.sliceType);
        EXPECT_EQ(r.idrFlag, c.idr);
        EXPECT_EQ(r.idrFlag2, c.idr);
        EXPECT_EQ(r.referenceFlag, c.reference);
        EXPECT_EQ(r.baseLayerFlag, c.baseLayer);
        EXPECT_EQ(FrameTypeLayerClass(c.kind), c.layerClass);
        EXPECT_EQ(r.kind, c.stored);
        EXPECT_EQ(r.kind16or17, c.kind16or17);
        EXPECT_EQ(r.marking[0], 0);
        EXPECT_EQ(r.marking[1], 0x5A);
        EXPECT_EQ(r.marking[2], 0xFF);
        EXPECT_EQ(r.marking[3], 0);
        // The first count goes in the low four bits and the second in the high four: 1 and 2 give
        // 0x21.
        EXPECT_EQ(r.packedCounts, 0x21);
    }
    // Counts are taken modulo 256, then limited to 15.
    struct Packing {
        uint32_t count, levels;
        uint8_t packed;
    };
    // The order of the two steps shows in 256 and 257: modulo 256 they are 0 and 1, packed as
    // 0x10, whereas limiting first would give 15 and 15, or 0xFF.
    for (const Packing& p : {Packing{0, 0, 0x00}, Packing{15, 15, 0xFF}, Packing{16, 40, 0xFF},
                             Packing{256, 257, 0x10}, Packing{3, 255, 0xF3}}) {
        FrameTypeRecord r{};
        r.PopulateFrameTypeRecord(2, p.count, p.levels);
        EXPECT_EQ(r.packedCounts, p.packed) << p.count << " " << p.levels;
    }
}

TEST(DecodeComplexityInfo, AddSumsCountersAndWidensTheVectorRange) {
    DecodeComplexityInfo a, b;
    // Reset is needed before use because the vector range has to start inverted rather than at
    // zero.
    a.Reset();
    b.Reset();
    a.lumaSamples = 256;
    a.SetFrameBits(1000);
    a.AccumulateHeaderBits(40);
    a.AccumulateHeaderBits(2);
    a.intra.intra4x4ClassHist[2] = 3;
    a.inter.largeVerticalMvArea = 64;
    // The four limits are merged separately, so the result can mix both records: the minimum
    // becomes min(-5, 3) = -5 across and min(7, -2) = -2 down, the maximum 9 across and 20 down.
    a.inter.mvMin = {-5, 7};
    a.inter.mvMax = {9, 7};
    b.frameBits = 24;
    b.intra.bits = 11;
    b.intra.intra4x4ClassHist[2] = 1;
    b.inter.mbCount = 2;
    b.inter.partInterpCount[3][3] = 5;
    b.inter.mvMin = {3, -2};
    b.inter.mvMax = {4, 20};
    a.Add(&b);
    EXPECT_EQ(a.lumaSamples, 256u);
    EXPECT_EQ(a.headerBits, 42u);
    EXPECT_EQ(a.frameBits, 1024u);
    EXPECT_EQ(a.intra.bits, 11u);
    EXPECT_EQ(a.intra.intra4x4ClassHist[2], 4u);
    EXPECT_EQ(a.inter.mbCount, 2u);
    EXPECT_EQ(a.inter.partInterpCount[3][3], 5u);
    EXPECT_EQ(a.inter.largeVerticalMvArea, 64u);
    EXPECT_EQ(a.inter.mvMin.horizontal, -5);
    EXPECT_EQ(a.inter.mvMin.vertical, -2);
    EXPECT_EQ(a.inter.mvMax.horizontal, 9);
    EXPECT_EQ(a.inter.mvMax.vertical, 20);
    // A reset record added changes nothing.
    DecodeComplexityInfo before = a, empty;
    empty.Reset();
    // The inverted range of a reset record loses each comparison, so the vector range stays too. A
    // zeroed record would instead pull the vector (0, 0) into it.
    a.Add(&empty);
    EXPECT_EQ(0, std::memcmp(&a, &before, sizeof a));
}

TEST_F(FramePool, MadeFramesAreFreeAndTagged) {
    FreeFrameList list;
    // The arguments after the frame count are width, height, kind, thread count and the tag for
    // the frames made here.
    ASSERT_EQ(0, list.New(3, 40, 24, 1, 1, 7, allocator));
    EXPECT_EQ(list.frameCount, 3u);
    EXPECT_EQ(list.freeCount, 3u);
    EXPECT_EQ(list.requested, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // Peeking leaves the frame on the free stack. The index is limited by the free count, not
        // the frame count, so index 2 gives null once one of the three frames has been taken.
        Frame* f = list.PeekInFramePtr(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->allocationTag, 7);
        EXPECT_EQ(f->pixels.allocationTag, 7);
        EXPECT_EQ(f->directSpatialMvPred, 0xFF);  // marked free
    }
    EXPECT_EQ(list.PeekInFramePtr(3), nullptr);
    EXPECT_EQ(list.PeekInFramePtr(0xFFFFFFFF), nullptr);

    // Frames leave from the top of the stack, with their working planes at home.
    Frame* top = list.PeekInFramePtr(2);
    // This moves the working plane down a row, as if a picture had left it there; GetFrame has to
    // put the origin back to lumaHome before the frame is used again.
    top->pixels.lumaOrigin += top->pixels.lumaStride;
    Frame* f = list.GetFrame(9);
    EXPECT_EQ(f, top);
    EXPECT_EQ(f->allocationTag, 7);  // the tag is only for frames made by GetFrame
    EXPECT_EQ(f->pixels.lumaOrigin, f->pixels.lumaHome);
    EXPECT_EQ(list.freeCount, 2u);
    EXPECT_EQ(list.PeekInFramePtr(2), nullptr);
    list.Dispose();
}

TEST_F(FramePool, GetFrameRecyclesWhatIsNeitherHeldNorBufferedAndElseGrows) {
    FreeFrameList list;
    ASSERT_EQ(0, list.New(3, 40, 24, 1, 1, 1, allocator));
    Frame* a = list.GetFrame(1);
    Frame* b = list.GetFrame(1);
    // The third call empties the free stack, so the next GetFrame has to scan the frames for one
    // it can reclaim.
    Frame* c = list.GetFrame(1);
    a->inBuffer = 1;
    b->hold = 1;
    c->referenceFlag = 1;  // out of every GOP: recycled and reset
    c->outputDone = 1;
    // Only hold and inBuffer keep a frame from being reclaimed. a and b have one each, which
    // leaves c, whose reference flag does not protect it.
    EXPECT_EQ(list.GetFrame(1), c);
    EXPECT_EQ(c->referenceFlag + c->outputDone, 0);
    EXPECT_EQ(list.frameCount, 3u);

    // All three in use: a new frame with the caller's tag.
    c->inBuffer = 1;
    Frame* d = list.GetFrame(5);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    EXPECT_EQ(list.frameCount, 4u);
    EXPECT_EQ(d->allocationTag, 5);
    EXPECT_EQ(d->pixels.allocationTag, 5);

    // Released frames come back at the next scan, all of them at once.
    a->inBuffer = 0;
    d->inBuffer = 0;
    Frame* first = list.GetFrame(1);
    // The scan frees both a and d, and which one is handed out first is left open. The other stays
    // on the stack, while b is still held and c still buffered.
    EXPECT_TRUE(first == a || first == d);
    EXPECT_EQ(list.freeCount, 1u);
    EXPECT_EQ(list.emptyEntries, 0u);
    list.Dispose();
}

TEST_F(FramePool, NoMoreThanTheLargestNumberOfFrames) {
    FreeFrameList list;
    // Kind 2 has no pixels or motion store, so a pool of the full 255 frames costs little memory.
    ASSERT_EQ(0, list.New(254, 16, 16, 2, 1, 1, allocator));
    ASSERT_EQ(0, list.More(1));
    EXPECT_EQ(list.frameCount, 255u);
    EXPECT_EQ(-1, list.More(1));
    for (uint32_t i = 0; i < 255; ++i) {
        Frame* f = list.GetFrame(1);
        ASSERT_NE(f, nullptr);
        // Marked as buffered, no frame can be reclaimed, so the next GetFrame would have to grow
        // the pool. At 255 frames it cannot, and returns null with the count unchanged.
        f->inBuffer = 1;
    }
    EXPECT_EQ(list.GetFrame(1), nullptr);
    EXPECT_EQ(list.frameCount, 255u);
    list.Dispose();

    FreeFrameList tooMany;
    EXPECT_EQ(kErrParam, tooMany.New(256, 16, 16, 2, 1, 1, allocator));
    EXPECT_EQ(tooMany.frames, nullptr);
}

TEST_F(FramePool, AFrameThatCannotBeMadeLeavesNothing) {
    FreeFrameList list;
    // The zero width makes the first frame fail after the list has been asked for two, so New has
    // to leave both arrays null and the count at zero.
    EXPECT_EQ(kErrParam, list.New(2, 0, 16, 1, 1, 1, allocator));
    EXPECT_EQ(list.frames, nullptr);
    EXPECT_EQ(list.freeStack, nullptr);
    EXPECT_EQ(list.frameCount, 0u);
    list.Dispose();  // safe again
}

TEST_F(FramePool, DescriptorChunksAreRecycledOverManyPictures) {
    // 320 x 240 of kind 3 (600 entries) on two threads, each picture storing four
    // descriptors a macroblock (about ten chunks); a picture leaves the buffer when the
    // next one is decoded, so two frames take turns.
    FreeFrameList list;
    // 320 x 240 is 20 x 15 = 300 macroblocks, doubled to 600 entries by kind 3.
    ASSERT_EQ(0, list.New(2, 320, 240, 3, 2, 1, allocator));
    std::vector<Frame*> inUse;
    uint32_t blocksAfterWarmUp = 0;
    for (int picture = 0; picture < 1000; ++picture) {
        Frame* f = list.GetFrame(1);
        ASSERT_NE(f, nullptr);
        f->inBuffer = 1;
        FrameMotionVectorCache& store = f->motionVectorCache;
        for (uint32_t mb = 0; mb < store.numMbs; ++mb) {
            // Alternating between the two allocators imitates two threads that store motion into
            // the same picture.
            BiPartSrcDescriptor* parts = store.allocators[mb % 2]->Get(4);
            ASSERT_NE(parts, nullptr);
            store.mbParts[mb] = parts;
        }
        inUse.push_back(f);
        if (inUse.size() == 2) {  // the older picture leaves the buffer
            // Clearing inBuffer does not return the chunks by itself. They go back when a later
            // GetFrame finds the free stack empty, reclaims the frame and resets it.
            inUse.front()->inBuffer = 0;
            inUse.erase(inUse.begin());
        }
        // By picture 3 each frame has been filled twice, and two pictures' chunks have been out at
        // once, which is the most this loop ever needs.
        if (picture == 3) blocksAfterWarmUp = allocator->blockCount;
    }
    EXPECT_EQ(list.frameCount, 2u);
    // A chunk that was not returned would add up over the 996 pictures that follow and force new
    // blocks.
    EXPECT_EQ(allocator->blockCount, blocksAfterWarmUp);
    list.Dispose();
    // The last picture is still marked as buffered here, so disposing the list must return the
    // chunks of frames in use as well.
    EXPECT_EQ(allocator->inUseCount, 0u);
}

}  // namespace
