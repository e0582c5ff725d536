// The sound queue: element construction against the expected next sample, markers, the
// release of finished elements, the hand-over to the preparation, read scheduling through a
// data handler double and its completion, queued data, and the small conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "media/sound/sound_queue.h"
#include "tests/support/counting_data_handler.h"

using namespace sound3;

namespace {

// Packed 16-bit stereo, so one packet is one frame of 4 bytes. The byte counts and data pointers
// checked in the tests below rest on that 4.
AudioStreamBasicDescription Lpcm16Stereo() {
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = FourCC("lpcm");
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 16;
    return f;
}

// IMA 4:1 in the shape the queue sees it: 34-byte packets of 64 frames (mono).
AudioStreamBasicDescription Ima4Mono() {
    // mBytesPerFrame and mBitsPerChannel stay 0 because a frame has no size of its own here. 1024
    // frames make 16 packets, or 544 bytes.
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = FourCC("ima4");
    f.mBytesPerPacket = 34;
    f.mFramesPerPacket = 64;
    f.mChannelsPerFrame = 1;
    return f;
}

// Gives each test an instance with an empty queue, forward play at rate 1.0 and no expected next
// sample. The fixture owns the chunks made through MakeChunk, so tests never dispose of them.
class SoundQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        s = new Sound3Instance{};
        s->queueMutex = VYMLCreateMutex();
        s->playbackFormat = Lpcm16Stereo();
        s->playingForward = 1;
        s->absRate = 0x10000;
        // -1 stands for no expectation: the next chunk is then not compared with a preceding one.
        // Tests that need the comparison set a sample number here.
        s->expectedNextSample = -1;
        s->movieTimeScale = 600;
    }
    void TearDown() override {
        // Emptying comes first because queued elements still point into the chunks and count as
        // users of them. It also needs the mutex and the data handler list, since emptying can
        // cancel reads that are pending, so both go only afterwards.
        EmptySndQueue3(s);
        for (Handle h : chunks)
            DisposeHandle(h);
        if (s->dataHandlers) DisposeHandle(s->dataHandlers);
        VYMLDestroyMutex(s->queueMutex);
        delete s;
    }

    // Builds a chunk the way the queue expects it: a header at the start of the handle's block
    // with the sample data behind it. With loaded false it looks like a chunk whose read has not
    // completed. The data is zeroed, so tests that compare bytes must fill it through a read.
    Handle MakeChunk(SInt32 frames, const AudioStreamBasicDescription& f, bool loaded = true) {
        // The division comes first, so only whole packets count: 100 frames at 64 per packet give
        // 1 packet. The check for 0 keeps a format without a packet size from dividing by zero.
        const UInt32 bytes = f.mFramesPerPacket ? frames / f.mFramesPerPacket * f.mBytesPerPacket : 0;
        Handle h = NewHandleClear(kSoundChunkHeaderBytes + static_cast<Size>(bytes));
        // The header holds atomics, so it is constructed in place in the raw block instead of
        // being filled by plain memory writes.
        auto* hd = new (*h) SoundChunkHeader{};
        hd->loaded = loaded ? 1 : 0;
        hd->handle = h;
        hd->byteSize = bytes;
        hd->format = f;
        hd->frameCount = frames;
        hd->packetCount = f.mFramesPerPacket ? frames / static_cast<SInt32>(f.mFramesPerPacket) : 0;
        chunks.push_back(h);
        return h;
    }

    // Takes a snapshot in queue order without locking, which suits these tests because they run on
    // one thread. The pointers go stale once an element leaves the queue, as its record can be
    // used again for a later entry.
    std::vector<SoundQueueElement*> Elements() {
        std::vector<SoundQueueElement*> out;
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next)
            out.push_back(e);
        return out;
    }

    Sound3Instance* s = nullptr;
    std::vector<Handle> chunks;
};

// ---- Element construction ----

struct OverlapCase {
    // The table below fills this struct by position, so the order of the fields must match the
    // rows.
    const char* name;
    bool compressed;
    SInt64 expected;  // before the call
    // For compressed sound this is where the wanted frames begin, not where the chunk begins. The
    // chunk starts earlier by offset divided by rate.
    SInt64 start;     // of the played part
    SInt32 offset, count;
    Fixed rate;
    // When false, the chunk is expected to be dropped, and the wanted start, skip and frame values
    // in the row are not looked at.
    bool queued;
    SInt64 wantStart;
    UInt32 wantSkip, wantFrames;
    bool wantDiscontinuity;
    // The expected sample is used up, back to -1, once a chunk is queued or ends exactly on it. A
    // chunk that ends before it leaves it standing for the next one.
    SInt64 wantExpected;
};

// Starts count in movie samples while skips count in chunk frames, so the rate converts between
// them. For the compressed overlap at rate 2, the chunk starts at 1020 - 20/2 = 1010, the skip is
// (1050 - 1010) * 2 = 80, and 40 of the 20 + 100 frames remain.
TEST_F(SoundQueue, ElementsAgainstTheExpectedNextSample) {
    const OverlapCase cases[] = {
        {"no expectation, PCM from an offset", false, -1, 1000, 10, 100, 0x10000, true, 1000, 0, 100, false,
         -1},
        {"wholly before the expected sample is dropped", false, 5000, 1000, 0, 100, 0x10000, false, 0, 0, 0,
         false, 5000},
        {"ends exactly at the expected sample is dropped", false, 1100, 1000, 0, 100, 0x10000, false, 0, 0, 0,
         false, -1},
        {"partial overlap starts at the expected sample", false, 1050, 1000, 0, 100, 0x10000, true, 1000, 50,
         50, true, -1},
        {"partial overlap at rate 2 skips twice the frames", false, 1050, 1000, 0, 200, 0x20000, true, 1000,
         100, 100, true, -1},
        {"negative start with no expectation plays from 0", false, -1, -10, 0, 100, 0x10000, true, -10, 10,
         90, true, -1},
        {"after the expected sample: first, nothing merged", false, 900, 1000, 0, 100, 0x10000, true, 1000, 0,
         100, true, -1},
        {"compressed: the offset becomes the leading skip", true, -1, 1020, 20, 100, 0x10000, true, 1000, 20,
         100, false, -1},
        {"compressed exact continuation plays its leading frames", true, 1000, 1020, 20, 100, 0x10000, true,
         1000, 0, 120, true, -1},
        {"compressed later than the expected sample keeps its skip", true, 990, 1020, 20, 100, 0x10000, true,
         1000, 20, 100, true, -1},
        {"compressed partial overlap merges skip and frames", true, 1050, 1020, 20, 100, 0x10000, true, 1000,
         50, 70, true, -1},
        // At another rate the skipped frames would have played in their own time at that rate.
        {"compressed at rate 2: the chunk starts half the skip earlier", true, -1, 1020, 20, 100, 0x20000, true,
         1010, 20, 100, false, -1},
        {"compressed at rate 1/2: the chunk starts twice the skip earlier", true, -1, 1020, 20, 100, 0x8000,
         true, 980, 20, 100, false, -1},
        {"compressed partial overlap at rate 2", true, 1050, 1020, 20, 100, 0x20000, true, 1010, 80, 40, true,
         -1},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty queue, so at most one element can be found after the call.
        // The expectation is set after the emptying, so nothing the emptying does can disturb it.
        EmptySndQueue3(s);
        s->expectedNextSample = c.expected;
        Handle chunk = MakeChunk(1024, c.compressed ? Ima4Mono() : Lpcm16Stereo());
        // The call works on a copy because it clears the handle when nothing is queued, and the
        // checks below still need the chunk.
        Handle io = chunk;
        // The second argument is false here; passing true marks the element as a discontinuity by
        // itself. A discontinuity flag found below therefore comes from how the chunk meets the
        // expected sample.
        ASSERT_EQ(kErrNone,
                  AddChunkToSoundQueue3(&io, false, c.start, c.offset, c.count, c.rate, s, 0, 600, -1));
        EXPECT_EQ(c.wantExpected, s->expectedNextSample);
        const auto list = Elements();
        if (!c.queued) {
            EXPECT_EQ(nullptr, io);
            EXPECT_TRUE(list.empty());
            // A dropped chunk must not keep a use, or it would look busy with no element left to
            // give that use back.
            EXPECT_EQ(0, ChunkHeaderOf(chunk)->useCount.load());
            continue;
        }
        ASSERT_EQ(1u, list.size());
        const SoundQueueElement* e = list[0];
        EXPECT_EQ(chunk, io);
        EXPECT_EQ(c.wantStart, e->start);
        EXPECT_EQ(c.wantSkip, e->leadingSkip);
        EXPECT_EQ(c.wantFrames, e->frameCount);
        EXPECT_EQ(c.wantDiscontinuity, (e->flags & kSQDiscontinuity) != 0);
        EXPECT_EQ(0u, e->trailingSkip);
        EXPECT_EQ(c.offset, e->queuedOffset);
        EXPECT_EQ(c.rate / 65536.0, e->rate);
        EXPECT_EQ(1, ChunkHeaderOf(chunk)->useCount.load());
        // Compressed data can only be entered at a packet start, so the element covers the whole
        // chunk, 16 packets and 544 bytes, and the skip does the trimming. PCM can start at any
        // frame, so the data pointer itself moves: an offset of 10 frames moves it 40 bytes.
        if (c.compressed) {
            EXPECT_EQ(ChunkDataOf(chunk), e->data);
            EXPECT_EQ(1024u / 64 * 34, e->byteCount);
            EXPECT_EQ(1024u / 64, e->packetCount);
        } else {
            EXPECT_EQ(ChunkDataOf(chunk) + c.offset * 4, e->data);
            // The bytes cover the requested count even when part of it is skipped: the overlap
            // with skip 50 and 50 frames still carries 100 frames, or 400 bytes.
            EXPECT_EQ(static_cast<UInt32>(c.count) * 4, e->byteCount);
            EXPECT_EQ(static_cast<UInt32>(c.count), e->packetCount);
        }
    }
}

// A refused request must leave no trace: no element and no use of the chunk. The rate has to be
// above zero, since the direction comes from playingForward and not from the sign.
TEST_F(SoundQueue, ElementConstructionRefusesBadRequestsAndClipsTheCount) {
    Handle chunk = MakeChunk(100, Lpcm16Stereo());
    Handle none = nullptr;
    struct Bad {
        Handle* chunk;
        SInt32 offset, count;
        Fixed rate;
    } bad[] = {{&none, 0, 10, 0x10000},   {&chunk, -1, 10, 0x10000}, {&chunk, 0, -1, 0x10000},
               {&chunk, 101, 1, 0x10000}, {&chunk, 0, 10, 0},        {&chunk, 0, 10, -0x10000}};
    for (const Bad& b : bad)
        EXPECT_EQ(kErrParam, AddChunkToSoundQueue3(b.chunk, true, 0, b.offset, b.count, b.rate, s, 0, 1, -1));
    EXPECT_TRUE(Elements().empty());
    EXPECT_EQ(0, ChunkHeaderOf(chunk)->useCount.load());

    // Past the chunk's end the count is cut; a count of 0 queues nothing and reads nothing.
    ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&chunk, true, 0, 90, 50, 0x10000, s, 0, 1, -1));
    ASSERT_EQ(1u, Elements().size());
    // The chunk has 100 frames and the request starts at 90, so 50 wanted frames are cut to 10.
    EXPECT_EQ(10u, Elements()[0]->frameCount);
    Handle other = MakeChunk(100, Lpcm16Stereo());
    Handle io = other;
    // An offset equal to the frame count is still valid, unlike 101 above, but it leaves 0 frames.
    // The call succeeds, clears the handle and adds no element.
    ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&io, false, 100, 100, 5, 0x10000, s, 0, 1, -1));
    EXPECT_EQ(nullptr, io);
    EXPECT_EQ(1u, Elements().size());
}

TEST_F(SoundQueue, FlagsOfReversePlayNextPassAndMarkers) {
    s->playingForward = 0;
    Handle chunk = MakeChunk(100, Lpcm16Stereo());
    // The last argument decides nextPass: 5 gives 1 on this element, and the marker's -1 gives 0.
    ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&chunk, true, 0, 0, 100, 0x10000, s, 0, 1, 5));
    ASSERT_EQ(kErrNone, AddTaggedEntryToSoundQueue(s, 100, kSQEditEnd | kSQTrackEnd, 1, 1, -1));
    const auto list = Elements();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(kSQReverse | kSQDiscontinuity, list[0]->flags);
    EXPECT_EQ(1, list[0]->nextPass);
    EXPECT_EQ(kSQEditEnd | kSQTrackEnd, list[1]->flags);
    EXPECT_EQ(nullptr, list[1]->chunk);
    EXPECT_EQ(0u, list[1]->frameCount);
    // A marker has no chunk to take these from, yet it carries rate 1.0 and the playback format's
    // sample rate.
    EXPECT_EQ(1.0, list[1]->rate);
    EXPECT_EQ(44100, list[1]->sampleRate);
    EXPECT_EQ(0, list[1]->nextPass);
    // Both cursors stay on the first element not yet taken, so appending the marker does not move
    // them.
    EXPECT_EQ(list[0], s->inputCursor);
    EXPECT_EQ(list[0], s->decodeCursor);
}

// ---- Release from the head and hand-over ----

TEST_F(SoundQueue, OnlyAFinishedHeadIsRemovedAndItsRecordReused) {
    Handle chunk = MakeChunk(100, Lpcm16Stereo());
    ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&chunk, true, 0, 0, 100, 0x10000, s, 0, 1, -1));
    SoundQueueElement* head = Elements()[0];
    // In each pair at least one of the two states is not -1. One finished side is not enough to
    // remove the head, because the other may still be using the data.
    const SInt32 states[][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, -1}, {-1, 1}, {1, -1}};
    for (const auto& st : states) {
        head->inputState = st[0];
        head->decodeState = st[1];
        EXPECT_EQ(nullptr, RemoveFromFront3(s)) << st[0] << "," << st[1];
    }
    // Back to the values of a fresh element, so that the hand-over below starts as it would in
    // play.
    head->inputState = 0;
    head->decodeState = 0;

    // Through the hand-over the element finishes and gives back its use of the chunk.
    SoundQueueElement* got = nullptr;
    // Input and decode each take the element separately and both get the same one. The chunk's use
    // is given back only after the second of the two is done.
    ASSERT_EQ(kErrNone, QueueTakeInput(s, &got));
    EXPECT_EQ(head, got);
    ASSERT_EQ(kErrNone, QueueTakeDecode(s, &got));
    ASSERT_EQ(kErrNone, QueueInputDone(s));
    EXPECT_EQ(1, ChunkHeaderOf(chunk)->useCount.load());
    ASSERT_EQ(kErrNone, QueueDecodeDone(s));
    EXPECT_EQ(0, ChunkHeaderOf(chunk)->useCount.load());
    // With nothing taken there is nothing to finish, and with the queue used up there is nothing
    // to take. Both report not available yet.
    EXPECT_EQ(kErrNotAvailableYet, QueueInputDone(s));
    EXPECT_EQ(kErrNotAvailableYet, QueueTakeInput(s, &got));

    // The next marker reuses the finished record.
    ASSERT_EQ(kErrNone, AddTaggedEntryToSoundQueue(s, 100, kSQEditEnd, 0, 0, -1));
    ASSERT_EQ(1u, Elements().size());
    // Comparing with the old pointer works because a finished record is kept for reuse. The state
    // and chunk checks below make sure nothing of its former life shows through.
    EXPECT_EQ(head, Elements()[0]);
    EXPECT_EQ(0, head->inputState);
    EXPECT_EQ(nullptr, head->chunk);
}

// A chunk that is not loaded is told apart by its read status: 0 means the data may still come, so
// the element is held back, and anything else means it will not, so the element goes out as
// silence.
TEST_F(SoundQueue, HandOverHoldsPendingReadsAndMarksFailedOnesSilent) {
    struct Case {
        const char* name;
        bool loaded;
        SInt16 readStatus;
        VYStatus want;
        bool silent;
    } cases[] = {
        {"loaded", true, 0, kErrNone, false},
        {"read pending", false, 0, kErrNotAvailableYet, false},
        {"read failed", false, static_cast<SInt16>(kErrEOF), kErrNone, true},
        {"read cancelled", false, 1, kErrNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptySndQueue3(s);
        Handle chunk = MakeChunk(700, Lpcm16Stereo(), c.loaded);
        ChunkHeaderOf(chunk)->readStatus = c.readStatus;
        ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&chunk, true, 0, 123, 456, 0x10000, s, 0, 1, -1));
        SoundQueueElement* e = nullptr;
        EXPECT_EQ(c.want, QueueTakeInput(s, &e));
        // The deferral is remembered in the instance when the head had to wait for its read, and
        // is not set when an element was handed over.
        EXPECT_EQ(c.want == kErrNotAvailableYet ? 1 : 0, s->handOverDeferred);
        if (c.want != kErrNone) continue;
        EXPECT_EQ(c.silent, (e->flags & kSQNoData) != 0);
        // A silent element keeps its full 456 frames, so the sound after it still falls at the
        // right time.
        EXPECT_EQ(456u, e->frameCount);
    }
    // The last case left an element with its input taken and its decode not, so there is one in
    // the queue for the flush to hold back.
    s->flushing = 1;
    SoundQueueElement* e = nullptr;
    EXPECT_EQ(kErrNotAvailableYet, QueueTakeDecode(s, &e));
    s->flushing = 0;
}

// ---- Reads and their completion ----

TEST_F(SoundQueue, CompletionStatusLoadedAndKept) {
    // A cancelled status counts as harmless only when the cancel was expected; it then leaves
    // status 0 and clears the expectation. Any other failure is recorded and leaves the
    // expectation set. A chunk is kept only when it loaded while loading into RAM and not
    // prerolling.
    struct Case {
        UInt8 cancelExpected;
        VYStatus status;
        UInt8 loadingIntoRam, prerolling;
        UInt8 wantLoaded;
        SInt16 wantStatus;
        UInt8 wantCancelExpected, wantKept;
    } cases[] = {
        {0, kErrNone, 0, 0, 1, 0, 0, 0},
        {0, kErrEOF, 0, 0, 0, static_cast<SInt16>(kErrEOF), 0, 0},
        {0, kErrUserCanceled, 0, 0, 0, static_cast<SInt16>(kErrUserCanceled), 0, 0},
        {1, kErrUserCanceled, 0, 0, 0, 0, 0, 0},
        {1, kErrReadCancelled, 0, 0, 0, 0, 0, 0},
        {1, kErrEOF, 0, 0, 0, static_cast<SInt16>(kErrEOF), 1, 0},
        {0, kErrNone, 1, 0, 1, 0, 0, 1},
        {0, kErrNone, 1, 1, 1, 0, 0, 0},
        {0, kErrEOF, 1, 0, 0, static_cast<SInt16>(kErrEOF), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.cancelExpected) << " " << c.status << " "
                                        << int(c.loadingIntoRam) << int(c.prerolling));
        Handle chunk = MakeChunk(10, Lpcm16Stereo(), false);
        SoundChunkHeader* h = ChunkHeaderOf(chunk);
        h->cancelExpected = c.cancelExpected;
        s->loadingIntoRam = c.loadingIntoRam;
        s->prerolling = c.prerolling;
        // The routine is given the data pointer and not the handle, so it has to find the header
        // from the data's position in the block.
        ChunkReadCompletionRoutine3(ChunkDataOf(chunk), reinterpret_cast<RefConType>(s), c.status);
        EXPECT_EQ(c.wantLoaded, h->loaded.load());
        EXPECT_EQ(c.wantStatus, h->readStatus.load());
        EXPECT_EQ(c.wantCancelExpected, h->cancelExpected.load());
        EXPECT_EQ(c.wantKept, h->kept.load());
    }
}

// Adds a data handler double as the instance's only handler, so reads run through the real
// scheduling and completion code against bytes held in memory.
class SoundQueueReads : public SoundQueue {
  protected:
    void SetUp() override {
        SoundQueue::SetUp();
        ASSERT_NE(nullptr, CountingDataHandler::Register());
        // The pattern repeats only every 256 bytes, as 7 is odd. A read from a wrong offset
        // therefore shows up unless it is off by a multiple of 256.
        source.bytes.assign(100000, '\0');
        for (size_t i = 0; i < source.bytes.size(); ++i)
            source.bytes[i] = static_cast<char>(i * 7);
        CountingDataHandler::current = &source;
        dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
        ASSERT_NE(nullptr, dh);
        s->dataHandlers = NewHandleClear(sizeof(ComponentInstance));
        *reinterpret_cast<ComponentInstance*>(*s->dataHandlers) = dh;
    }
    void TearDown() override {
        // The base runs first, as emptying the queue may still cancel reads through the open
        // handler. It also deletes the instance, hence the null that follows.
        SoundQueue::TearDown();
        s = nullptr;
        CloseComponent(dh);
        CountingDataHandler::current = nullptr;
    }
    // An unloaded chunk whose data is to come from the given byte offset; it asks for 4 bytes per
    // frame.
    Handle ChunkAt(SInt64 offset, SInt32 frames) {
        Handle h = MakeChunk(frames, Lpcm16Stereo(), false);
        ChunkHeaderOf(h)->fileOffset = offset;
        return h;
    }
    CountingDataHandler source;
    ComponentInstance dh = nullptr;
};

TEST_F(SoundQueueReads, ScheduledReadsArriveThroughTheCompletion) {
    Handle chunk = ChunkAt(4000, 1000);
    ASSERT_EQ(kErrNone, ReadChunkDataAsync(chunk, 600, s));
    SoundChunkHeader* h = ChunkHeaderOf(chunk);
    EXPECT_EQ(1, h->loaded.load());
    EXPECT_EQ(0, h->readStatus.load());
    EXPECT_EQ(0, std::memcmp(ChunkDataOf(chunk), source.bytes.data() + 4000, 4000));
    EXPECT_EQ(1, source.reads64);

    // A handler without 64-bit reads is asked again with the 32-bit offset.
    source.only32 = true;
    Handle second = ChunkAt(8000, 10);
    ASSERT_EQ(kErrNone, ReadChunkDataAsync(second, 600, s));
    EXPECT_EQ(1, source.reads32);
    EXPECT_EQ(1, ChunkHeaderOf(second)->loaded.load());
    // ... but not when the offset needs 64 bits: the failure stays with the chunk.
    Handle far = ChunkAt(SInt64{1} << 33, 10);
    // The offset of 2^33 cannot be cut to 32 bits without reading the wrong place, so no second
    // attempt is made and the 32-bit count stays at 1.
    EXPECT_NE(kErrNone, ReadChunkDataAsync(far, 600, s));
    EXPECT_EQ(1, source.reads32);
    EXPECT_NE(0, ChunkHeaderOf(far)->readStatus.load());
    EXPECT_EQ(0, ChunkHeaderOf(far)->loaded.load());

    // A read past the file's end completes with its failure and plays as silence.
    source.only32 = false;
    // 100 frames are 400 bytes, but only 10 remain before the end of the 100000 bytes.
    Handle past = ChunkAt(99990, 100);
    // The return value is not looked at, since the outcome that playback goes by is the one stored
    // in the chunk.
    ReadChunkDataAsync(past, 600, s);
    EXPECT_EQ(0, ChunkHeaderOf(past)->loaded.load());
    EXPECT_EQ(kErrEOF, ChunkHeaderOf(past)->readStatus.load());
    ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&past, true, 0, 0, 100, 0x10000, s, 0, 1, -1));
    SoundQueueElement* e = nullptr;
    ASSERT_EQ(kErrNone, QueueTakeInput(s, &e));
    EXPECT_EQ(kSQNoData | kSQDiscontinuity, e->flags);
    EXPECT_EQ(100u, e->frameCount);
}

// Forward play needs the data 100 units before t and reverse play 100 after it, as reverse time
// runs down: t 1000 gives 900 and 1100. Forward t 50 would give -50 and is held at 0. While
// prerolling, t on the near side of the threshold of 500 gives value 0 with scale -1, and beyond
// it the value is -t; near means below 500 forward and above it in reverse.
TEST_F(SoundQueueReads, ScheduleRecordsForwardReverseAndPreroll) {
    s->readAheadOffset = 100;
    struct Case {
        UInt8 forward, prerolling;
        SInt32 t;
        SInt64 wantValue;
        SInt32 wantScale;
    } cases[] = {
        {1, 0, 1000, 900, 600}, {1, 0, 50, 0, 600}, {0, 0, 1000, 1100, 600}, {1, 1, 100, 0, -1},
        {1, 1, 700, -700, 600}, {0, 1, 700, 0, -1}, {0, 1, 100, -100, 600},
    };
    s->prerollThreshold = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.forward) << int(c.prerolling) << " " << c.t);
        s->playingForward = c.forward;
        s->prerolling = c.prerolling;
        // Left uninitialized on purpose of the check: each field read below has to be written by
        // the call.
        DataHScheduleRecord r;
        MakeChunkScheduleRecord(s, c.t, &r);
        // The two halves are joined so that negative values compare directly: -700 is stored as hi
        // -1 and lo 0xFFFFFD44.
        const SInt64 value = (static_cast<SInt64>(r.timeNeededBy.value.hi) << 32) | r.timeNeededBy.value.lo;
        EXPECT_EQ(c.wantValue, value);
        EXPECT_EQ(c.wantScale, r.timeNeededBy.scale);
        EXPECT_EQ(FourCC("xtnd"), static_cast<UInt32>(r.extendedID));
        EXPECT_EQ(0, r.extendedVers);
        EXPECT_EQ(100 << 16, r.priority);
    }
}

// With status 0 the double drops the read without completing it, so the cancelled mark and the
// expectation stay on the chunk. With the other two it completes the read as cancelled, and the
// completion clears both.
TEST_F(SoundQueueReads, EmptyingCancelsPendingReadsWhetherOrNotTheHandlerCompletesThem) {
    source.holdScheduled = true;
    for (const VYStatus cancelStatus : {VYStatus{0}, kErrUserCanceled, kErrReadCancelled}) {
        SCOPED_TRACE(cancelStatus);
        source.cancelStatus = cancelStatus;
        // The double counts over all passes of the loop, so each pass checks for exactly one more
        // cancel.
        const int cancelsBefore = source.cancels;
        Handle chunk = ChunkAt(0, 100);
        Handle io = chunk;
        // The chunk has to be in the queue before it is emptied, because emptying finds the reads
        // to cancel through the queued elements.
        ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&io, true, 0, 0, 100, 0x10000, s, 0, 1, -1));
        ASSERT_EQ(kErrNone, ReadChunkDataAsync(chunk, 0, s));
        EXPECT_EQ(1u, source.PendingCount());
        EmptySndQueue3(s);
        EXPECT_EQ(0u, source.PendingCount());
        EXPECT_EQ(cancelsBefore + 1, source.cancels);
        SoundChunkHeader* h = ChunkHeaderOf(chunk);
        EXPECT_EQ(0, h->loaded.load());
        EXPECT_EQ(0, h->useCount.load());
        // A completed cancel is the handler's own: no failure is left on the chunk.
        EXPECT_EQ(cancelStatus ? 0 : 1, h->readStatus.load());
        EXPECT_EQ(cancelStatus ? 0 : 1, h->cancelExpected.load());
        EXPECT_TRUE(Elements().empty());
    }
}

TEST_F(SoundQueueReads, SynchronousReadsCompleteInTheCall) {
    s->synchronous = 1;
    source.holdScheduled = true;  // holds only reads with a schedule record
    Handle chunk = ChunkAt(400, 100);
    ASSERT_EQ(kErrNone, ReadChunkDataAsync(chunk, 600, s));
    // The double holds back scheduled reads, so a chunk that is loaded on return shows that the
    // synchronous read went out without a schedule record.
    EXPECT_EQ(1, ChunkHeaderOf(chunk)->loaded.load());
    EXPECT_EQ(0u, source.PendingCount());
    EXPECT_EQ(0, std::memcmp(ChunkDataOf(chunk), source.bytes.data() + 400, 400));
}

// ---- Queued data, alignment, sizes ----

TEST_F(SoundQueue, QueuedDataCountsOnlyLoadedChunks) {
    // Starts at -1 so that the 0 for an empty queue must really have been written.
    SInt32 ms = -1;
    ASSERT_EQ(kErrNone, CurrentMediaQueuedData(s, &ms));
    EXPECT_EQ(0, ms);
    const bool loaded[] = {true, false, true, false};
    SInt32 end = 300;
    for (bool l : loaded) {
        Handle c = MakeChunk(100, Lpcm16Stereo(), l);
        // The four elements end at 300, 600, 900 and 1200 in a time scale of 600. The last loaded
        // one ends at 900, and the unloaded one before it does not stop the count.
        ASSERT_EQ(kErrNone, AddChunkToSoundQueue3(&c, false, 0, 0, 100, 0x10000, s, end - 300, end, -1));
        end += 300;
    }
    AddTaggedEntryToSoundQueue(s, 0, kSQEditEnd, 3000, 3000, -1);  // no chunk: not counted
    s->trackTimeValue = 150;
    ASSERT_EQ(kErrNone, CurrentMediaQueuedData(s, &ms));
    // From 150 to 900 is 750 units, which is 1250 ms.
    EXPECT_EQ((900 - 150) * 1000 / 600, ms);
    // Play is now past the last loaded end at 900. The result is held at 0 instead of going to
    // -166 ms.
    s->trackTimeValue = 1000;
    ASSERT_EQ(kErrNone, CurrentMediaQueuedData(s, &ms));
    EXPECT_EQ(0, ms);
    EXPECT_EQ(kErrParam, CurrentMediaQueuedData(s, nullptr));
}

// Samples count from 1, so packets of 1152 start at 1, 1153 and 2305. Sample 2000 goes back to
// (1999 / 1152) * 1152 + 1 = 1153. Without a packet size the call fails and leaves the number as
// it was.
TEST(SoundQueueConversions, SampleAlignmentToPacketStarts) {
    struct Case {
        SInt32 in;
        UInt32 fpp;
        VYStatus err;
        SInt32 out;
    } cases[] = {{2000, 1152, kErrNone, 1153},
                 {1153, 1152, kErrNone, 1153},
                 {1152, 1152, kErrNone, 1},
                 {1, 1152, kErrNone, 1},
                 {2305, 1152, kErrNone, 2305},
                 {7, 1, kErrNone, 7},
                 {50, 0, kErrNoSampleDescription, 50}};
    for (const Case& c : cases) {
        SInt32 n = c.in;
        EXPECT_EQ(c.err, AlignSampleToPacket(&n, c.fpp)) << c.in;
        EXPECT_EQ(c.out, n) << c.in;
    }
}

// For variable packets the request grows by 16 bytes per sample plus 12, so 10 samples on 1000
// bytes give 1172. The limit is the largest signed 32-bit value: 0x7FFFFF00 with 15 samples comes
// to 0x7FFFFFFC and fits, while 16 samples pass it. Fixed-size packets add nothing, so the same
// size is accepted there.
TEST(SoundQueueConversions, ChunkRequestSizes) {
    AudioStreamBasicDescription vbr{};
    // No mBytesPerPacket is set, and that 0 is what makes the packets variable in size.
    vbr.mFormatID = FourCC("aac ");
    vbr.mFramesPerPacket = 1024;
    const AudioStreamBasicDescription pcm = Lpcm16Stereo();
    struct Case {
        SInt32 size;
        UInt32 samples;
        bool variable;
        VYStatus err;
        SInt32 total;
    } cases[] = {
        {1000, 10, true, kErrNone, 1000 + 160 + 4 + 8},
        {1000, 10, false, kErrNone, 1000},
        {0, 10, true, kErrNone, 0},
        // The count times 16 passes 32 bits by itself: it must not wrap to a small size.
        {1000, 0x10000000, true, kErrChunkTooLarge, 0},
        {0x7FFFFF00, 15, true, kErrNone, 0x7FFFFFFC},
        {0x7FFFFF00, 16, true, kErrChunkTooLarge, 0},
        {0x7FFFFF00, 16, false, kErrNone, 0x7FFFFF00},
    };
    for (const Case& c : cases) {
        SInt32 total = 0;
        EXPECT_EQ(c.err, ChunkRequestSize(c.size, c.samples, c.variable ? vbr : pcm, &total)) << c.size;
        // The total is compared only on success, so the 0 in the failing rows is a filler and
        // promises nothing about the output.
        if (c.err == kErrNone) {
            EXPECT_EQ(c.total, total) << c.size;
        }
    }
    EXPECT_EQ(4000u, pcmSamplesToBytes(1000, pcm));
    EXPECT_EQ(0u, pcmSamplesToBytes(1000, AudioStreamBasicDescription{}));
}

}  // namespace
