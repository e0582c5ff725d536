// The codec core's allocator, shared tables, instance records and bit-stream record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "host/memory/memory.h"

namespace {

// Puts the allocator's test limits back when the scope ends, even when a failed ASSERT returns
// from the test early; otherwise the limits would stay in force for the tests that run after it.
struct MemoryHooksReset {
    ~MemoryHooksReset() { VYResetMemoryTestHooks(); }
};

// An allocator block is either a heap pointer or a temporary-memory handle, so a leak check has to
// add both counts. Tests take the sum before and after and expect the same number.
size_t LiveBlocks() {
    return LivePtrCount() + LiveHandleCount();
}

TEST(H26xAllocator, BlocksAreAlignedAndComeFromTheHeapOrTemporaryMemoryByTheirSize) {
    struct Case {
        int32_t size;
        bool clear;
        bool fromTemp;
    };
    // The sizes 32707 and 32708 sit on the two sides of the border: the first still comes from the
    // heap, the second from temporary memory, whether cleared or not.
    const Case cases[] = {{1, false, false},     {64, true, false},     {32707, false, false},
                          {32707, true, false},  {32708, false, true},  {32708, true, true},
                          {200000, true, true}};
    for (const Case& c : cases) {
        const size_t before = LiveBlocks();
        auto* p = static_cast<uint8_t*>(c.clear ? MEM_NewClear(c.size) : MEM_New(c.size));
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.size;
        // MEM_BlockHandle gives a handle just for a block held in temporary memory, so a null
        // answer shows that the block came from the heap.
        EXPECT_EQ(MEM_BlockHandle(p) != nullptr, c.fromTemp) << c.size;
        if (c.clear) {
            for (int32_t i = 0; i < c.size; ++i) ASSERT_EQ(p[i], 0) << c.size << " at " << i;
        }
        std::memset(p, 0xA5, static_cast<size_t>(c.size));  // every requested byte is ours (ASan)
        EXPECT_EQ(MEM_Dispose(p), kErrNone);
        EXPECT_EQ(LiveBlocks(), before) << c.size;
    }
    EXPECT_EQ(MEM_Dispose(nullptr), kErrNone);
}

TEST(H26xAllocator, FallsBackToTheOtherSourceAndFailsWithNull) {
    MemoryHooksReset reset;
    // The heap refuses: a small block comes from temporary memory.
    VYSetMemoryTestFailAbove(16, 0);
    // A limit of 0 leaves its source unrestricted: the first argument holds the heap to 16 bytes
    // while temporary memory still serves these 100.
    void* small = MEM_New(100);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(MEM_BlockHandle(small), nullptr);
    EXPECT_EQ(MEM_NewSys(100), nullptr);  // one heap request only
    MEM_Dispose(small);
    // Temporary memory refuses: a large block comes from the heap.
    VYSetMemoryTestFailAbove(0, 16);
    void* large = MEM_NewClear(40000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(MEM_BlockHandle(large), nullptr);
    MEM_Dispose(large);
    // With both sources limited there is nothing to fall back to, so a request from either side of
    // the size border must return null.
    VYSetMemoryTestFailAbove(16, 16);
    EXPECT_EQ(MEM_New(100), nullptr);
    EXPECT_EQ(MEM_NewClear(40000), nullptr);
}

TEST(H26xSharedTables, TablesHoldTheirEntries) {
    // The braces matter: InitSharedTables keeps tables that are already there, so the pointers
    // have to start as null.
    SharedTables encoder{}, decoder{};
    ASSERT_EQ(InitSharedTables(&encoder, kH26xEncoderMode), kErrNone);
    ASSERT_EQ(InitSharedTables(&decoder, kH26xDecoderMode), kErrNone);
    const SundryTables* s = encoder.sundryTables;
    // The table pointers stand inside their arrays, so negative indices are valid. abs is read at
    // -8192 and 8191, while clip takes -512 to 767 and holds the result to 0 to 255.
    EXPECT_EQ(s->abs[-8192], 8192);
    EXPECT_EQ(s->abs[8191], 8191);
    EXPECT_EQ(s->abs[-1], 1);
    EXPECT_EQ(s->clip[-512], 0);
    EXPECT_EQ(s->clip[767], 255);
    EXPECT_EQ(s->clip[100], 100);
    EXPECT_EQ(s->squares[-512], 262144);
    EXPECT_EQ(s->squares[512], 262144);
    EXPECT_EQ(s->squares[-3], 9);
    // A dctMul entry is its index times a fixed factor, again with negative indices: entry -2048
    // of dctMul0 is -2048 * 0.35355338.
    EXPECT_FLOAT_EQ(s->dctMul0[-2048], -2048 * 0.35355338f);
    EXPECT_FLOAT_EQ(s->dctMul1[511], 511 * 0.49039263f);
    EXPECT_FLOAT_EQ(s->dctMul2[-1024], -1024 * 0.46193975f);
    // The two zigzag tables split a scan position into row and column: position 2 is row 1, column
    // 0, and the last position, 63, lies in row 7.
    EXPECT_EQ(s->zigzagRow[2], 1);
    EXPECT_EQ(s->zigzagColumn[2], 0);
    EXPECT_EQ(s->zigzagRow[63], 7);
    EXPECT_EQ(s->zigzagColumn[62], 6);
    const SundryTables* d = decoder.sundryTables;
    // The mode decides which tables exist. A decoder has no squares or DCT scaling tables and just
    // the YCbCr to RGB direction; an encoder has the opposite colour direction. Code shared by
    // both must not read the other mode's pointers.
    EXPECT_EQ(d->squaresBase, nullptr);
    EXPECT_EQ(d->dctScale0, nullptr);
    EXPECT_EQ(d->dctMul2, nullptr);
    EXPECT_EQ(d->abs[-5], 5);
    EXPECT_NE(decoder.colorTables->crToR, nullptr);
    EXPECT_EQ(decoder.colorTables->rToY, nullptr);
    EXPECT_EQ(encoder.colorTables->crToR, nullptr);
    // CIF offsets.
    EXPECT_EQ(encoder.mbTables352->lumaRowOffset[0], 6160);
    // Offsets count from the start of a plane with a 16-pixel border on each side, so the CIF luma
    // stride is 352 + 32 = 384. The fourth 8x8 block starts at 8 * 384 + 8 = 3080; for chroma,
    // with half the border and stride, the first row starts at 8 * 192 + 8 = 1544.
    EXPECT_EQ(encoder.mbTables352->lumaBlockOffset[3], 3080);
    EXPECT_EQ(encoder.mbTables352->chromaRowOffset[0], 1544);
    EXPECT_EQ(encoder.mbTables176->lumaRowOffset[18], (16 + 16 * 18) * 208 + 16);
    EXPECT_EQ(encoder.mbTables128->chromaColumnOffset[22], 176);
    const size_t before = LiveBlocks();
    // The other mode is passed on purpose: existing tables stay as they are even when the mode
    // differs, so a change of mode needs KillSharedTables first.
    EXPECT_EQ(InitSharedTables(&encoder, kH26xDecoderMode), kErrNone);  // kept, not rebuilt
    EXPECT_EQ(LiveBlocks(), before);
    EXPECT_EQ(KillSharedTables(&encoder), kErrNone);
    EXPECT_EQ(KillSharedTables(&decoder), kErrNone);
    EXPECT_EQ(encoder.sundryTables, nullptr);
    EXPECT_EQ(encoder.mbTables352, nullptr);
    EXPECT_EQ(InitSharedTables(nullptr, 0), kErrNone);
    EXPECT_EQ(KillSharedTables(nullptr), kErrNone);
}

TEST(H26xSharedTables, MacroBlockTablesOnlyForTheThreeWidths) {
    const size_t before = LiveBlocks();
    MacroBlockTables* t = nullptr;
    // An unsupported width reports the same status as a failed allocation, and it must leave the
    // slot null and allocate nothing.
    EXPECT_EQ(InitMacroBlockTables(&t, 160), kH26xNoMemory);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(LiveBlocks(), before);
    ASSERT_EQ(InitMacroBlockTables(&t, 176), kErrNone);
    EXPECT_EQ(InitMacroBlockTables(&t, 160), kH26xNoMemory);  // the width is checked first
    KillMacroBlockTables(&t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(KillMacroBlockTables(&t), kErrNone);
}

// Stand-ins for the layers above the core: record the order of calls.
std::vector<std::string> gCalls;
// A small block put in the slot of whichever layer record is asked for. It has none of the real
// record's fields, so nothing may read it through the slot's type.
struct Dummy {
    int unused;
};

// Logs before it looks at the slot, so a call that finds a record already present is still seen in
// gCalls. The block comes from MEM_NewClear, which makes it count in LiveBlocks and obey the test
// limits.
template <typename T>
VYStatus StandInInit(T** slot, const char* name) {
    gCalls.push_back(std::string("init ") + name);
    if (*slot) return kErrNone;
    *slot = reinterpret_cast<T*>(MEM_NewClear(sizeof(Dummy)));
    return *slot ? kErrNone : kH26xNoMemory;
}
// A null slot needs no check because MEM_Dispose accepts null. Clearing the slot afterwards keeps
// a second kill from disposing the block twice.
template <typename T>
VYStatus StandInKill(T** slot, const char* name) {
    gCalls.push_back(std::string("kill ") + name);
    MEM_Dispose(*slot);
    *slot = nullptr;
    return kErrNone;
}

struct StandInLayers {
    StandInLayers() {
        H263StateLayers l{};
        l.initQuantTables = [](QuantTables** s, int32_t) { return StandInInit(s, "quant tables"); };
        l.killQuantTables = [](QuantTables** s) { return StandInKill(s, "quant tables"); };
        l.initHuffmanTables = [](HuffmanTables** s, int32_t) { return StandInInit(s, "huffman"); };
        l.killHuffmanTables = [](HuffmanTables** s) { return StandInKill(s, "huffman"); };
        l.initQuantization = [](Quantization** s, int32_t, const DataRateParams*) {
            return StandInInit(s, "quantization");
        };
        l.killQuantization = [](Quantization** s) { return StandInKill(s, "quantization"); };
        l.initPicture = [](PictureHeader** s, int32_t) { return StandInInit(s, "picture"); };
        l.killPicture = [](PictureHeader** s) { return StandInKill(s, "picture"); };
        l.initMotion = [](MotionState** s, int32_t) { return StandInInit(s, "motion"); };
        l.killMotion = [](MotionState** s) { return StandInKill(s, "motion"); };
        SetH263StateLayers(l);
        gCalls.clear();
    }
    ~StandInLayers() { SetH263StateLayers(H263StateLayers{}); }
};

// Owns the shared tables and one instance slot. The storage points at this object's own tables, so
// a copied Component would still refer to the tables of the first.
struct Component {
    SharedTables tables{};
    H263ComponentStorage storage{nullptr, &tables};
    // A constructor cannot use ASSERT, which returns from the enclosing function, so a failure is
    // recorded here and the test carries on.
    explicit Component(int32_t mode) { EXPECT_EQ(InitSharedTables(&tables, mode), kErrNone); }
    ~Component() {
        // The instance goes first because its records point into the shared tables. Tests that
        // have already killed it leave a null slot, which is accepted.
        KillInstanceGlobals(&storage.instance);
        KillSharedTables(&tables);
    }
};

bool Filled(const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

TEST(H26xInstance, BuildsTheRecordsOfEachFormatInOrder) {
    StandInLayers layers;
    struct Case {
        int32_t format, width, height, gobs, perGob, decoder;
        // A pointer to member names the table set expected for the width, so that one comparison
        // serves the three formats.
        MacroBlockTables* SharedTables::*tables;
    };
    // One GOB covers one row of macroblocks in this layout: QCIF has 144 / 16 = 9 rows of 176 / 16
    // = 11, which makes 99 macroblocks.
    const Case cases[] = {{kH263SubQCIF, 128, 96, 6, 8, 1, &SharedTables::mbTables128},
                          {kH263QCIF, 176, 144, 9, 11, 0, &SharedTables::mbTables176},
                          {kH263CIF, 352, 288, 18, 22, 1, &SharedTables::mbTables352}};
    for (const Case& c : cases) {
        const size_t before = LiveBlocks();
        {
            Component comp(c.decoder ? kH26xDecoderMode : kH26xEncoderMode);
            // Drops what building the component and the previous case logged, so that the
            // comparison below sees the calls of InitInstanceGlobals alone.
            gCalls.clear();
            ASSERT_EQ(InitInstanceGlobals(&comp.storage, c.width, c.height, c.format, c.decoder, 132, nullptr),
                      kErrNone);
            EXPECT_EQ(gCalls, (std::vector<std::string>{"init quantization", "init picture", "init motion"}));
            const InstanceGlobals* g = comp.storage.instance;
            EXPECT_EQ(g->shared, &comp.tables);
            EXPECT_EQ(g->sourceInfo->gobCount, c.gobs);
            EXPECT_EQ(g->sourceInfo->mbPerGob, c.perGob);
            EXPECT_EQ(g->sourceInfo->mbCount, c.gobs * c.perGob);
            EXPECT_EQ(g->sourceInfo->lumaSize, c.width * c.height);
            // The instance borrows the shared table set for its width; the pointer must be the
            // same one, not a copy.
            EXPECT_EQ(g->macroBlock->tables, comp.tables.*(c.tables));
            EXPECT_EQ(g->macroBlock->quant, 31);
            EXPECT_EQ(g->macroBlock->typeHasQuant[4], 1);
            EXPECT_EQ(g->macroBlock->intraType[3], 1);
            EXPECT_EQ(g->macroBlock->typeHasVector[2], 1);
            EXPECT_EQ(g->planeWidth[1], c.width / 2);
            EXPECT_EQ(g->planeHeight[2], c.height / 2);
            // Only an encoder instance has a source frame; for a decoder the pointer stays null.
            EXPECT_EQ(g->source == nullptr, c.decoder == 1);
            // Planes include the 16-pixel border on every side: QCIF luma takes 208 * 176 = 36608
            // bytes and each chroma plane a quarter, 9152. New frames start with luma 0 and chroma
            // 128, the value for no colour.
            const size_t luma = static_cast<size_t>((c.width + 32) * (c.height + 32));
            EXPECT_TRUE(Filled(g->previous->y, luma, 0));
            EXPECT_TRUE(Filled(g->current->cb, luma / 4, 128));
            EXPECT_TRUE(Filled(g->current->cr, luma / 4, 128));
            EXPECT_EQ(g->gob->gquant, 8);
            for (int k = 0; k < 18; ++k)
                EXPECT_EQ(g->gob->gobHeaderStore[k], k == 3 || k == 6 || k == 9 || k == 12 || k == 15) << k;
            // mask[n] has its n low bits set, so mask[5] is 31. Entry 32 is worth its own check,
            // since shifting a 32-bit one by 32 is undefined in C++.
            EXPECT_EQ(g->stream->mask[0], 0u);
            EXPECT_EQ(g->stream->mask[5], 31u);
            EXPECT_EQ(g->stream->mask[32], 0xFFFFFFFFu);
            gCalls.clear();
            EXPECT_EQ(KillInstanceGlobals(&comp.storage.instance), kErrNone);
            EXPECT_EQ(gCalls, (std::vector<std::string>{"kill quantization", "kill picture", "kill motion"}));
            EXPECT_EQ(comp.storage.instance, nullptr);
        }
        // Counted after the inner scope has closed, because the component's shared tables are
        // released by its destructor.
        EXPECT_EQ(LiveBlocks(), before);
    }
}

TEST(H26xInstance, AnEqualInstanceIsKeptAndAnotherRebuilt) {
    StandInLayers layers;
    Component comp(kH26xDecoderMode);
    ASSERT_EQ(InitInstanceGlobals(&comp.storage, 176, 144, kH263QCIF, 1, 132, nullptr), kErrNone);
    InstanceGlobals* first = comp.storage.instance;
    // The changed sample proves that the instance was kept: a rebuilt one could land at the same
    // address, but its planes would have been filled anew.
    first->current->y[1000] = 77;
    gCalls.clear();
    ASSERT_EQ(InitInstanceGlobals(&comp.storage, 176, 144, kH263QCIF, 1, 132, nullptr), kErrNone);
    EXPECT_EQ(comp.storage.instance, first);
    EXPECT_EQ(first->current->y[1000], 77);
    EXPECT_TRUE(gCalls.empty());
    ASSERT_EQ(InitInstanceGlobals(&comp.storage, 352, 288, kH263CIF, 1, 132, nullptr), kErrNone);
    // The old instance is torn down before the new one is built, so the first call logged is a
    // kill. Pointers into the old instance, such as first, are invalid from here on.
    EXPECT_EQ(gCalls.front(), "kill quantization");
    EXPECT_EQ(comp.storage.instance->width, 352);
}

TEST(H26xInstance, UnsupportedFormatsFailAndLeaveTheirPartsForKill) {
    StandInLayers layers;
    for (int32_t format : {0, 4, 5, 6, 7}) {
        const size_t before = LiveBlocks();
        {
            Component comp(kH26xDecoderMode);
            EXPECT_EQ(InitInstanceGlobals(&comp.storage, 704, 576, format, 1, 132, nullptr), kH26xNoMemory);
            // After a failure the instance stays in its slot with the parts built so far: the
            // source information exists, the macroblock record does not. The caller has to call
            // KillInstanceGlobals to release them.
            ASSERT_NE(comp.storage.instance, nullptr) << format;
            EXPECT_NE(comp.storage.instance->sourceInfo, nullptr) << format;
            EXPECT_EQ(comp.storage.instance->macroBlock, nullptr);
            EXPECT_EQ(KillInstanceGlobals(&comp.storage.instance), kErrNone);
        }
        EXPECT_EQ(LiveBlocks(), before) << format;
    }
}

TEST(H26xInstance, AFailedAllocationAnywhereLeavesNothingAfterKill) {
    // Limits that fail a different record or plane each time, from the largest down.
    StandInLayers layers;
    MemoryHooksReset reset;
    const size_t before = LiveBlocks();
    for (Size limit : {Size{40000}, Size{12000}, Size{8000}, Size{1000}, Size{200}, Size{100}, Size{20}}) {
        {
            // The shared tables are built before the limit is set, so the failure falls inside
            // InitInstanceGlobals. Both sources get the same limit, which rules out the fallback;
            // at 40000 a CIF luma plane of 384 * 320 = 122880 bytes can no longer be had.
            Component comp(kH26xEncoderMode);
            VYSetMemoryTestFailAbove(limit, limit);
            EXPECT_EQ(InitInstanceGlobals(&comp.storage, 352, 288, kH263CIF, 0, 132, nullptr), kH26xNoMemory)
                << limit;
            // Lifted before the scope ends so that the next round can build its component without
            // limits.
            VYResetMemoryTestHooks();
            EXPECT_EQ(KillInstanceGlobals(&comp.storage.instance), kErrNone);
        }
        EXPECT_EQ(LiveBlocks(), before) << limit;
    }
    // Tables that cannot be built, then killed.
    for (Size limit : {Size{20000}, Size{9000}, Size{3000}, Size{600}, Size{100}}) {
        // A bare SharedTables is used because Component expects its tables to succeed. A failed
        // InitSharedTables leaves the finished tables in place for KillSharedTables.
        SharedTables t{};
        VYSetMemoryTestFailAbove(limit, limit);
        EXPECT_NE(InitSharedTables(&t, kH26xEncoderMode), kErrNone) << limit;
        VYResetMemoryTestHooks();
        KillSharedTables(&t);
        EXPECT_EQ(LiveBlocks(), before) << limit;
    }
}

// Writes each word with its high byte first, whatever the host's byte order: 0x12345678 becomes 12
// 34 56 78, the order in which the stream's bits are read.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
    return out;
}

TEST(H26xStream, ReadsAcrossWordsGivesZerosPastTheLimitAndGivesBack) {
    Stream* s = nullptr;
    ASSERT_EQ(InitStream(&s), kErrNone);
    std::vector<uint8_t> data = Words({0x12345678, 0x9ABCDEF0});
    StreamStartReading(s, data.data(), 5);  // rounds up to two words
    EXPECT_EQ(s->bitLimit, 64);
    EXPECT_EQ(StreamGetBits(s, 4), 0x1u);
    EXPECT_EQ(StreamGetBits(s, 32), 0x23456789u);  // across the words
    EXPECT_EQ(StreamGetBits(s, 8), 0xA0u);          // the bytes past the fifth read 0, never loaded
    // The position goes from 44 back to 28. The next 12 bits are then the last digit of the first
    // word, 8, and the first two of the second, 9 and A.
    StreamGiveBack(s, 16);  // back across the word boundary: the first word reloads
    EXPECT_EQ(StreamGetBits(s, 12), 0x89Au);
    EXPECT_EQ(StreamGetBits(s, 20), 0u);
    EXPECT_EQ(StreamGetBits(s, 32), 0x00000000u);  // past the limit
    EXPECT_EQ(StreamGetBits(s, 7), 0u);
    // The position keeps counting beyond the limit of 64: 40 + 20 + 32 + 7 = 99. A caller can thus
    // tell from bitPos that it has read too far.
    EXPECT_EQ(s->bitPos, 99);
    StreamGiveBack(s, 7);  // a word past the limit is not loaded again
    EXPECT_EQ(s->bitPos, 92);
    EXPECT_EQ(StreamGetBits(s, 7), 0u);
    // A stream whose size is not given reads on.
    StreamStartReading(s, data.data(), -1);
    EXPECT_EQ(s->bitLimit, 0x7FFFFFFF);
    EXPECT_EQ(s->wordBase, 4);  // the words of the earlier data
    KillStream(&s);
    EXPECT_EQ(s, nullptr);
}

TEST(H26xStream, WritesBitsAlignsToBytesAndReadsBack) {
    Stream* s = nullptr;
    ASSERT_EQ(InitStream(&s), kErrNone);
    // The filler 0xEE differs from the bytes expected, so the two leading zero bytes must really
    // have been written.
    std::vector<uint8_t> out(16, 0xEE);
    StreamStartWriting(s, out.data());
    StreamPutBits(s, 0x20, 22);  // a picture start code
    StreamPutBits(s, 0xFF, 3);   // only the low bits count
    // 25 bits are written by now, and the position counts whole bytes: 25 / 8 gives 3. Aligning
    // fills the fourth byte with zero bits: after 00 00, the bits 100000 and 11 make 0x83, and the
    // last 1 makes 0x80.
    EXPECT_EQ(StreamWriterBytePosition(s), 3);
    StreamAlignByte(s);
    EXPECT_EQ(StreamWriterBytePosition(s), 4);
    StreamPutBits(s, 0xDEADBEEF, 32);
    StreamPutBits(s, 1, 1);
    // The single last bit is still pending; the flush stores it as 0x80 while the byte position
    // stays at 8, as no further whole byte is complete.
    StreamWriterFlush(s);
    EXPECT_EQ(StreamWriterBytePosition(s), 8);
    const std::vector<uint8_t> expect = {0x00, 0x00, 0x83, 0x80, 0xDE, 0xAD, 0xBE, 0xEF, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 9), expect);
    KillStream(&s);
}

}  // namespace
