// Outputs and the write algorithm: flags, maximum offsets, storage and time figures, chained
// outputs, memory outputs, reserve and fill, the data procedure, and errors that stick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/file_manager.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/sg_test_data_handler.h"

namespace {

class Outputs : public SGFixture {};

TEST_F(Outputs, DataRefFlagsAndMaximumOffset) {
    EXPECT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontStoreMovie)), kErrParam);
    EXPECT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    SGOutput out = nullptr;
    EXPECT_EQ(StatusOf(SGNewOutput(grabber, nullptr, kAliasDataRefType, kSGOutputToDisk, &out)), kErrParam);
    // A volume without large files keeps the default maximum offset.
    VYSetVolumeTestFigures({8 << 20, 100 << 20, false, false});
    Handle alias = SGTestAlias(dir.Join("small.mov"));
    ASSERT_EQ(StatusOf(SGNewOutput(grabber, alias, kAliasDataRefType, kSGOutputToDisk, &out)), kErrNone);
    DisposeHandle(alias);
    const wide asked = Int64ToWide(int64_t{1} << 32);
    ASSERT_EQ(StatusOf(SGSetOutputMaximumOffset(grabber, out, &asked)), kErrNone);
    wide got{};
    ASSERT_EQ(StatusOf(SGGetOutputMaximumOffset(grabber, out, &got)), kErrNone);
    EXPECT_EQ(WideToInt64(got), 0x7FFF0000);
    EXPECT_EQ(StatusOf(SGDisposeOutput(grabber, out)), kErrNone);
}

TEST_F(Outputs, StorageSpaceAndTimeRemaining) {
    SGTestChannelState* a = nullptr;
    SGTestChannelState* b = nullptr;
    AddChannel(&a);
    AddChannel(&b);
    // No pre-extension: the figures are the volume's, not the disk's.
    ASSERT_EQ(StatusOf(SGSetFlags(grabber, kSGFlagNoWriteBuffers)), kErrNone);
    ASSERT_EQ(SetOutput("space.mov"), kErrNone);
    uint32_t space = 0;
    EXPECT_EQ(StatusOf(SGGetStorageSpaceRemaining(grabber, &space)), kErrSGNotYet);
    VYSetVolumeTestFigures({5000000000ull, 10000000000ull, false, true});
    ASSERT_EQ(StatusOf(SGPrepare(grabber, false, true)), kErrNone);
    EXPECT_EQ(StatusOf(SGGetStorageSpaceRemaining(grabber, &space)), kErrNone);
    EXPECT_EQ(space, 0x7FFFFFFFu);
    wide space64{};
    EXPECT_EQ(StatusOf(SGGetStorageSpaceRemaining64(grabber, &space64)), kErrNone);
    EXPECT_EQ(WideToInt64(space64), 5000000000);
    ASSERT_EQ(StatusOf(SGRelease(grabber)), kErrNone);

    // Two channels on one output at 1 000 000 and 24 000 bytes a second and 10 240 000 bytes free.
    a->dataRate = 1000000;
    b->dataRate = 24000;
    VYSetVolumeTestFigures({10240000, 100000000, false, true});
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    TimeBase tb = nullptr;
    SGGetTimeBase(grabber, &tb);
    int32_t ticks = 0;
    SetTimeBaseRate(tb, 0);
    SetTimeBaseValue(tb, 0, 60);
    EXPECT_EQ(StatusOf(SGGetTimeRemaining(grabber, &ticks)), kErrSGNotYet);
    EXPECT_EQ(static_cast<uint32_t>(ticks), 0xFFFFFFFFu);
    SetTimeBaseValue(tb, 30, 60);
    EXPECT_EQ(StatusOf(SGGetTimeRemaining(grabber, &ticks)), kErrNone);
    EXPECT_EQ(ticks, 600);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    // A slow channel's figure passes 32 bits ((0x7FFFFFFF / 1) x 60): it is capped below "none".
    a->dataRate = 1;
    b->dataRate = 0;
    VYSetVolumeTestFigures({5000000000ull, 10000000000ull, false, true});
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    SetTimeBaseRate(tb, 0);
    SetTimeBaseValue(tb, 30, 60);
    EXPECT_EQ(StatusOf(SGGetTimeRemaining(grabber, &ticks)), kErrNone);
    EXPECT_EQ(static_cast<uint32_t>(ticks), 0xFFFFFFFEu);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);
}

// Two chained outputs of 1 MB: the append that would pass the first (with the 64 KiB kept for the
// movie) lands in the second at its data start; disposing the second cuts the chain.
// A disk output reserves ahead at most 256 MiB when it opens, however much is free: the whole of
// the free space (here 2 GB by the volume's figures) would take the disk from every other writer for
// as long as the recording runs.
TEST_F(Outputs, ReservationAheadIsBounded) {
    AddChannel();
    VYSetVolumeTestFigures({2000000000ull, 10000000000ull, false, true});
    ASSERT_EQ(SetOutput("reserved.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGPrepare(grabber, false, true)), kErrNone);
    struct stat st {};
    ASSERT_EQ(::stat(dir.Join("reserved.mov").c_str(), &st), 0);
    EXPECT_GT(static_cast<int64_t>(st.st_blocks) * 512, int64_t{1} << 20) << "nothing was reserved";
    EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, (int64_t{256} << 20) + (int64_t{1} << 20));
    ASSERT_EQ(StatusOf(SGRelease(grabber)), kErrNone);
}

TEST_F(Outputs, ChainedOutputs) {
    SGTestChannelState* s = nullptr;
    SGChannel c = AddChannel(&s);
    ASSERT_EQ(SetOutput("first.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    Handle ref = nullptr;
    OSType type = 0;
    int32_t flags = 0;
    ASSERT_EQ(StatusOf(SGGetDataRef(grabber, &ref, &type, &flags)), kErrNone);
    DisposeHandle(ref);
    SGOutput second = nullptr;
    Handle alias = SGTestAlias(dir.Join("second.mov"));
    ASSERT_EQ(StatusOf(SGNewOutput(grabber, alias, kAliasDataRefType, kSGOutputToDisk, &second)), kErrNone);
    DisposeHandle(alias);
    // The main output is the one every channel starts on.
    SGOutput first = nullptr;
    {
        SGExtendedFrameInfo probe{};
        (void)probe;
    }
    s->idleChunks.clear();
    for (int i = 0; i < 10; ++i) s->idleChunks.push_back({{100000, i * 20, 0, static_cast<uint8_t>(i)}});
    // Find the main output through a frame reference of a first recording step.
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
    SGExtendedFrameInfo info{};
    info.frameChannel = c;
    TimeValue d = 0;
    int32_t index = -1;
    ASSERT_EQ(StatusOf(SGGetNextExtendedFrameReference(grabber, &info, &d, &index)), kErrNone);
    first = info.frameOutput;
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    const wide mb = Int64ToWide(1 << 20);
    ASSERT_EQ(StatusOf(SGSetOutputMaximumOffset(grabber, first, &mb)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetOutputMaximumOffset(grabber, second, &mb)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetOutputNextOutput(grabber, first, second)), kErrNone);
    s->idles = 0;
    ASSERT_EQ(Record(10), kErrNone);
    ASSERT_EQ(s->references.size(), 10u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(s->references[i].frameOutput, first) << i;
        EXPECT_EQ(WideToInt64(s->references[i].frameOffset), 4096 + 100000 * static_cast<int64_t>(i)) << i;
    }
    EXPECT_EQ(s->references[9].frameOutput, second);
    EXPECT_EQ(WideToInt64(s->references[9].frameOffset), 4096);
    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("second.mov"));
    const std::vector<uint8_t> bytes = SGTestChunkBytes(s->idleChunks[9][0]);
    ASSERT_GE(file.size(), 4096u + bytes.size());
    EXPECT_EQ(std::memcmp(file.data() + 4096, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(LoadBE32(file.data() + 4), FourCC("wide"));  // a further output's header is at E = 0

    EXPECT_EQ(StatusOf(SGDisposeOutput(grabber, second)), kErrNone);
    SGOutput next = second;
    ASSERT_EQ(StatusOf(SGGetOutputNextOutput(grabber, first, &next)), kErrNone);
    EXPECT_EQ(next, nullptr);
}

// A reservation then a fill at the returned offset: the data in the reserved space, one reference.
// A failing data procedure stores nothing.
TEST_F(Outputs, ReserveFillAndDataProcedure) {
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    ASSERT_EQ(SetOutput("fill.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    s->idleChunks = {{{6000, 0, 1}, {6000, 0, 2, 9}}, {{100, 20, 0, 1}}};
    ASSERT_EQ(Record(2), kErrNone);
    ASSERT_EQ(s->references.size(), 2u);
    const int64_t at = WideToInt64(s->references[0].frameOffset);
    EXPECT_EQ(at, 4096);
    EXPECT_EQ(s->references[0].frameSize, 6000);
    // The reservation is rounded to the block: the append follows it.
    EXPECT_EQ(WideToInt64(s->references[1].frameOffset), 4096 + 8192);
    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("fill.mov"));
    const std::vector<uint8_t> bytes = SGTestChunkBytes({6000, 0, 2, 9});
    ASSERT_GE(file.size(), 4096u + 6000u);
    EXPECT_EQ(std::memcmp(file.data() + 4096, bytes.data(), bytes.size()), 0);

    static int calls = 0;
    calls = 0;
    const SGDataProcPtr refuse = [](SGChannel, Ptr, int32_t, int32_t*, int32_t, TimeValue, int16_t, RefConType) {
        ++calls;
        return static_cast<VYStatus>(-1);
    };
    ASSERT_EQ(StatusOf(SGSetDataProc(grabber, refuse, 0)), kErrNone);
    s->idles = 0;
    s->addResults.clear();
    s->idleChunks = {{{100, 0}}};
    EXPECT_EQ(Record(1), -1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(s->addResults.size(), 1u);
    EXPECT_EQ(s->addResults[0], -1);
}

// A memory output collects the data and writes them at stop; too little memory is -9403; a fill
// outside the buffer's reserved bytes is refused.
TEST_F(Outputs, MemoryOutput) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    VYSetMemoryTestLargestBlocks(4 << 20, 0);
    ASSERT_EQ(SetOutput("memory.mov", kSGOutputToMemory), kErrNone);
    constexpr int32_t kFrame = 64 * 64 * 3;
    for (int i = 0; i < 3; ++i) s->idleChunks.push_back({{kFrame, i * 20, 0, static_cast<uint8_t>(i)}});
    ASSERT_EQ(Record(3), kErrNone);
    const std::vector<SGProbePacket> packets = SGProbePackets(dir.Join("memory.mov"));
    ASSERT_EQ(packets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(packets[i].pos, 4096 + static_cast<int64_t>(i) * kFrame) << i;

    // A fill past what the buffer holds (the reservation is a block, 4096 bytes).
    s->idles = 0;
    s->addResults.clear();
    s->idleChunks = {{{1000, 0, 1}}, {{kFrame, 0, 0}}};
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
    std::vector<uint8_t> bytes(5000, 1);
    wide at = s->lastReserved;
    SGOutput out = nullptr;
    SGChannel c = channels[0];
    EXPECT_EQ(StatusOf(SGAddExtendedMovieData(grabber, c, reinterpret_cast<Ptr>(bytes.data()), 5000, &at, 0, 0,
                                              kSGWriteFill, &out)),
              kErrParam);
    at = Int64ToWide(WideToInt64(s->lastReserved) + 512);
    EXPECT_EQ(StatusOf(SGAddExtendedMovieData(grabber, c, reinterpret_cast<Ptr>(bytes.data()), 500, &at, 0, 0,
                                              kSGWriteFill, &out)),
              kErrNone);
    EXPECT_EQ(StatusOf(SGStop(grabber)), kErrNone);

    VYSetMemoryTestLargestBlocks(100000, 100000);
    EXPECT_EQ(StatusOf(SGStartRecord(grabber)), kErrSGNoMemoryOutput);
}

// The end of the outputs: -39 past the maximum offset, -34 past the free space; each sticks.
TEST_F(Outputs, FullOutputsStick) {
    struct Case {
        const char* name;
        uint64_t freeBytes;
        int64_t maximumOffset;
        VYStatus expected;
    };
    const Case cases[] = {{"maximum offset", 8 << 20, 400000, kErrEOF}, {"free space", 400000, 0x7FFF0000, kErrDiskFull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance g = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &g), kErrNone);
        ASSERT_EQ(StatusOf(SGInitialize(g)), kErrNone);
        SGChannel ch = nullptr;
        ASSERT_EQ(StatusOf(SGNewChannel(g, kSGTestChannelSubType, &ch)), kErrNone);
        SGTestChannelState* s = RegisteredSGTestChannel::State(ch);
        ASSERT_EQ(StatusOf(SGSetFlags(g, kSGFlagNoWriteBuffers)), kErrNone);
        Handle alias = SGTestAlias(dir.Join(std::string(c.name) + ".mov"));
        ASSERT_EQ(StatusOf(SGSetDataRef(g, alias, kAliasDataRefType, kSGOutputToDisk | kSGOutputDontStoreMovie)), kErrNone);
        DisposeHandle(alias);
        VYSetVolumeTestFigures({c.freeBytes, 100 << 20, false, true});
        for (int i = 0; i < 6; ++i) s->idleChunks.push_back({{100000, i * 20}});
        ASSERT_EQ(StatusOf(SGStartRecord(g)), kErrNone);
        // The output's own limit, set while prepared (the maximum offset is the output's).
        SGExtendedFrameInfo info{};
        ASSERT_EQ(StatusOf(SGIdle(g)), kErrNone);
        info.frameChannel = ch;
        TimeValue d = 0;
        int32_t index = -1;
        ASSERT_EQ(StatusOf(SGGetNextExtendedFrameReference(g, &info, &d, &index)), kErrNone);
        info.frameOutput->maximumOffset = c.maximumOffset;
        VYStatus last = kErrNone;
        for (int i = 1; i < 6 && !last; ++i) last = StatusOf(SGIdle(g));
        EXPECT_EQ(last, c.expected);
        // Every later append to the output answers the same.
        std::vector<uint8_t> small(10);
        wide at{};
        SGOutput out = nullptr;
        EXPECT_EQ(StatusOf(SGAddExtendedMovieData(g, ch, reinterpret_cast<Ptr>(small.data()), 10, &at, 0, 0, 0, &out)),
                  c.expected);
        EXPECT_EQ(StatusOf(SGStop(g)), kErrNone);
        CloseComponent(g);
    }
}

}  // namespace

namespace {

// Through a data handler of block size 512 without DataHAddMovie: the first sample at 512, an
// asynchronous write's failure reported when its block is reused and at stop, and the movie refused
// with the bad-selector status for a reference that is not an alias.
TEST_F(Outputs, TestDataHandler) {
    RegisteredSGTestDataHandler handler;
    SGTestDataHandlerScriptOf() = {};
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    Handle ref = SGTestDataRef(dir.Join("t.mov"));
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, ref, kSGTestDataRefType, kSGOutputToDisk)), kErrNone);
    s->idleChunks = {{{1000, 0}}, {{2000, 20}}};
    EXPECT_EQ(Record(2), static_cast<int16_t>(kErrBadComponentSelector));
    ASSERT_EQ(s->references.size(), 2u);
    EXPECT_EQ(WideToInt64(s->references[0].frameOffset), 512);
    EXPECT_EQ(WideToInt64(s->references[1].frameOffset), 1512);
    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("t.mov"));
    ASSERT_EQ(file.size(), 3512u);
    EXPECT_EQ(LoadBE32(file.data() + 40), 3512u - 32 - 8);  // the 'mdat' from H + 8 to the end
    int16_t id = 0;
    EXPECT_EQ(StatusOf(SGGetLastMovieResID(grabber, &id)), kErrSGNotYet);

    // The first block's write fails: the block's next use answers the failure, and it sticks.
    SGTestDataHandlerScriptOf() = {1, -36, 0};
    s->idles = 0;
    s->addResults.clear();
    s->idleChunks.clear();
    for (int i = 0; i < 6; ++i) s->idleChunks.push_back({{20000, i * 20}});
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, ref, kSGTestDataRefType, kSGOutputToDisk | kSGOutputDontStoreMovie)),
              kErrNone);
    EXPECT_EQ(Record(6), -36);
    // (The first append fills a block; the second flushes it and, choosing a block again, meets the
    // failure.)
    ASSERT_EQ(s->addResults.size(), 2u);
    EXPECT_EQ(s->addResults[0], kErrNone);
    EXPECT_EQ(s->addResults[1], -36);
    // And a failure of the last block shows at stop.
    SGTestDataHandlerScriptOf() = {1, -36, 0};
    s->idles = 0;
    s->addResults.clear();
    s->idleChunks = {{{1000, 0}}};
    EXPECT_EQ(Record(1), -36);
    DisposeHandle(ref);
}

}  // namespace
