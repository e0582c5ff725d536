// What the sequences give effects: the standard conversion procedure of a data source, and the frame time
// of a timed frame the host holds and draws against its time base (syncFrameTime), as an effect sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/recording_effect.h"
#include "tests/support/test_clock.h"

using namespace vistrel::test;

namespace {

// The caller owns the returned handle and releases it with DisposeHandle. A clutID of -1 names no
// inline colour table, so the depth alone settles the format: the tests pass 16, 32, 8, 36 and 40
// here.
ImageDescriptionHandle Raw(int16_t depth, int16_t w, int16_t h) {
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = w;
    f.height = h;
    f.depth = depth;
    // The resolutions are 16.16 fixed-point numbers, so 72 << 16 is 72.0.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    NewImageDescription(f, &d);
    return d;
}

// Owns the drawing world a sequence decompresses into. As a local of the test body it is disposed
// at scope exit, after the CDSequenceEnd call at the end of the test, so the sequence does not
// outlast its destination there.
struct World {
    GWorldPtr w = nullptr;
    World(int16_t width, int16_t height) {
        // Rect is ordered top, left, bottom, right, which is why height comes before width here
        // although the constructor takes width first.
        const Rect r{0, 0, height, width};
        NewGWorld(&w, 32, &r, nullptr, nullptr, 0);
    }
    ~World() { DisposeGWorld(w); }
};

TEST(EffectSources, StandardConversionScalesIntoTheFormatAskedFor) {
    VistrelInitialize();
    ImageDescriptionHandle seqDesc = Raw(32, 2, 2);
    World dst(2, 2);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, seqDesc, dst.w, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                      kCodecNormalQuality, nullptr),
              kErrNone);
    // The source has its own description, apart from the sequence's: 16-bit pixels here against
    // the 32-bit ones the sequence was begun with.
    ImageDescriptionHandle d16 = Raw(16, 2, 2);
    CDSequenceDataSourcePtr src = nullptr;
    // The converter goes in as the source's transfer procedure with a null refcon. The next check
    // shows the source itself in that place, and the later calls through src->transferRefcon rely
    // on it.
    ASSERT_EQ(CDSequenceNewDataSource(seq, &src, FourCC("srcA"), 1, d16, ICMStandardConvertDataFormat, nullptr),
              kErrNone);
    EXPECT_EQ(src->transferRefcon, src) << "the source is the procedure's context";
    // 5-5-5 white, red, green and blue, big-endian.
    uint8_t pixels[8];
    // Red is bits 10 to 14 (0x7C00), green bits 5 to 9 (0x03E0) and blue bits 0 to 4 (0x001F). In
    // the 2 x 2 image they lie as white, red above green, blue.
    const uint16_t values[4] = {0x7FFF, 0x7C00, 0x03E0, 0x001F};
    for (int i = 0; i < 4; ++i) StoreBE16(pixels + 2 * i, values[i]);
    ASSERT_EQ(CDSequenceSetSourceData(src, pixels, sizeof pixels), kErrNone);
    ImageDescriptionHandle want = Raw(32, 4, 4);
    // Called through the source's own pointers, the way an effect reaches it. The description asks
    // for both changes at once, 16 to 32 bits and 2 x 2 to 4 x 4.
    ASSERT_EQ(src->transferProc(src->transferRefcon, 0, want, nullptr, nullptr, 0, nullptr, nullptr), kErrNone);
    // 16 pixels of 4 bytes make 64, so the converted rows carry no padding. The rgb helper below
    // counts on that.
    ASSERT_EQ(src->dataSize, 4 * 4 * 4);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(src->dataDescription, &f), kErrNone);
    EXPECT_EQ(f.depth, 32);
    EXPECT_EQ(f.width, 4);
    // The data as it was handed in stays reachable through originalDataPtr, while dataPtr now
    // leads to the converted pixels.
    EXPECT_EQ(src->originalDataPtr, pixels);
    // Skips the leading byte of each pixel and joins the other three. Pixel (3, 3) starts at (3 *
    // 4 + 3) * 4 = 60 and is read from bytes 61 to 63. The capture is by reference, so a later
    // call follows src->dataPtr to newly converted data.
    auto rgb = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(src->dataPtr) + (y * 4 + x) * 4;
        return uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    // Scaled by the host's drawing: the corners keep their source pixels.
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu);
    // A 2 x 2 image doubled in size gives each source pixel one corner: (3, 0) is source pixel 1,
    // (0, 3) pixel 2 and (3, 3) pixel 3.
    EXPECT_EQ(rgb(3, 0), 0xFF0000u);
    EXPECT_EQ(rgb(0, 3), 0x00FF00u);
    EXPECT_EQ(rgb(3, 3), 0x0000FFu);
    // New data arrives converted.
    uint8_t black[8]{};
    ASSERT_EQ(CDSequenceSetSourceData(src, black, sizeof black), kErrNone);
    // The converter is not called again by the test. A size of 64 for 8 bytes of input means the
    // source kept the format asked for earlier and applied it to the new data.
    EXPECT_EQ(src->dataSize, 64);
    EXPECT_EQ(rgb(3, 3), 0u);
    // What it cannot make, and a context that is no source.
    ImageDescriptionHandle eight = Raw(8, 4, 4);
    EXPECT_EQ(src->transferProc(src->transferRefcon, 0, eight, nullptr, nullptr, 0, nullptr, nullptr), kErrParam);
    int notASource = 0;
    // The context is a plain int's address, so the procedure has to recognise its sources before
    // it uses the pointer as one.
    EXPECT_EQ(ICMStandardConvertDataFormat(&notASource, 0, want, nullptr, nullptr, 0, nullptr, nullptr), kErrParam);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    for (Handle h : {seqDesc, d16, want, eight}) DisposeHandle(h);
}

// Into 8-bit grey (40): each byte is 255 minus the pixel's luminance, (299 R + 587 G + 114 B + 500) / 1000,
// as the host draws grey (index 0 white); an odd width's rows are packed without the world's padding.
TEST(EffectSources, StandardConversionMakesEightBitGrey) {
    VistrelInitialize();
    ImageDescriptionHandle seqDesc = Raw(32, 3, 2);
    World dst(3, 2);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, seqDesc, dst.w, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                      kCodecNormalQuality, nullptr),
              kErrNone);
    ImageDescriptionHandle d32 = Raw(32, 3, 2);
    CDSequenceDataSourcePtr src = nullptr;
    ASSERT_EQ(CDSequenceNewDataSource(seq, &src, FourCC("srcC"), 1, d32, ICMStandardConvertDataFormat, nullptr),
              kErrNone);
    struct Pixel {
        uint32_t rgb;
        uint8_t grey;
    };
    // Red works out as (299 * 255 + 500) / 1000 = 76 and 255 - 76 = 179. For 0x808080 the
    // luminance is 128, which gives 127. White and black come out at the two ends, 0 and 255.
    const Pixel cases[6] = {{0xFFFFFF, 0},   {0xFF0000, 179}, {0x00FF00, 105},
                            {0x0000FF, 226}, {0x000000, 255}, {0x808080, 127}};
    uint8_t pixels[24];
    // Stored big-endian, each pixel is the byte 0xFF followed by red, green and blue.
    for (int i = 0; i < 6; ++i) StoreBE32(pixels + 4 * i, 0xFF000000u | cases[i].rgb);
    ASSERT_EQ(CDSequenceSetSourceData(src, pixels, sizeof pixels), kErrNone);
    ImageDescriptionHandle grey = Raw(40, 3, 2);
    // Called directly this time, with the source passed as the context by hand.
    ASSERT_EQ(ICMStandardConvertDataFormat(src, 0, grey, nullptr, nullptr, 0, nullptr, nullptr), kErrNone);
    // 3 x 2 pixels of one byte each. Rows padded to four bytes would give 8 and shift the second
    // row in the comparison below.
    ASSERT_EQ(src->dataSize, 6);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(src->dataDescription, &f), kErrNone);
    EXPECT_EQ(f.depth, 40);
    EXPECT_EQ(f.width, 3);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.dataSize, 6);
    const auto* got = static_cast<const uint8_t*>(src->dataPtr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], cases[i].grey) << std::hex << cases[i].rgb;
    // Other 8-bit forms stay refused: indexed colour, and grey of fewer bits.
    for (int16_t depth : {8, 36}) {
        ImageDescriptionHandle other = Raw(depth, 3, 2);
        EXPECT_EQ(ICMStandardConvertDataFormat(src, 0, other, nullptr, nullptr, 0, nullptr, nullptr), kErrParam)
            << depth;
        DisposeHandle(other);
    }
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    for (Handle h : {seqDesc, d32, grey}) DisposeHandle(h);
}

// Counts only the calls whose flags have bit 0x2 set, so a call with other bits leaves the count
// alone. The refCon is the address of an atomic, which lets the completion arrive on a different
// thread from the one polling the count.
void Done(VYStatus, int16_t flags, RefConType refCon) {
    if (flags & 0x2) reinterpret_cast<std::atomic<int>*>(refCon)->fetch_add(1);
}

TEST(EffectSources, AHeldTimedFrameReachesTheEffectWithItsScheduledTime) {
    VistrelInitialize();
    RecordingEffects().Clear();
    TestClock& clock = TestClock::Get();
    clock.SetMicros(0);
    TimeBase tb = NewTimeBase();
    // The time base follows the test clock, so its time changes when the test sets the clock and
    // not while the test waits.
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    // At 600 units a second, the 300 used below is half a second and the 600 a whole one.
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0x10000);
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(ICMMakeImageDescriptionForEffect(kRecordingEffectSubType, &desc), kErrNone);
    // The size is written straight into the stored description, which is big-endian, hence
    // StoreBE16 at the field offsets.
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, 4);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, 4);
    World dst(4, 4);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, dst.w, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                      kCodecNormalQuality, RecordingEffectComponent()),
              kErrNone);
    ASSERT_EQ(CDSequenceSetTimeBase(seq, tb), kErrNone);
    ImageDescriptionHandle raw = Raw(32, 4, 4);
    CDSequenceDataSourcePtr src = nullptr;
    ASSERT_EQ(CDSequenceNewDataSource(seq, &src, FourCC("srcA"), 1, raw, nullptr, nullptr), kErrNone);
    VYAtomContainer effect = nullptr;
    VYNewAtomContainer(&effect);
    VYInsertChild(effect, 0, FourCC("what"), 1, 0, 4, "trec", nullptr);
    std::atomic<int> done{0};
    // The record and its counter live on the test's stack and are used after the call that
    // schedules the frame has returned, so the test must see the completion before it leaves.
    ICMCompletionProcRecord rec{Done, reinterpret_cast<RefConType>(&done)};
    ICMFrameTimeRecord t{};
    // The frame is due at 300 while the time base stands at 0, so the call below accepts it and
    // the host holds it.
    t.value = 300;
    t.scale = 600;
    t.base = tb;
    t.duration = 600;
    t.rate = 0x10000;
    t.recordSize = kVYFrameTimeRecordBytes;
    t.frameNumber = 1;
    ASSERT_EQ(DecompressSequenceFrameWhen(seq, *effect, static_cast<int32_t>(GetHandleSize(effect)), 0, nullptr,
                                          &rec, &t),
              kErrNone);
    // 400 / 600 of a second, cut to 666666 microseconds. That is past the start at 300 and before
    // the end at 900, so the frame is due but late by 100 units.
    clock.SetMicros(int64_t{400} * 1000000 / 600);
    // Waits in real time, up to 500 * 10 ms = 5 seconds, because the drawing need not happen on
    // this thread. It stops at the first completion.
    for (int i = 0; i < 500 && done.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(done.load(), 1);
    ASSERT_EQ(RecordingEffects().Count(EffectCall::kBegin), 1);
    // Index 1, since one other call is recorded ahead of the begin. The record is copied, as the
    // list grows again when the second frame is drawn.
    const EffectFrameRecord f = RecordingEffects().calls[1].frame;
    EXPECT_EQ(RecordingEffects().calls[1].call, EffectCall::kBegin);
    EXPECT_EQ(f.virtualStartTime, 300);
    EXPECT_EQ(f.virtualDuration, 600);
    EXPECT_EQ(f.frameTimeScale, 600);
    EXPECT_EQ(f.frameTimeValue, 400) << "the time base's time when the frame is drawn";
    EXPECT_EQ(f.frameTimeBase, tb);
    EXPECT_EQ(f.frameRate, 0x10000);
    // Not scheduled but given with its time base: drawn at once, against the time base as it stands.
    SetTimeBaseRate(tb, 0);
    // The same record is used again, still with its start at 300. Only the flag and the frame
    // number change, and with the rate at 0 the time base stays at 400.
    t.flags = kVYFrameTimeUnscheduled;
    t.frameNumber = 2;
    ASSERT_EQ(DecompressSequenceFrameWhen(seq, *effect, static_cast<int32_t>(GetHandleSize(effect)), 0, nullptr,
                                          &rec, &t),
              kErrNone);
    // No waiting loop here: the completion has already run when the call returns.
    EXPECT_EQ(done.load(), 2);
    ASSERT_EQ(RecordingEffects().Count(EffectCall::kBegin), 2);
    const EffectFrameRecord g = RecordingEffects().calls.back().frame;
    EXPECT_EQ(g.virtualStartTime, 300);
    EXPECT_EQ(g.frameTimeValue, 400);
    EXPECT_EQ(g.frameRate, 0);
    // The sequence ends first, since it was given the time base and the data source was made on
    // it. The objects the test made are released after that.
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    VYDisposeAtomContainer(effect);
    DisposeHandle(desc);
    DisposeHandle(raw);
    DisposeTimeBase(tb);
    // The recorder is shared between tests, so it is emptied for the next one.
    RecordingEffects().Clear();
}

}  // namespace

namespace {

// Frames whose Begin fails still end their band: the base effect's source-list slots are not used up.
TEST(EffectSources, FailedFramesGiveTheirSourceListsBack) {
    VistrelInitialize();
    RecordingEffects().Clear();
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(ICMMakeImageDescriptionForEffect(kRecordingEffectSubType, &desc), kErrNone);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, 4);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, 4);
    World dst(4, 4);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, desc, dst.w, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                      kCodecNormalQuality, RecordingEffectComponent()),
              kErrNone);
    ImageDescriptionHandle raw = Raw(32, 4, 4);
    CDSequenceDataSourcePtr src = nullptr;
    ASSERT_EQ(CDSequenceNewDataSource(seq, &src, FourCC("srcA"), 1, raw, nullptr, nullptr), kErrNone);
    uint8_t pixels[64]{};
    ASSERT_EQ(CDSequenceSetSourceData(src, pixels, sizeof pixels), kErrNone);
    VYAtomContainer effect = nullptr;
    VYNewAtomContainer(&effect);
    VYInsertChild(effect, 0, FourCC("what"), 1, 0, 4, "trec", nullptr);
    // This atom ties the effect's input to the data source made above with the same code, 'srcA',
    // so every frame has a source list to build.
    VYInsertChild(effect, 0, FourCC("src "), 1, 0, 4, "srcA", nullptr);
    const auto size = static_cast<int32_t>(GetHandleSize(effect));
    // From here on the recording effect answers each begin with -1, and the frame calls are
    // expected to pass that status through.
    RecordingEffects().beginStatus = -1;
    // If failed frames kept their slots, the shortage would show either as a different status late
    // in this run or in the good frame after it.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(DecompressSequenceFrameS(seq, *effect, size, 0, nullptr, nullptr), -1) << i;
    RecordingEffects().beginStatus = 0;
    EXPECT_EQ(DecompressSequenceFrameS(seq, *effect, size, 0, nullptr, nullptr), kErrNone);
    // One render for 41 frames: a frame whose begin failed does not go on to rendering.
    EXPECT_EQ(RecordingEffects().Count(EffectCall::kRenderFrame), 1);
    EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
    VYDisposeAtomContainer(effect);
    DisposeHandle(desc);
    DisposeHandle(raw);
    RecordingEffects().Clear();
}

}  // namespace
