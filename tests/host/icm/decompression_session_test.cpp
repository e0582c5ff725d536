// Decompression sessions: frames of an ffmpeg-made 'raw ' movie decoded into pool buffers and compared with
// ffmpeg's frames, the tracking flags of each kind of frame on a hand-stepped time base, description
// replacement, a session on a visual context (the test context of tests/support), release with frames in
// flight, the options and properties, and the pixel-buffer helpers.
#include "host/icm/decompression_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_decompressors.h"
#include "tests/support/test_visual_context.h"

namespace {

using namespace vistrel::test;

// The frame size of the fixture movie. The height of 24 is no multiple of 16, so a codec that
// works in bands of 16 rows needs two, the second only 8 rows high. One frame at 4 bytes a pixel
// is 32 * 24 * 4 = 3072 bytes.
constexpr int kW = 32;
constexpr int kH = 24;
constexpr size_t kFrameBytes = size_t{kW} * kH * 4;

// The movie's three frames as its samples hold them, and its description.
struct RawMovie {
    // The body runs after movie and frames are built, because Retyped reads movie.description. The
    // codec log is cleared here so that a test starts without band calls left by an earlier one.
    RawMovie() : movie("seq_raw32.mov"), frames(ReadMediaSamples(movie.media, 3)) {
        TestCodecs().Clear();
        desc = Retyped(kTestCopierSubType);
    }
    // Frees desc alone; a handle returned by Retyped for a test's own use must be disposed by that
    // test. A RawMovie is a local of the test body, so it is gone before TearDown compares the
    // handle counts.
    ~RawMovie() { DisposeHandle(reinterpret_cast<Handle>(desc)); }
    // The movie's description with another codec type (the caller disposes it).
    ImageDescriptionHandle Retyped(OSType codecType) const {
        Handle h = reinterpret_cast<Handle>(movie.description);
        // HandToHand puts a new handle with the same contents into h, so the store below changes
        // the copy and movie.description keeps its own codec type.
        EXPECT_EQ(HandToHand(&h), kErrNone);
        // Description fields are big-endian in memory, whatever the host's byte order, so the type
        // is stored through the endian helper and not assigned.
        StoreBE32(*h + kIDCodecType, codecType);
        return reinterpret_cast<ImageDescriptionHandle>(h);
    }
    // Points into the vector's storage without copying it, so the pointer lasts only as long as
    // this RawMovie. Buffers that wrap these bytes must be released before it goes.
    const UInt8* Frame(int i) const { return frames[static_cast<size_t>(i)].data(); }
    ByteCount Size(int i) const { return static_cast<ByteCount>(frames[static_cast<size_t>(i)].size()); }
    // Declared before frames because members are initialized in declaration order and the
    // initializer of frames reads movie.media. Swapping the two would read an unbuilt movie.
    FixtureMovie movie;
    std::vector<std::vector<uint8_t>> frames;
    ImageDescriptionHandle desc = nullptr;  // the frames as the test copier's ('tcpy') to decode
};

// A buffer's rows, packed.
std::vector<uint8_t> Packed(FWPixelBufferRef b, size_t bytesPerPixel) {
    // Rows in a buffer may be longer than their pixels, while the fixture files hold rows back to
    // back. Copying w * bytesPerPixel bytes from each row start drops the padding: 32 pixels of 4
    // bytes give 128 bytes a row and 3072 for 24 rows.
    std::vector<uint8_t> out;
    // A null buffer or a failed lock gives an empty vector, which then fails a comparison by its
    // size. The tracking procedures rely on this to stand for "no picture".
    if (b == nullptr || FWPixelBufferLockBaseAddress(b, kFWPixelBufferLock_ReadOnly) != kErrNone) return out;
    const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(b));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(b), w = FWPixelBufferGetWidth(b);
    for (size_t v = 0; v < FWPixelBufferGetHeight(b); ++v)
        out.insert(out.end(), base + v * rowBytes, base + v * rowBytes + w * bytesPerPixel);
    FWPixelBufferUnlockBaseAddress(b, kFWPixelBufferLock_ReadOnly);
    return out;
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                     const std::vector<uint8_t>& expected) {
    // Sizes are compared first, so the loop below can index both vectors with one counter.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    // The count goes up only when two bytes differ, since the && stops before it otherwise. With
    // differences at 5 and 9, the first raises it from 0 to 1 and sets first to 5; the second
    // finds it at 1 and leaves first alone.
    size_t first = actual.size(), count = 0;
    for (size_t k = 0; k < actual.size(); ++k)
        if (actual[k] != expected[k] && count++ == 0) first = k;
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " bytes differ, the first at " << first;
}

// Polls every 2 ms until the condition holds or the time is up. The condition is tested before the
// deadline, so one that already holds succeeds even with a wait of 0. The steady clock keeps the
// limit independent of changes to the wall clock.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the tracking procedure heard, per call.
struct Call {
    // Both tracking procedures of this file fill a Call by position, so a field added, removed or
    // moved here has to be changed in Tracker::Proc and in Freeing::Proc too.
    int frame;  // the source-frame reference value
    VYStatus status;
    uint32_t flags;
    // Empty when the call came without a buffer.
    std::vector<uint8_t> bytes;  // the emitted buffer's rows
    int64_t displayTime;
    int64_t duration;
    // Tells which of displayTime and duration mean something; it is 0 for an untimed frame.
    uint32_t valid;
    // Set when the emitted buffer had a movie time attached with a value that could be read;
    // movieTime stays 0 otherwise.
    bool hasMovieTime;
    int64_t movieTime;
};

// Collects tracking calls and hands them out as copies. The mutex covers calls alone, so a call
// may arrive from another thread while the test is reading or counting.
struct Tracker {
    std::mutex lock;
    std::vector<Call> calls;
    // Read by Proc without the lock, so a test has to set it before it decodes the first frame. It
    // must fit the format the session emits: 2 for 5-5-5, 4 for 32 bits.
    size_t bytesPerPixel = 4;
    // The refCon is the Tracker that Record put there, and the source-frame reference is the small
    // integer that Ref turned into a pointer. Everything worth checking is copied out during the
    // call; neither the buffer pointer nor its dictionary is kept.
    static void Proc(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags,
                     FWPixelBufferRef buffer, TimeValue64 displayTime, TimeValue64 duration,
                     ICMValidTimeFlags valid, void*, void* sourceFrameRefCon) {
        auto* t = static_cast<Tracker*>(refCon);
        Call c{static_cast<int>(reinterpret_cast<intptr_t>(sourceFrameRefCon)),
               status,
               flags,
               {},
               displayTime,
               duration,
               valid,
               false,
               0};
        if (buffer != nullptr) {
            // The pixels are copied now because the session takes its buffers from a pool and uses
            // them again. Reading the buffer after the call could show a later frame's picture.
            c.bytes = Packed(buffer, t->bytesPerPixel);
            // The movie time travels on the buffer itself as a dictionary attachment, separate
            // from the displayTime argument. Recording both lets a test check that they agree.
            auto movieTime =
                static_cast<BKDictionaryRef>(FWBufferGetAttachment(buffer, kFWBufferMovieTimeKey, nullptr));
            if (movieTime != nullptr) {
                auto v = static_cast<BKNumberRef>(BKDictionaryGetValue(movieTime, kFWBufferTimeValueKey));
                c.hasMovieTime = v != nullptr && BKNumberGetValue(v, kBKNumberSInt64Type, &c.movieTime);
            }
        }
        // Taken only after the pixels have been copied, so a test polling Count does not wait for
        // that copy.
        std::lock_guard<std::mutex> hold(t->lock);
        t->calls.push_back(std::move(c));
    }
    // The record holds a plain pointer to this Tracker, which must therefore outlive each session
    // created with it. The tests declare the tracker before the session and release the session
    // inside the same scope.
    ICMDecompressionTrackingCallbackRecord Record() { return {Proc, this}; }
    std::vector<Call> Calls() {
        // The copy to return is made before the lock is dropped, so the caller can walk it freely
        // while further calls come in.
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return calls.size();
    }
    // (status, flags) of frame i's calls, in order.
    std::vector<std::pair<VYStatus, uint32_t>> Of(int frame) {
        // Goes through Calls and takes no lock of its own: std::mutex is not recursive, and
        // holding it here while Calls locks it again would hang. A frame that was not called back
        // gives an empty list, which matches an empty entry in a table of expected calls.
        std::vector<std::pair<VYStatus, uint32_t>> out;
        for (const Call& c : Calls())
            if (c.frame == frame) out.emplace_back(c.status, c.flags);
        return out;
    }
};

// The reverse of the cast in the tracking procedures. Ref(0) is a null pointer, so frame 0 also
// covers a session that is handed a null reference and must pass it on as it is.
void* Ref(int i) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(i));
}

// Builds the pixel-buffer attributes for a session; the caller releases the dictionary. A zero
// argument leaves its key out, so Attributes(format, 0, 0) names a format and no size.
BKDictionaryRef Attributes(OSType format, int32_t width, int32_t height) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    auto put = [&](BKStringRef key, int32_t v) {
        if (v == 0) return;
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
        BKDictionarySetValue(d, key, n);
        // Gives up the reference that BKNumberCreate returned to this function.
        BKRelease(n);
    };
    // The four-character code goes through a signed 32-bit number; the cast keeps its bits.
    put(kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(format));
    put(kFWPixelBufferWidthKey, width);
    put(kFWPixelBufferHeightKey, height);
    return d;
}

// A time base on the hand-stepped test clock, running at rate 1 from 0 in scale 600.
struct SteppedTime {
    // The clock returns to 0 before the time base is attached to it, and the rate is set last. The
    // time base therefore starts from value 0 at clock time 0, whatever time an earlier test had
    // reached.
    SteppedTime() : clock(TestClock::Get()) {
        clock.SetMicros(0);
        tb = NewTimeBase();
        SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
        SetTimeBaseValue(tb, 0, 600);
        // Rates are 16.16 fixed-point numbers, so 0x10000 is 1.0 and -0x10000, used further down
        // for backward display, is -1.0.
        SetTimeBaseRate(tb, 0x10000);
    }
    ~SteppedTime() { DisposeTimeBase(tb); }
    // The 10 microseconds make up for the integer division. For t600 = 100 it gives 166666, which
    // is 99.9996 units of 1/600 second and would read as 99; 166676 is 100.006 units and reads as
    // 100, so a frame due at 100 is really due.
    void To(int64_t t600) { clock.SetMicros(t600 * 1000000 / 600 + 10); }
    // A frame time in scale 600 lasting 100 units, so frames at 0, 100 and 200 follow each other
    // without a gap. With a base the frame is scheduled on it; with a null base it depends on its
    // flags or on the session's own time base. Fields not set here are zero, the frame number
    // among them.
    ICMFrameTimeRecord At(int64_t value, int32_t flags, TimeBase base) const {
        ICMFrameTimeRecord t{};
        t.value = value;
        t.scale = 600;
        t.base = base;
        t.duration = 100;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.flags = flags;
        return t;
    }
    TestClock& clock;
    TimeBase tb = nullptr;
};

class SessionTest : public ::testing::Test {
  protected:
    // Whatever is allocated once and kept for the whole process has to be created before the
    // counts are taken. Otherwise the first test to cause such an allocation would look as if it
    // had leaked it.
    void SetUp() override {
        TestCodecs();
        VistrelInitialize();
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        // Called for its effect only; the port and device are not used.
        GetGWorld(&port, &device);
        FWBufferRelease(VYCreateNullPixelBuffer());  // the placeholder lives as long as the process
        // From here to the end of the test body, each handle, pointer, buffer and component
        // instance that is created must also be given back. TearDown compares the same four counts
        // with these.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        buffers = FWLiveBufferCount();
        instances = LiveComponentInstanceCount();
    }
    // Runs after the locals of the test body are destroyed, so what RawMovie, SteppedTime and the
    // like hold is already freed. Sessions, sequences and image queues are compared with zero and
    // not with a starting count, so one left by an earlier test fails here as well.
    void TearDown() override {
        EXPECT_EQ(ICMLiveDecompressionSessionCount(), 0u);
        EXPECT_EQ(ICMLiveSequenceCount(), 0u);
        EXPECT_EQ(VYLiveImageQueueCount(), 0u);
        EXPECT_EQ(LiveComponentInstanceCount(), instances);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        EXPECT_EQ(FWLiveBufferCount(), buffers);
    }
    // As a member of the fixture it is built before SetUp and destroyed after TearDown. What
    // registration allocates is therefore part of the starting counts, and the decoders are still
    // registered while the counts are compared.
    RegisteredTestDecompressors decoders_;  // unregistered again after the test
    size_t handles = 0, ptrs = 0, buffers = 0, instances = 0;
};

// Short names for the tables below. A frame that has ended carries kLast in its final call.
// kDecoded | kReleased without kLast means that the source bytes are free again but the picture
// still waits to be shown or dropped.
constexpr uint32_t kLast = kVYDecodeTrackLastCall;
constexpr uint32_t kReleased = kVYDecodeTrackSourceReleased;
constexpr uint32_t kEmit = kVYDecodeTrackEmitted;
constexpr uint32_t kDecoded = kVYDecodeTrackDecoded;
constexpr uint32_t kDropped = kVYDecodeTrackDropped;
constexpr uint32_t kRequeue = kVYDecodeTrackQueueAgain;

// --- Frames into buffers ---------------------------------------------------------------------------------

TEST_F(SessionTest, EmittedBuffersEqualFfmpegsFrames) {
    struct Case {
        const char* name;
        OSType format;  // 0: none named (the codec's wanted format)
        // Zero means the movie's own size; the expected byte count further down falls back to kW
        // and kH in that case.
        int32_t width, height;
        const char* fixture;
        size_t bytesPerPixel;
    };
    // The expected frames differ in size as well as in content: 3072 bytes for 32-bit pixels, 32 *
    // 24 * 2 = 1536 for 5-5-5 and 64 * 48 * 4 = 12288 at twice the size. A session that ignored
    // the asked format or size would fail on the length alone.
    const Case cases[] = {
        {"codec's format", 0, 0, 0, "seq_raw32.argb", 4},
        {"32-bit named", k32ARGBPixelFormat, kW, kH, "seq_raw32.argb", 4},
        {"5-5-5 through the sequence", k16BE555PixelFormat, 0, 0, "seq_raw32.rgb555be", 2},
        {"twice the size", 0, kW * 2, kH * 2, "seq_raw32_x2.argb", 4},
    };
    RawMovie m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the calls of a case start at index 0 and its pixel size cannot
        // reach the next case.
        Tracker tracker;
        tracker.bytesPerPixel = c.bytesPerPixel;
        BKDictionaryRef attrs =
            c.format != 0 || c.width != 0 ? Attributes(c.format, c.width, c.height) : nullptr;
        ICMDecompressionSessionRef session = nullptr;
        const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
        ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, nullptr, attrs, &rec, &session), kErrNone);
        BKRelease(attrs);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(
                ICMDecompressionSessionDecodeFrame(session, m.Frame(i), m.Size(i), nullptr, nullptr, Ref(i)),
                kErrNone);
        const size_t frameBytes = static_cast<size_t>(c.width != 0 ? c.width : kW) *
                                  static_cast<size_t>(c.height != 0 ? c.height : kH) * c.bytesPerPixel;
        // Read without waiting: for an untimed frame the tracking call has been made by the time
        // the decode call returns.
        std::vector<Call> calls = tracker.Calls();
        ASSERT_EQ(calls.size(), 3u) << "untimed frames are decoded and emitted at once";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(calls[i].frame, i);
            EXPECT_EQ(calls[i].status, kErrNone);
            // One call carries the whole life of the frame: decoded, shown, bytes given back,
            // finished.
            EXPECT_EQ(calls[i].flags, kDecoded | kEmit | kReleased | kLast);
            EXPECT_EQ(calls[i].valid, 0u) << "an untimed frame has no display time";
            EXPECT_FALSE(calls[i].hasMovieTime);
            EXPECT_TRUE(SameBytes(calls[i].bytes, FixtureFrame(c.fixture, frameBytes, i))) << "frame " << i;
        }
        FWPixelBufferPoolRef pool = ICMDecompressionSessionGetPixelBufferPool(session);
        ASSERT_NE(pool, nullptr);
        // The buffer of one frame is back in the pool before the next frame asks for one. Holding
        // on to them until the end would leave as many as three idle here.
        EXPECT_LE(FWPixelBufferPoolGetIdleBufferCount(pool), 1u) << "one buffer serves frame after frame";
        ICMDecompressionSessionRelease(session);
    }
}

// --- Tracking flags of each kind of frame ----------------------------------------------------------------

TEST_F(SessionTest, EachKindOfFrameGetsItsTrackingFlags) {
    using Calls = std::vector<std::pair<VYStatus, uint32_t>>;
    // What a case may work with. It refers to the objects made for that case in the loop at the
    // end of the test, so it must not be kept beyond the run.
    struct Ctx {
        ICMDecompressionSessionRef session;
        SteppedTime& time;
        RawMovie& m;
        // Frame i gets the bytes of movie frame i % 3, the same rule by which the checks after the
        // run choose the expected picture. DecodeBytesOf breaks the pairing on purpose, to tell a
        // picture decoded from its own bytes from one taken from elsewhere.
        void Decode(int i, const ICMFrameTimeRecord* t) { DecodeBytesOf(i % 3, i, t); }
        // Frame reference i with the bytes of the movie's frame k.
        void DecodeBytesOf(int k, int i, const ICMFrameTimeRecord* t) {
            // A failed ASSERT here returns from this method alone; the rest of the case and the
            // checks after it still run.
            ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(k), m.Size(k), nullptr, t, Ref(i)),
                      kErrNone);
        }
        // The frame time the video media handler gives a frame decoded ahead to serve later (0x20 with
        // its decode time), and the one it gives that frame when it is to be shown without a decode
        // (0x2 as well), both under the frame's number.
        ICMFrameTimeRecord Ahead(int64_t value, int32_t number) const {
            ICMFrameTimeRecord t = time.At(value, kVYFrameTimeServesLater | kVYFrameTimeDecodeTimeGiven, nullptr);
            // Set after At, which leaves the number at 0. This number, and not the frame
            // reference, links a picture decoded ahead with the later request to show it.
            t.frameNumber = number;
            return t;
        }
        ICMFrameTimeRecord ShowAhead(int64_t value, int32_t number) const {
            ICMFrameTimeRecord t = time.At(value, kVYFrameTimeUnscheduled | kVYFrameTimeDecodeTimeGiven, nullptr);
            t.frameNumber = number;
            return t;
        }
    };
    struct Case {
        const char* name;
        std::function<void(Ctx&)> run;
        // An empty entry says that the frame must have had no call at all. Tables that use
        // references 3 to 5 need such entries as fillers, since the position in the list is the
        // reference.
        std::vector<Calls> expected;  // per frame reference 0, 1, ...
    };
    // The plain outcome shared by several cases: one call that says everything.
    const Calls emitted{{kErrNone, kDecoded | kEmit | kReleased | kLast}};
    const std::vector<Case> cases = {
        {"scheduled: held until due, then emitted",
         [](Ctx& c) {
             // The clock stands at 0, so a frame due at 100 is held undecoded. Its single call
             // therefore carries kDecoded and kEmit together once the time has come.
             const ICMFrameTimeRecord t = c.time.At(100, 0, c.time.tb);
             c.Decode(0, &t);
             // A flush without a session is an error and leaves the waiting frame alone, as its
             // later emission shows.
             ASSERT_EQ(ICMDecompressionSessionFlush(nullptr), kErrParam);
             c.time.To(100);
         },
         {emitted}},
        {"untimed", [](Ctx& c) { c.Decode(0, nullptr); }, {emitted}},
        {"scheduled on the session's time base",
         [](Ctx& c) {
             ASSERT_EQ(ICMDecompressionSessionSetProperty(c.session, kVYDecodeSessionClass,
                                                          FourCC("timb"), sizeof(TimeBase), &c.time.tb),
                       kErrNone);
             // The record names no time base itself, so the one set as a property just before is
             // what makes this frame scheduled.
             const ICMFrameTimeRecord t = c.time.At(50, 0, nullptr);
             c.Decode(0, &t);
             c.time.To(50);
         },
         {emitted}},
        {"decode only (0x20)",
         [](Ctx& c) {
             const ICMFrameTimeRecord t = c.time.At(100, kVYFrameTimeServesLater, c.time.tb);
             c.Decode(0, &t);
             // Moving to the frame's time shows that nothing follows: a frame that only serves
             // later ones ends with its decode and is not emitted.
             c.time.To(100);
         },
         {{{kErrNone, kDecoded | kReleased | kLast}}}},
        {"do not display (0x10)",
         [](Ctx& c) {
             const ICMFrameTimeRecord t = c.time.At(100, kVYFrameTimeNoDisplay, c.time.tb);
             c.Decode(0, &t);
             // Here too the frame's time passes without an emission; unlike a decode-only frame it
             // is also reported with kRequeue.
             c.time.To(100);
         },
         {{{kErrNone, kDecoded | kRequeue | kReleased | kLast}}}},
        {"flushed before it was due",
         [](Ctx& c) {
             const ICMFrameTimeRecord t = c.time.At(300, 0, c.time.tb);
             c.Decode(0, &t);
             ASSERT_EQ(ICMDecompressionSessionFlush(c.session), kErrNone);
             // Goes past the frame's time of 300 to show that a flushed frame does not come back.
             // Its only call has status -1 and no kDecoded, because it was still waiting to be
             // decoded.
             c.time.To(400);
         },
         {{{-1, kReleased | kLast}}}},
        {"late frames are dropped, the one due is shown",
         [](Ctx& c) {
             // The time is set before the frames come in. They cover 0 to 100, 100 to 200 and 200
             // to 300, and 250 lies in the last one. The first two are still decoded, but their
             // pictures are dropped.
             c.time.To(250);
             for (int i = 0; i < 3; ++i) {
                 const ICMFrameTimeRecord t = c.time.At(100 * i, 0, c.time.tb);
                 c.Decode(i, &t);
             }
         },
         {{{kErrNone, kDecoded | kDropped | kReleased | kLast}},
          {{kErrNone, kDecoded | kDropped | kReleased | kLast}},
          emitted}},
        {"not scheduled (0x2): decoded at once, shown at its non-scheduled display time",
         [](Ctx& c) {
             const ICMFrameTimeRecord t = c.time.At(100, kVYFrameTimeUnscheduled, nullptr);
             c.Decode(0, &t);
             // 50 lies before the frame's time of 100, so this step must not show it.
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(c.session, 50, 600, 0), kErrNone);
             // The same clock in another scale: 1/6 second equals 100/600, exactly the time of the
             // frame. The session has to convert between scales to find it due.
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(c.session, 1, 6, 0), kErrNone);
         },
         {{{kErrNone, kDecoded | kReleased}, {kErrNone, kEmit | kLast}}}},
        // Frame 3 comes with frame 1's bytes: shown from the picture kept for number 7, it carries frame
        // 0's picture (a decode would give frame 1's). Frame 5 asks for number 7 again: nothing is kept
        // for it any more (a picture is shown once), so it is decoded from its own bytes (frame 2's).
        {"decoded ahead to serve later (0x20), shown later from its kept picture (0x2, same number)",
         [](Ctx& c) {
             const ICMFrameTimeRecord ahead = c.Ahead(100, 7);
             c.Decode(0, &ahead);
             const ICMFrameTimeRecord show = c.ShowAhead(100, 7);
             // Frame 3 reports kDecoded even though its picture was kept from before, so the flags
             // cannot tell the two ways apart. The pixel check does: 3 % 3 = 0 expects frame 0's
             // picture, while the bytes passed here are frame 1's.
             c.DecodeBytesOf(1, 3, &show);
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(c.session, 100, 600, 0), kErrNone);
             const ICMFrameTimeRecord again = c.ShowAhead(200, 7);
             c.DecodeBytesOf(2, 5, &again);
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(c.session, 200, 600, 0), kErrNone);
         },
         {{{kErrNone, kDecoded | kReleased | kLast}},
          {},
          {},
          {{kErrNone, kDecoded | kReleased}, {kErrNone, kEmit | kLast}},
          {},
          {{kErrNone, kDecoded | kReleased}, {kErrNone, kEmit | kLast}}}},
        // A frame of that number to be decoded (no 0x2) is decoded, and the kept picture goes with it.
        {"decoded ahead, then decoded again under its number: not taken from the kept picture",
         [](Ctx& c) {
             const ICMFrameTimeRecord ahead = c.Ahead(100, 7);
             c.Decode(0, &ahead);
             ICMFrameTimeRecord decode = c.time.At(100, kVYFrameTimeDecodeTimeGiven, nullptr);
             decode.frameNumber = 7;
             c.DecodeBytesOf(1, 4, &decode);
             const ICMFrameTimeRecord show = c.ShowAhead(200, 7);
             c.DecodeBytesOf(2, 5, &show);
             // Going straight to 200 passes over frame 4 at 100, which is dropped unseen, and
             // shows frame 5. Frame 5 must look like movie frame 2 (5 % 3 = 2), so a picture still
             // kept from frame 0 would fail the comparison.
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(c.session, 200, 600, 0), kErrNone);
         },
         {{{kErrNone, kDecoded | kReleased | kLast}},
          {},
          {},
          {},
          {{kErrNone, kDecoded | kReleased}, {kErrNone, kDropped | kLast}},
          {{kErrNone, kDecoded | kReleased}, {kErrNone, kEmit | kLast}}}},
        {"decode time valid (0x4), backward: passed-over frames are dropped",
         [](Ctx& c) {
             // Set before the frames arrive. They then come in the order they would be shown when
             // playing backward: at 300, 200 and 100.
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayDirection(c.session, -0x10000), kErrNone);
             for (int i = 0; i < 3; ++i) {
                 const ICMFrameTimeRecord t =
                     c.time.At(100 * (3 - i), kVYFrameTimeDecodeTimeGiven, nullptr);
                 c.Decode(i, &t);
             }
             // Moving down to 150 has passed 300 and 200. The nearer one, frame 1 at 200, is shown
             // and frame 0 at 300 is dropped; frame 2 at 100 has not been reached yet.
             ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(c.session, 150, 600, 0), kErrNone);
             // Ends the frame that is still waiting, with status -1. Its call has no kReleased
             // because its bytes were already given back when it was decoded.
             ASSERT_EQ(ICMDecompressionSessionFlush(c.session), kErrNone);
         },
         {{{kErrNone, kDecoded | kReleased}, {kErrNone, kDropped | kLast}},
          {{kErrNone, kDecoded | kReleased}, {kErrNone, kEmit | kLast}},
          {{kErrNone, kDecoded | kReleased}, {-1, kLast}}}},
    };
    RawMovie m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, which also puts the clock back to 0; some cases leave it as
        // late as 400.
        SteppedTime time;
        Tracker tracker;
        ICMDecompressionSessionRef session = nullptr;
        const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
        ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, nullptr, nullptr, &rec, &session), kErrNone);
        Ctx ctx{session, time, m};
        // An ASSERT that fails inside the case returns from its lambda only, so the checks below
        // still run and report what did happen.
        c.run(ctx);
        // The number of calls the case should cause over all its frames, for example 1 + 2 + 2 = 5
        // where frame 0 is decoded ahead and frames 3 and 5 are shown.
        size_t lastCalls = 0;
        for (const Calls& e : c.expected)
            lastCalls += e.size();
        // Scheduled frames may be called back a little after the clock was moved, so this waits
        // for the expected number of calls. The pause after it gives surplus calls time to show
        // up, which the comparisons then catch.
        ASSERT_TRUE(WaitFor([&] { return tracker.Count() >= lastCalls; })) << tracker.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // nothing more comes
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(tracker.Of(static_cast<int>(i)), c.expected[i]) << "frame " << i;
        for (const Call& call : tracker.Calls()) {
            if (!(call.flags & kEmit)) {
                EXPECT_TRUE(call.bytes.empty()) << "only emitted frames carry a buffer";
                continue;
            }
            EXPECT_TRUE(SameBytes(call.bytes, FixtureFrame("seq_raw32.argb", kFrameBytes, call.frame % 3)));
            // A frame decoded without a time record has nothing valid to compare. A timed one must
            // have both its display time and its duration valid.
            if (call.valid != 0) {
                EXPECT_EQ(call.valid,
                          kVYValidDisplayTimeStamp | kVYValidDisplayDuration);
                EXPECT_TRUE(call.hasMovieTime);
                EXPECT_EQ(call.movieTime, call.displayTime) << "the buffer carries its movie time";
                EXPECT_EQ(call.duration, 100);
            }
        }
        ICMDecompressionSessionRelease(session);
        // The count must equal the expected sum exactly. This also catches a call for a frame
        // reference beyond the end of the table, which the comparison by frame does not look at.
        EXPECT_EQ(tracker.Count(), lastCalls) << "release found nothing left";
    }
}

// --- Description replacement -----------------------------------------------------------------------------

TEST_F(SessionTest, DescriptionReplacedMidStream) {
    RawMovie m;
    Tracker tracker;
    ICMDecompressionSessionRef session = nullptr;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, nullptr, nullptr, &rec, &session), kErrNone);
    // The value of this property is the handle itself, so its address and the size of a handle are
    // passed, not the description's bytes.
    auto replace = [&](ImageDescriptionHandle d) {
        return ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                  FourCC("idsc"), sizeof d, &d);
    };
    // Empties the log first, so the returned bands belong to this one frame. It uses EXPECT
    // because ASSERT returns without a value and cannot be used in a lambda that returns one.
    auto decodeAndLog = [&](int i) {
        TestCodecs().Clear();
        EXPECT_EQ(
            ICMDecompressionSessionDecodeFrame(session, m.Frame(i), m.Size(i), nullptr, nullptr, Ref(i)),
            kErrNone);
        return TestCodecs().Bands();
    };
    std::vector<TestBandCall> bands = decodeAndLog(0);
    // The copier decodes the whole frame in one band, so the number of bands as well as the codec
    // type shows which codec was at work.
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].codec, kTestCopierSubType);

    // Another codec type: the sequence cannot switch; a new one serves the frames from now on.
    ImageDescriptionHandle bander = m.Retyped(kTestBanderSubType);
    ASSERT_EQ(replace(bander), kErrNone);
    bands = decodeAndLog(1);
    // (24 + 15) / 16 = 2 in integer division: one band of 16 rows and one for the 8 that remain.
    ASSERT_EQ(bands.size(), static_cast<size_t>((kH + 15) / 16)) << "the bander decodes in bands of 16 rows";
    EXPECT_EQ(bands[0].codec, kTestBanderSubType);

    // The same type under another name: the sequence switches in place.
    StoreBE8(*reinterpret_cast<Handle>(bander) + kIDName, 1);
    StoreBE8(*reinterpret_cast<Handle>(bander) + kIDName + 1, 'x');
    ASSERT_EQ(replace(bander), kErrNone);
    ImageDescriptionHandle got = nullptr;
    ASSERT_EQ(ICMDecompressionSessionGetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("idsc"), sizeof got, &got, nullptr),
              kErrNone);
    EXPECT_NE(got, bander) << "the session keeps its own copy";
    const auto size = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(bander)));
    // The sizes have to match before memcmp may read that many bytes from both handles. The handle
    // in got belongs to the session and is not disposed here.
    ASSERT_EQ(static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(got))), size);
    EXPECT_EQ(std::memcmp(*reinterpret_cast<Handle>(got), *reinterpret_cast<Handle>(bander), size), 0);
    // Disposed before the next decode, so frame 2 can only be decoded from the session's own copy
    // of the description.
    DisposeHandle(reinterpret_cast<Handle>(bander));
    bands = decodeAndLog(2);
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands[0].codec, kTestBanderSubType);
    EXPECT_EQ(replace(nullptr), kErrParam);

    std::vector<Call> calls = tracker.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The pictures must be right across both replacements; a change of codec in mid-stream may not
    // lose or mix up a frame.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].flags, kDecoded | kEmit | kReleased | kLast);
        EXPECT_TRUE(SameBytes(calls[i].bytes, FixtureFrame("seq_raw32.argb", kFrameBytes, i))) << i;
    }
    ICMDecompressionSessionRelease(session);
}

// --- Visual contexts -------------------------------------------------------------------------------------

TEST_F(SessionTest, VisualContextGetsFramesAndEmptyFramesInOrder) {
    RawMovie m;
    SteppedTime time;
    TestVisualContext vc;
    Tracker tracker;
    ICMDecompressionSessionRef session = nullptr;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    ASSERT_EQ(
        ICMDecompressionSessionCreateForVisualContext(nullptr, m.desc, nullptr, nullptr, &rec, &session),
        kErrParam);
    ASSERT_EQ(
        ICMDecompressionSessionCreateForVisualContext(nullptr, m.desc, nullptr, vc.context(), &rec, &session),
        kErrNone);
    // Hears what the image queue reports about buffers handed to the context, which is separate
    // from the session's tracking calls. The buffer pointers are kept for comparison only and not
    // retained.
    struct QueueHeard {
        std::vector<std::pair<FWImageBufferRef, uint32_t>> reports;
        static void Proc(FWImageBufferRef buffer, uint32_t flags, void* refCon) {
            static_cast<QueueHeard*>(refCon)->reports.emplace_back(buffer, flags);
        }
    } heard;
    const ICMImageQueueTrackingCallbackRecord iq{QueueHeard::Proc, &heard};
    ASSERT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("iqtk"), sizeof iq, &iq),
              kErrNone);
    // A wrong size is refused and leaves the record set just before in place: the report further
    // down still reaches it.
    ASSERT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("iqtk"), 4, &iq),
              kErrParam);

    // Frames at 0, 100 and 200 and an empty stretch at 150, all waiting for the non-scheduled display time.
    for (int i = 0; i < 3; ++i) {
        const ICMFrameTimeRecord t = time.At(100 * i, kVYFrameTimeUnscheduled, nullptr);
        ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(i), m.Size(i), nullptr, &t, Ref(i)),
                  kErrNone);
    }
    const ICMFrameTimeRecord gap = time.At(150, kVYFrameTimeUnscheduled, nullptr);
    // Queued after the frame at 200 although it belongs before it. The display times below hand
    // the frames over in order of time, not in the order of the calls.
    ASSERT_EQ(ICMDecompressionSessionQueueEmptyFrame(session, &gap), kErrNone);
    EXPECT_TRUE(vc.Frames().empty()) << "nothing is shown before its time";
    for (int64_t at : {0, 100, 150, 200})
        ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(session, at, 600, 0), kErrNone);
    // A scheduled empty stretch goes to the queue at once, to be shown when its time comes.
    const ICMFrameTimeRecord later = time.At(600, 0, time.tb);
    ASSERT_EQ(ICMDecompressionSessionQueueEmptyFrame(session, &later), kErrNone);

    struct Expected {
        bool null;
        int64_t value;
        uint32_t flags;
        int frame;
    };
    // Frames that wait for the non-scheduled display time reach the context when that time is set,
    // marked immediate. The scheduled empty frame at 600 is there already while the time base
    // still stands at 0, and is marked pending.
    const Expected expected[] = {{false, 0, kVYImageQueueEnqueueImmediate, 0},
                                 {false, 100, kVYImageQueueEnqueueImmediate, 1},
                                 {true, 150, kVYImageQueueEnqueueImmediate, -1},
                                 {false, 200, kVYImageQueueEnqueueImmediate, 2},
                                 {true, 600, kVYImageQueueEnqueuePending, -1}};
    std::vector<TestVisualContext::Enqueued> got = vc.Frames();
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].null, expected[k].null);
        EXPECT_TRUE(got[k].timed);
        EXPECT_EQ(got[k].value, expected[k].value);
        EXPECT_EQ(got[k].scale, 600);
        EXPECT_EQ(got[k].flags, expected[k].flags);
        // Entries with frame -1 are empty stretches and have no pixels to compare.
        if (expected[k].frame >= 0) {
            EXPECT_TRUE(SameBytes(Packed(got[k].buffer, 4),
                                  FixtureFrame("seq_raw32.argb", kFrameBytes, expected[k].frame)));
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tracker.Of(i), (std::vector<std::pair<VYStatus, uint32_t>>{{kErrNone, kDecoded | kReleased},
                                                                             {kErrNone, kEmit | kLast}}));

    // Reports on the second buffer the context received, the frame at 100. The report must come
    // out with that same buffer and the same flags.
    vc.Report(1, kVYImageQueueTrackingDropped);
    ASSERT_EQ(heard.reports.size(), 1u);
    EXPECT_EQ(heard.reports[0].first, got[1].buffer);
    EXPECT_EQ(heard.reports[0].second, kVYImageQueueTrackingDropped);
    ASSERT_EQ(ICMDecompressionSessionFlush(session), kErrNone);
    // Flushing the session has to reach the context exactly once.
    EXPECT_EQ(vc.Flushes(), 1);
    ICMDecompressionSessionRelease(session);
    // The context outlives the session and still has the buffer, but the session's callback must
    // not be reached any more: heard would get a second entry.
    vc.Report(1, kVYImageQueueTrackingDropped);
    EXPECT_EQ(heard.reports.size(), 1u) << "a released session's queue reports nothing";
}

// On a context served by the base visual context, the session's queue feeds it through an image queue unit:
// each frame shown at its non-scheduled display time is what the context's next pull hands out.
TEST_F(SessionTest, RealVisualContextHandsOutEachFrameShown) {
    RawMovie m;
    Tracker tracker;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    VYVisualContextRef context = nullptr;
    ASSERT_EQ(VYVisualContextCreate(nullptr, FourCC("base"), nullptr, &context), kErrNone);
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(
        ICMDecompressionSessionCreateForVisualContext(nullptr, m.desc, nullptr, context, &rec, &session),
        kErrNone);
    SteppedTime time;
    for (int i = 0; i < 3; ++i) {
        const ICMFrameTimeRecord t = time.At(100 * i, kVYFrameTimeUnscheduled, nullptr);
        ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(i), m.Size(i), nullptr, &t, Ref(i)),
                  kErrNone);
    }
    // The starting point for pull times that must rise from one pull to the next, whatever the
    // resolution of the host clock.
    UInt64 pullAt = VYGetCurrentHostTime();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(session, 100 * i, 600, 0), kErrNone);
        // If the clock reads 1000 at the start and has not moved since, the pulls come at 1001 and
        // then 1002. Using the clock alone could ask twice for the same moment.
        pullAt = std::max(pullAt, VYGetCurrentHostTime()) + 1;
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(pullAt);
        FWImageBufferRef image = nullptr;
        ASSERT_EQ(VYVisualContextCopyImageForTime(context, nullptr, &ts, &image), kErrNone);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(SameBytes(Packed(image, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, i)));
        // The copied image is the caller's to release; keeping it would show up in the buffer
        // count at the end.
        FWBufferRelease(image);
    }
    // The session goes first, while the context its queue feeds still exists.
    ICMDecompressionSessionRelease(session);
    VYVisualContextRelease(context);
}

// --- Release with frames in flight -------------------------------------------------------------------------

TEST_F(SessionTest, ReleaseEndsEveryFrameInFlightOnce) {
    RawMovie m;
    SteppedTime time;
    Tracker tracker;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    // The movie's codec holds scheduled frames until due; the queue codec keeps them in its own queue.
    Handle queued = nullptr;
    {
        // Builds a description for the queue codec from scratch, with the same size and data size
        // as the movie's frames, so the same sample bytes can be given to either codec.
        DescriptionSpec spec;
        spec.codecType = kTestQueueSubType;
        spec.width = kW;
        spec.height = kH;
        spec.dataSize = static_cast<int32_t>(kFrameBytes);
        queued = HandleOf(DescriptionBytes(spec));
    }
    for (ImageDescriptionHandle desc : {m.desc, reinterpret_cast<ImageDescriptionHandle>(queued)}) {
        // No session is alive at this point, and nothing may be called back after a release, so
        // the list is cleared without the lock.
        tracker.calls.clear();
        ICMDecompressionSessionRef session = nullptr;
        ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, desc, nullptr, nullptr, &rec, &session), kErrNone);
        // Retain returns the same reference and adds a holder, so two releases are needed before
        // the frames in flight are ended.
        EXPECT_EQ(ICMDecompressionSessionRetain(session), session);
        for (int i = 0; i < 3; ++i) {
            const ICMFrameTimeRecord t = time.At(100 * (i + 1), 0, time.tb);
            ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(i), m.Size(i), nullptr, &t, Ref(i)),
                      kErrNone);
        }
        // Unlike the three scheduled frames, this one is decoded at once and then waits for a
        // display time that does not come. It covers the release of a frame whose bytes have
        // already been given back.
        const ICMFrameTimeRecord waiting = time.At(500, kVYFrameTimeUnscheduled, nullptr);
        ASSERT_EQ(
            ICMDecompressionSessionDecodeFrame(session, m.Frame(0), m.Size(0), nullptr, &waiting, Ref(3)),
            kErrNone);
        ICMDecompressionSessionRelease(session);
        EXPECT_EQ(tracker.Of(3), (std::vector<std::pair<VYStatus, uint32_t>>{{kErrNone, kDecoded | kReleased}}))
            << "the first release leaves the session to its other holder";
        // The last release ends what is still in flight before it returns; the checks below follow
        // without waiting.
        ICMDecompressionSessionRelease(session);
        for (int i = 0; i < 3; ++i) {
            std::vector<std::pair<VYStatus, uint32_t>> calls = tracker.Of(i);
            ASSERT_FALSE(calls.empty()) << i;
            // A scheduled frame still has its source bytes when the session goes, so its final
            // call gives them back and ends it in one.
            EXPECT_EQ(calls.back(), (std::pair<VYStatus, uint32_t>{-1, kReleased | kLast})) << i;
            EXPECT_EQ(
                std::count_if(calls.begin(), calls.end(), [](auto& c) { return (c.second & kLast) != 0; }),
                1);
        }
        // No kReleased here: this frame's bytes were returned with its first call, and reporting
        // them again would make a caller free them twice.
        EXPECT_EQ(tracker.Of(3).back(), (std::pair<VYStatus, uint32_t>{-1, kLast}));
        const size_t heard = tracker.Count();
        // Passes the due times of the three scheduled frames and asks the queue codec to complete
        // up to ten. If either the time base or the codec still knew of a frame, this would bring
        // a call.
        time.To(600);
        TestQueueComplete(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(tracker.Count(), heard) << "nothing is called back after the release";
        // A reference that has been fully released is answered with an error by decode and with
        // null by retain.
        EXPECT_EQ(
            ICMDecompressionSessionDecodeFrame(session, m.Frame(0), m.Size(0), nullptr, nullptr, Ref(9)),
            kErrParam);
        EXPECT_EQ(ICMDecompressionSessionRetain(session), nullptr);
    }
    DisposeHandle(queued);
}

// A queueing codec that drops a frame it holds (completion 0x43) drew nothing into the frame's buffer: the
// frame is reported dropped, never emitted; the next one still comes out.
TEST_F(SessionTest, FramesTheCodecDropsAreReportedDroppedNotEmitted) {
    RawMovie m;
    SteppedTime time;
    Tracker tracker;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    DescriptionSpec spec;
    spec.codecType = kTestQueueSubType;
    spec.width = kW;
    spec.height = kH;
    spec.dataSize = static_cast<int32_t>(kFrameBytes);
    Handle queued = HandleOf(DescriptionBytes(spec));
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, reinterpret_cast<ImageDescriptionHandle>(queued),
                                            nullptr, nullptr, &rec, &session),
              kErrNone);
    for (int i = 0; i < 2; ++i) {
        const ICMFrameTimeRecord t = time.At(100 * (i + 1), 0, time.tb);
        ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(i), m.Size(i), nullptr, &t, Ref(i)),
                  kErrNone);
    }
    // Both frames have to be in the codec's own queue before the test decides what becomes of
    // each.
    ASSERT_EQ(TestQueueWaiting(), 2);
    // The oldest frame goes first: this drops frame 0, and the completion after it is for frame 1.
    // Both helpers return how many frames they dealt with.
    EXPECT_EQ(TestQueueDrop(1), 1);
    EXPECT_EQ(TestQueueComplete(1), 1);
    time.To(200);
    const std::vector<Call> calls = tracker.Calls();
    std::vector<uint32_t> first;
    for (const Call& c : calls)
        if (c.frame == 0) first.push_back(c.flags);
    ASSERT_FALSE(first.empty());
    // The final call for a dropped frame has no kDecoded, but it still gives the source bytes back
    // and ends the frame.
    EXPECT_EQ(first.back(), kDropped | kReleased | kLast);
    for (uint32_t f : first)
        EXPECT_EQ(f & kEmit, 0u) << "a dropped frame's buffer was emitted";
    const auto second = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.frame == 1; });
    ASSERT_NE(second, calls.end());
    // The other flags are left open; what matters is that the next frame's first call shows it and
    // ends it.
    EXPECT_EQ(second->flags & (kEmit | kLast), kEmit | kLast);
    EXPECT_EQ(second->bytes, m.frames[1]) << "the frame after the drop is the codec's";
    ICMDecompressionSessionRelease(session);
    DisposeHandle(queued);
}

// The bytes are the caller's again once 0x2 came: freed there, the session still shows the frame (the
// sanitizer build would see any later read of them).
TEST_F(SessionTest, SourceBytesFreedAtTheirReleaseAreNotTouchedAgain) {
    RawMovie m;
    // Does what a client may do with its source bytes: it frees them as soon as the session says
    // they are released. It has its own procedure because Tracker only records.
    struct Freeing {
        std::vector<uint8_t*> copies;
        std::vector<Call> calls;
        static void Proc(void* refCon, VYStatus status, ICMDecompressionTrackingFlags flags,
                         FWPixelBufferRef buffer, TimeValue64, TimeValue64, ICMValidTimeFlags, void*,
                         void* frame) {
            auto* self = static_cast<Freeing*>(refCon);
            const auto i = static_cast<size_t>(reinterpret_cast<intptr_t>(frame));
            if (flags & kReleased) {
                delete[] self->copies[i];
                // The null marks the bytes as freed. The test reads it after each decode, and a
                // second release of the same frame would then delete nothing.
                self->copies[i] = nullptr;
            }
            self->calls.push_back(
                Call{static_cast<int>(i), status, flags, Packed(buffer, 4), 0, 0, 0, false, 0});
        }
    } freeing;
    const ICMDecompressionTrackingCallbackRecord rec{Freeing::Proc, &freeing};
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, nullptr, nullptr, &rec, &session), kErrNone);
    SteppedTime time;
    for (int i = 0; i < 3; ++i) {
        // Stored before the decode call, because the procedure runs during that call and looks the
        // copy up by frame number.
        freeing.copies.push_back(new uint8_t[m.Size(i)]);
        std::memcpy(freeing.copies.back(), m.Frame(i), m.Size(i));
        const ICMFrameTimeRecord t = time.At(100 * i, kVYFrameTimeUnscheduled, nullptr);
        ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, freeing.copies.back(), m.Size(i), nullptr, &t,
                                                     Ref(i)),
                  kErrNone);
        EXPECT_EQ(freeing.copies.back(), nullptr) << "released as soon as it was decoded";
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ICMDecompressionSessionSetNonScheduledDisplayTime(session, 100 * i, 600, 0), kErrNone);
    ICMDecompressionSessionRelease(session);
    // Sorts out the calls that showed a picture. By now the copies are long freed, so a right
    // picture must have come from the decoded buffer.
    std::vector<Call> shown;
    for (const Call& c : freeing.calls)
        if (c.flags & kEmit) shown.push_back(c);
    ASSERT_EQ(shown.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameBytes(shown[i].bytes, FixtureFrame("seq_raw32.argb", kFrameBytes, i))) << i;
}

// --- Failures, options and properties -------------------------------------------------------------------

TEST_F(SessionTest, FailedFramesAreAnsweredOrReportedWithCwer) {
    RawMovie m;
    DescriptionSpec spec;
    spec.codecType = kTestCopierSubType;
    spec.width = kW;
    spec.height = kH;
    spec.dataSize = static_cast<int32_t>(kFrameBytes);
    Handle desc = HandleOf(DescriptionBytes(spec));
    Tracker tracker;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, reinterpret_cast<ImageDescriptionHandle>(desc), nullptr,
                                            nullptr, &rec, &session),
              kErrNone);
    // A frame short of its rows: the copier refuses it.
    EXPECT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(0), 100, nullptr, nullptr, Ref(0)),
              kErrCodecBadData);
    EXPECT_EQ(tracker.Count(), 0u) << "a failed call keeps the frame with the caller";
    // With this property on, the same bad frame is accepted by the call and its error goes to the
    // tracking procedure, together with the release of the bytes. With it off, the error is the
    // return value and the procedure hears nothing.
    const uint8_t on = 1;
    ASSERT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("cwer"), 1, &on),
              kErrNone);
    EXPECT_EQ(ICMDecompressionSessionDecodeFrame(session, m.Frame(0), 100, nullptr, nullptr, Ref(1)), kErrNone);
    EXPECT_EQ(tracker.Of(1),
              (std::vector<std::pair<VYStatus, uint32_t>>{{kErrCodecBadData, kReleased | kLast}}));
    // Missing data is refused in the return value even with the property on: there is no frame to
    // take over or to report.
    EXPECT_EQ(ICMDecompressionSessionDecodeFrame(session, nullptr, 100, nullptr, nullptr, Ref(2)), kErrParam);
    ICMDecompressionSessionRelease(session);
    DisposeHandle(desc);

    // Creation failures.
    EXPECT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, nullptr, nullptr, nullptr, &session), kErrParam);
    // The variable still held the released session, so this shows that a failed creation clears
    // the result.
    EXPECT_EQ(session, nullptr);
    // A description made of 40 zero bytes, which has neither a valid size nor a codec type.
    Handle broken = HandleOf(std::vector<uint8_t>(40, 0));
    EXPECT_EQ(ICMDecompressionSessionCreate(nullptr, reinterpret_cast<ImageDescriptionHandle>(broken),
                                            nullptr, nullptr, &rec, &session),
              kErrParam);
    DisposeHandle(broken);
    spec.codecType = FourCC("nope");
    Handle unserved = HandleOf(DescriptionBytes(spec));
    // Checks only that creation fails when no codec serves the type; the exact error is left open.
    EXPECT_NE(ICMDecompressionSessionCreate(nullptr, reinterpret_cast<ImageDescriptionHandle>(unserved),
                                            nullptr, nullptr, &rec, &session),
              kErrNone);
    DisposeHandle(unserved);
    BKDictionaryRef bad = Attributes(FourCC("zzzz"), 0, 0);
    EXPECT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, nullptr, bad, &rec, &session), kErrParam);
    BKRelease(bad);
}

TEST_F(SessionTest, OptionsAndPropertiesCheckClassIdAndSize) {
    ICMDecompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(ICMDecompressionSessionOptionsCreate(nullptr, &options), kErrNone);
    struct Case {
        OSType id;
        ByteCount size;
    };
    // Each property with the one size it accepts.
    const Case known[] = {{FourCC("acur"), 4}, {FourCC("fiel"), 4}, {FourCC("punt"), 4},
                          {FourCC("apmd"), 4}, {FourCC("dorq"), 1}, {FourCC("futu"), sizeof(TimeRecord)},
                          {FourCC("uuid"), 16}};
    for (const Case& c : known) {
        SCOPED_TRACE(FourCCString(c.id));
        // The value is 1, 2, 3 and so on, so a byte out of place would show. The buffer to read
        // into is 8 bytes longer and filled with 0xEE, to reveal a write past the value.
        std::vector<uint8_t> value(c.size), back(c.size + 8, 0xEE);
        for (size_t k = 0; k < value.size(); ++k)
            value[k] = static_cast<uint8_t>(k + 1);
        EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(
                      options, kVYDecodeSessionOptionsClass, c.id, c.size, value.data()),
                  kErrNone);
        EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(
                      options, kVYDecodeSessionOptionsClass, c.id, c.size + 1, value.data()),
                  kErrParam);
        // A buffer larger than the value is fine when reading: the real size comes back in used.
        // One byte too small is refused below.
        ByteCount used = 0;
        EXPECT_EQ(ICMDecompressionSessionOptionsGetProperty(
                      options, kVYDecodeSessionOptionsClass, c.id,
                      static_cast<ByteCount>(back.size()), back.data(), &used),
                  kErrNone);
        EXPECT_EQ(used, c.size);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + c.size), value);
        EXPECT_EQ(back[c.size], 0xEE) << "nothing is written past the value";
        EXPECT_EQ(
            ICMDecompressionSessionOptionsGetProperty(options, kVYDecodeSessionOptionsClass,
                                                      c.id, c.size - 1, back.data(), nullptr),
            kErrParam);
    }
    int32_t v = 0;
    EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(options, kVYDecodeSessionOptionsClass,
                                                        FourCC("what"), 4, &v),
              kErrPropertyNotSupported);
    // The right property under the wrong class is as unknown as a property that does not exist,
    // and differs from the error for a wrong size.
    EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(options, FourCC("icso"), FourCC("acur"), 4, &v),
              kErrPropertyNotSupported);

    // A session takes a copy of the options: they may go before it.
    RawMovie m;
    Tracker tracker;
    const ICMDecompressionTrackingCallbackRecord rec = tracker.Record();
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMDecompressionSessionCreate(nullptr, m.desc, options, nullptr, &rec, &session), kErrNone);
    ICMDecompressionSessionOptionsRelease(options);
    struct Prop {
        OSType id;
        ByteCount size;
    };
    const Prop props[] = {
        {FourCC("duct"), 1}, {FourCC("cwer"), 1}, {FourCC("rtch"), 4}, {FourCC("timb"), sizeof(TimeBase)}};
    for (const Prop& p : props) {
        SCOPED_TRACE(FourCCString(p.id));
        std::vector<uint8_t> value(p.size, 0), back(p.size, 0xEE);
        value[0] = 1;
        // A time base is a pointer, so the made-up value 1 used for the other properties would
        // name none. Null is accepted and means no time base.
        if (p.id == FourCC("timb")) std::fill(value.begin(), value.end(), 0);
        EXPECT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass, p.id,
                                                     p.size, value.data()),
                  kErrNone);
        // One byte more than the property's size, and more than the vector holds, so the size must
        // be refused before the value is read.
        EXPECT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass, p.id,
                                                     p.size + 1, value.data()),
                  kErrParam);
        ByteCount used = 0;
        EXPECT_EQ(ICMDecompressionSessionGetProperty(session, kVYDecodeSessionClass, p.id,
                                                     p.size, back.data(), &used),
                  kErrNone);
        EXPECT_EQ(used, p.size);
        // Also shows that the refused call above left the value as it was.
        EXPECT_EQ(back, value);
    }
    EXPECT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("what"), 4, &v),
              kErrPropertyNotSupported);
    EXPECT_EQ(ICMDecompressionSessionSetProperty(session, FourCC("idso"), FourCC("duct"), 1, &v),
              kErrPropertyNotSupported);
    ICMDecompressionSessionRelease(session);
    EXPECT_EQ(ICMDecompressionSessionSetProperty(session, kVYDecodeSessionClass,
                                                 FourCC("duct"), 1, &v),
              kErrParam);
}

// --- Helpers ---------------------------------------------------------------------------------------------

TEST_F(SessionTest, PixelBufferHelpers) {
    RawMovie m;
    // An uncompressed frame's bytes wrapped as they are.
    FWPixelBufferRef wrapped = nullptr;
    ASSERT_EQ(ICMCreateFWPixelBufferForImageData(m.movie.description, m.Frame(0), m.Size(0), &wrapped),
              kErrNone);
    // The buffer must point at the sample bytes themselves. It follows that m has to outlive it
    // and that writing into the buffer changes m's frame 0.
    EXPECT_EQ(FWPixelBufferGetBaseAddress(wrapped), static_cast<const void*>(m.Frame(0))) << "not copied";
    EXPECT_EQ(FWPixelBufferGetWidth(wrapped), static_cast<size_t>(kW));
    EXPECT_EQ(FWPixelBufferGetHeight(wrapped), static_cast<size_t>(kH));
    EXPECT_EQ(FWPixelBufferGetPixelFormatType(wrapped), k32ARGBPixelFormat);
    EXPECT_TRUE(SameBytes(Packed(wrapped, 4), FixtureFrame("seq_raw32.argb", kFrameBytes, 0)));
    FWPixelBufferRef none = nullptr;
    // One byte less than the rows need is refused, so a wrapped buffer cannot reach beyond its
    // data.
    EXPECT_EQ(ICMCreateFWPixelBufferForImageData(m.movie.description, m.Frame(0), m.Size(0) - 1, &none),
              kErrParam);
    DescriptionSpec spec;
    spec.codecType = kTestCopierSubType;
    spec.width = kW;
    spec.height = kH;
    Handle compressed = HandleOf(DescriptionBytes(spec));
    EXPECT_EQ(ICMCreateFWPixelBufferForImageData(reinterpret_cast<ImageDescriptionHandle>(compressed),
                                                 m.Frame(0), m.Size(0), &none),
              kErrParam);
    EXPECT_EQ(none, nullptr);

    // The description of a '2vuy' buffer, which wraps the same way.
    FWPixelBufferRef yuv = nullptr;
    // Creates a buffer whose format, size and row length the compressed description is then
    // rewritten from; the same handle that was refused above can afterwards be wrapped.
    ASSERT_EQ(FWPixelBufferCreate(nullptr, kW, kH, FourCC("2vuy"), nullptr, &yuv), kErrNone);
    ASSERT_EQ(
        ICMUpdateImageDescriptionForFWPixelBuffer(reinterpret_cast<ImageDescriptionHandle>(compressed), yuv),
        kErrNone);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(compressed), &f), kErrNone);
    EXPECT_EQ(f.cType, FourCC("2vuy"));
    EXPECT_EQ(f.width, kW);
    EXPECT_EQ(f.height, kH);
    EXPECT_EQ(f.depth, VYGetPixelSize(FourCC("2vuy")));
    // The data size counts the buffer's rows in full, with whatever padding they have, and not
    // just width times pixel size.
    EXPECT_EQ(f.dataSize, static_cast<int32_t>(FWPixelBufferGetBytesPerRow(yuv) * kH));
    std::vector<uint8_t> uyvy = FixtureFrame("seq_2vuy.uyvy", size_t{kW} * kH * 2, 0);
    ASSERT_EQ(ICMCreateFWPixelBufferForImageData(reinterpret_cast<ImageDescriptionHandle>(compressed),
                                                 uyvy.data(), static_cast<ByteCount>(uyvy.size()), &none),
              kErrNone);
    // Without padding, a row has 32 pixels of 2 bytes, which is 64.
    EXPECT_EQ(FWPixelBufferGetBytesPerRow(none), size_t{kW} * 2);
    FWBufferRelease(none);
    FWBufferRelease(yuv);
    DisposeHandle(compressed);

    // Conversions through a sequence. The test copier's frames are made a packed 32-bit pixel format of their
    // own, so that buffers can hold them and the copier decodes them: into 32 bits as they are, and into
    // 5-5-5 through the sequence's image buffer as ffmpeg converts them.
    ICMPixelConversionHelperRef helper = nullptr;
    EXPECT_EQ(ICMCreatePixelConversionHelper(kTestCopierSubType, k32ARGBPixelFormat, kW, kH, &helper),
              kErrParam)
        << "not a pixel format yet";
    // 32-bit ARGB is 'raw ' data, which the bundle's raw codec converts into 5-5-5 with its copy procedure
    // (each channel's top five bits; ffmpeg rounds a few pixels of this frame the other way).
    ASSERT_EQ(ICMCreatePixelConversionHelper(k32ARGBPixelFormat, k16BE555PixelFormat, kW, kH, &helper),
              kErrNone);
    {
        FWPixelBufferRef argb = nullptr, rgb555 = nullptr;
        ASSERT_EQ(
            FWPixelBufferCreateWithBytes(nullptr, kW, kH, k32ARGBPixelFormat, const_cast<UInt8*>(m.Frame(1)),
                                         kW * 4, nullptr, nullptr, nullptr, &argb),
            kErrNone);
        // The destination gets its own storage, and its rows may be padded; Packed evens that out
        // before the comparison.
        ASSERT_EQ(FWPixelBufferCreate(nullptr, kW, kH, k16BE555PixelFormat, nullptr, &rgb555), kErrNone);
        ASSERT_EQ(ICMCopyFromPixelBufferToPixelBufferWithHelper(helper, argb, rgb555), kErrNone);
        std::vector<uint8_t> truncated;
        for (size_t i = 0; i < size_t{kW} * kH; ++i) {
            const UInt8* px = m.Frame(1) + 4 * i;
            // The bytes of a pixel are alpha, red, green and blue, and alpha is left out. For red
            // 200, green 100 and blue 50 the channels become 25, 12 and 6, giving 25 << 10 | 12 <<
            // 5 | 6 = 0x6586, stored high byte first as 0x65, 0x86.
            const uint16_t v = static_cast<uint16_t>((px[1] >> 3) << 10 | (px[2] >> 3) << 5 | px[3] >> 3);
            truncated.push_back(static_cast<uint8_t>(v >> 8));
            truncated.push_back(static_cast<uint8_t>(v));
        }
        EXPECT_TRUE(SameBytes(Packed(rgb555, 2), truncated));
        FWBufferRelease(rgb555);
        FWBufferRelease(argb);
        // The variable is used again for the conversions below, so this helper has to be disposed
        // here.
        ICMDisposePixelConversionHelper(helper);
        helper = nullptr;
    }
    // Describes the copier's type as packed pixels of 32 bits with four components of 8. Before
    // this is set, the type is refused as a source format, as the first helper creation above
    // shows.
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    info.bitsPerPixel[0] = 32;
    info.cmpCount = 4;
    info.cmpSize = 8;
    ASSERT_EQ(ICMSetPixelFormatInfo(kTestCopierSubType, &info), kErrNone);
    // Wraps the bytes of movie frame 1. The const_cast is there because the function takes a plain
    // pointer; the test does not write into this buffer.
    FWPixelBufferRef src = nullptr;
    ASSERT_EQ(
        FWPixelBufferCreateWithBytes(nullptr, kW, kH, kTestCopierSubType, const_cast<UInt8*>(m.Frame(1)),
                                     kW * 4, nullptr, nullptr, nullptr, &src),
        kErrNone);
    struct Case {
        OSType format;
        const char* fixture;
        size_t bytesPerPixel;
    };
    for (const Case& c : {Case{k32ARGBPixelFormat, "seq_raw32.argb", 4},
                          Case{k16BE555PixelFormat, "seq_raw32.rgb555be", 2}}) {
        SCOPED_TRACE(c.fixture);
        ASSERT_EQ(ICMCreatePixelConversionHelper(kTestCopierSubType, c.format, kW, kH, &helper), kErrNone);
        FWPixelBufferRef dst = nullptr;
        ASSERT_EQ(FWPixelBufferCreate(nullptr, kW, kH, c.format, nullptr, &dst), kErrNone);
        ASSERT_EQ(ICMCopyFromPixelBufferToPixelBufferWithHelper(helper, src, dst), kErrNone);
        EXPECT_TRUE(SameBytes(Packed(dst, c.bytesPerPixel),
                              FixtureFrame(c.fixture, size_t{kW} * kH * c.bytesPerPixel, 1)));
        // A helper works in one direction. Were this accepted, it would write into the wrapped
        // bytes of frame 1, which the second round still reads.
        EXPECT_EQ(ICMCopyFromPixelBufferToPixelBufferWithHelper(helper, dst, src), kErrParam)
            << "formats swapped";
        // The wrapped buffer has 32-bit ARGB pixels, so it suits the first helper and not the
        // 5-5-5 one. The accepted copy writes straight into m's frame 0, which holds frame 1's
        // picture from then on, so later checks may not count on it.
        EXPECT_EQ(ICMCopyFromPixelBufferToPixelBufferWithHelper(helper, src, wrapped),
                  c.format == k32ARGBPixelFormat ? kErrNone : kErrParam);
        ICMDisposePixelConversionHelper(helper);
        FWBufferRelease(dst);
    }
    FWBufferRelease(src);
    // Released before m goes out of scope, since the buffer points into m's frames.
    FWBufferRelease(wrapped);
}

}  // namespace
