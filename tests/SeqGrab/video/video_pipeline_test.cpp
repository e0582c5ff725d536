// The video channel's per-frame steps over virtual cameras on the hand-stepped capture clock and a
// time base stepped by hand: grabs and their pacing, compress slots, the data-rate window, the
// compressing digitizer's frames, display. The digitizer's call log, its record of grabbed frames
// and the buffers' pixels are the witnesses; what preparation would set up (buffers, the
// compression sequence and its slots, the recording state) is set up by hand.
#include <cstdio>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <vector>

#include "host/capture/capture_clock.h"
#include "host/core/md5.h"
#include "host/dialogs/ui_services.h"
#include "host/icm/capture_drawing.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/SeqGrab/video/video_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// Hashes come out in file order, one for each frame. Blank lines and '#' header lines are skipped;
// a file that can't be opened gives an empty list, so a caller that needs frames has to check the
// length.
std::vector<std::string> FrameMD5s(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last field, set off by a comma and one space: the + 2 steps over both,
        // so from "..., 2244, 9a0b" it keeps "9a0b".
        md5s.push_back(line.substr(line.rfind(',') + 2));
    }
    return md5s;
}

// Two clocks move independently here: the capture clock decides which camera frame is ready, the
// time base decides what time the channel thinks it is. A test steps each by hand, so a result
// depends on those steps and not on how fast the machine runs.
class VideoPipelineTest : public VideoChannelTest {
  protected:
    void SetUp() override {
        // Switched before the base class opens the grabber, so no camera of the test ever runs on
        // real time.
        VYCaptureClockSetHandStepped(true);
        VideoChannelTest::SetUp();
        clock = NewTimeBase();
        // At rate 0 the time base stands still, and its value changes only through At.
        SetTimeBaseRate(clock, 0);
        At(0);
    }
    void TearDown() override {
        // Finish reads the record that is the channel's component storage. The base TearDown
        // closes the grabber and its channels with it, so this has to come first.
        for (SGChannel c : recorders) Finish(R(c));
        VideoChannelTest::TearDown();
        // The records hold this time base in timeBase, so it outlives the channels.
        DisposeTimeBase(clock);
        VYCaptureClockSetHandStepped(false);
    }
    // Times are in units of 600 to the second: At(90) is 0.15 s, and a frame at 30 fps lasts 20.
    void At(TimeValue t) { SetTimeBaseValue(clock, t, 600); }
    // One frame interval of a 30 fps camera on the capture clock.
    static void NextCameraFrame() { VYCaptureClockStep(33334); }

    // A channel recording from the camera into count buffers of depth, compressing with type (0 for
    // none) at the camera's size.
    SGChannel Recorder(const std::string& camera, int16_t count, int32_t depth, OSType type) {
        // Sets by hand what preparation would. The camera's own size serves as digitizer, channel
        // and drawing rectangle with an identity matrix, so nothing is scaled. A count of 0 is for
        // digitizers that compress by themselves and goes with type 0, because the compression
        // setup below reads buffer 0.
        Component d = AddCamera(camera);
        SGChannel c = ChannelOn(d);
        if (c == nullptr) return nullptr;
        SGVideoRecord* r = R(c);
        Rect source{};
        EXPECT_EQ(SGGetSrcVideoBounds(c, &source), kErrNone);
        r->digitizerRect = source;
        r->channelBounds = source;
        r->drawRect = source;
        SetIdentityMatrix(&r->baseMatrix);
        r->playThroughMatrix = r->baseMatrix;
        // Allocation starts from a cleared state, and it answers how many buffers it made, which
        // must be the full count.
        SGVideoResetAllocations(r);
        EXPECT_EQ(SGVideoAllocateBuffers(r, count, nullptr, &depth, &source), count);
        r->timeBase = clock;
        r->timeScale = 600;
        r->recording = 1;
        r->preparedForRecord = 1;
        // No slot used yet: the first compression moves on to slot 0.
        r->compressSlot = -1;
        // -1 means no limit on the grabs the compress step may start; a count is used up towards
        // 0, and at 0 it starts none.
        r->maxFrames = -1;
        if (type) {
            int32_t size = 0;
            // The slots are sized for the worst case of this codec at this size and depth, so a
            // compressed frame fits whatever the picture holds.
            EXPECT_EQ(GetMaxCompressionSize(r->buffers[0].pixMap, &source, static_cast<int16_t>(depth), 0x200, type,
                                           nullptr, &size),
                      kErrNone);
            for (Ptr& slot : r->slotData) slot = NewPtr(size + 4);
            // 86 bytes is an image description without extensions; the sequence begun next fills
            // it in.
            r->sampleDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
            EXPECT_EQ(CompressSequenceBegin(&r->compressSequence, r->buffers[0].pixMap, nullptr, &source, nullptr,
                                            static_cast<int16_t>(depth), type, nullptr, 0x3FF, 0, 0, nullptr, 0x40 | 4,
                                            r->sampleDescription),
                      kErrNone);
        }
        // Listed only once set up, so TearDown releases what was made here, or what a test put
        // into the same fields later.
        recorders.push_back(c);
        return c;
    }
    // Undoes Recorder, and also what tests add to the same fields, such as a rate window. Each
    // field is cleared after its release, so the channel closed later finds no stale pointer in
    // it.
    static void Finish(SGVideoRecord* r) {
        if (r->compressSequence) CDSequenceEnd(r->compressSequence);  // its frames finish first
        r->compressSequence = 0;
        for (Ptr& slot : r->slotData) {
            DisposePtr(slot);
            slot = nullptr;
        }
        DisposeHandle(reinterpret_cast<Handle>(r->sampleDescription));
        r->sampleDescription = nullptr;
        DisposeHandle(r->rateWindow);
        r->rateWindow = nullptr;
        r->recording = 0;
    }
    // Compress buffer n and wait for it (the sequence's own thread does the work).
    static VYStatus CompressAndWait(SGChannel c, int16_t n, SGCompressInfo* info) {
        // A failure to start returns at once, since there would be nothing to wait for.
        if (VYStatus err = SGCompressFrame(c, n)) return err;
        Boolean done = false;
        // The poll is bounded: a compression that doesn't finish becomes kErrNotAvailableYet and a
        // failed test instead of a hang.
        for (int i = 0; i < 1000000 && !done; ++i)
            if (VYStatus err = SGCompressFrameComplete(c, n, &done, info)) return err;
        return done ? kErrNone : kErrNotAvailableYet;
    }

    TimeBase clock = nullptr;
    // Channels that TearDown must finish; the grabber owns and closes them.
    std::vector<SGChannel> recorders;
};

// Steps the time base by 10 units over 14 rounds and notes the rounds in which the compress step
// asked the digitizer for a grab. The buffer's contents don't matter here, only the pacing.
TEST_F(VideoPipelineTest, GrabsFollowTheFrameIntervalOnTheClock) {
    SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", 2, 32, FourCC("raw "));
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // The rate is 16.16 fixed point, so 15 << 16 is 15.0 fps. On a scale of 600 that makes an
    // interval of 600 / 15 = 40 units, and the first grab falls due one interval after time 0.
    ASSERT_EQ(SGSetFrameRate(c, 15 << 16), kErrNone);
    EXPECT_EQ(r->frameInterval, 40);
    EXPECT_EQ(r->nextFrameTime, 40);
    std::vector<TimeValue> grabbedAt;
    for (TimeValue t = 0; t <= 130; t += 10) {
        At(t);
        // The camera moves on a whole frame in each round, so a missing grab comes from the pacing
        // and not from a camera with nothing new.
        NextCameraFrame();
        // The log only grows, so comparing the count before and after the step shows whether this
        // very round grabbed.
        const int before = Count(Log(c)->calls, kVDGrabOneFrameSelect);
        SGCompressInfo info{};
        ASSERT_EQ(CompressAndWait(c, 0, &info), kErrNone);
        if (Count(Log(c)->calls, kVDGrabOneFrameSelect) > before) grabbedAt.push_back(t);
        // Left set, it would stand for a grab still waiting to be handled and disturb the next
        // round.
        r->grabPending = 0;  // the run cycle's part once the grab is handled
    }
    EXPECT_EQ(grabbedAt, (std::vector<TimeValue>{40, 80, 120}));
    // The grab at 120 moved the due time on by one more interval.
    EXPECT_EQ(r->nextFrameTime, 160);
}

// Compresses three frames under each rule and reads from the digitizer's log how many grabs the
// compress step started on its own.
TEST_F(VideoPipelineTest, CompressStartsTheNextGrabUnderItsRules) {
    struct Case {
        const char* name;
        int16_t buffers;
        bool temporal;
        int32_t maxFrames;
        // Running totals, not grabs for each frame: {1, 2, 3} is one new grab every time, {1, 1,
        // 1} a single grab after the first frame.
        std::vector<int> grabsAfterEachFrame;
        // Shows how the limit is spent: 1 goes down to 0 with the one grab, while -1 stays as it
        // is.
        int32_t maxFramesAfter;
    };
    const Case cases[] = {
        {"two buffers with temporal: none here", 2, true, -1, {0, 0, 0}, -1},
        {"three buffers with temporal", 3, true, -1, {1, 2, 3}, -1},
        {"maximum frames 1", 2, false, 1, {1, 1, 1}, 0},
        {"unlimited", 2, false, -1, {1, 2, 3}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh camera and channel for each case, so the call log starts without grabs.
        SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", k.buffers, 32, FourCC("raw "));
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        r->temporalFromBuffers = k.temporal;
        r->maxFrames = k.maxFrames;
        std::vector<int> grabs;
        std::vector<int16_t> slots, slotBuffers;
        for (int16_t i = 0; i < 3; ++i) {
            NextCameraFrame();
            SGCompressInfo info{};
            // The buffers are taken in turn: 0, 1, 0 with two of them, 0, 1, 2 with three.
            ASSERT_EQ(CompressAndWait(c, static_cast<int16_t>(i % k.buffers), &info), kErrNone);
            grabs.push_back(Count(Log(c)->calls, kVDGrabOneFrameSelect));
            slots.push_back(r->compressSlot);
            // The data handed back lies in the slot itself, not in a copy.
            EXPECT_EQ(info.buffer, r->slotData[r->compressSlot]);
            r->grabPending = 0;
        }
        EXPECT_EQ(grabs, k.grabsAfterEachFrame);
        EXPECT_EQ(r->maxFrames, k.maxFramesAfter);
        // From -1 the slot goes to 0, then 1, then back to 0, however many grab buffers there are.
        EXPECT_EQ(slots, (std::vector<int16_t>{0, 1, 0}));
        EXPECT_EQ(r->compressionsOutstanding, 0);
        // The next grab buffer goes round the buffers.
        EXPECT_EQ(r->nextGrabBuffer, 3 % k.buffers);
    }
}

TEST_F(VideoPipelineTest, TheCursorIsShieldedWhileAFrameIsReadAndShownAfter) {
    SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", 2, 32, FourCC("raw "));
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    GWorldPtr port = nullptr;
    // A Rect is top, left, bottom, right: 320 x 240 with its corner at left 10, top 20. The offset
    // makes the shield's coordinates tell apart from the buffer's own.
    const Rect portBounds{20, 10, 260, 330};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &portBounds, nullptr, nullptr, 0), kErrNone);
    r->destPort = port;
    r->shieldCursor = 1;
    // Keeps the compress step from starting a grab, which would hide the cursor once more and
    // spoil the counts below.
    r->maxFrames = 0;
    // Cursor visibility is shared by the whole process, so the counts start from a known state.
    VYResetCursorVisibility();
    // A synchronous grab shields and shows around itself; the hide count stays.
    ASSERT_EQ(SGGrabFrame(c, 1), kErrNone);
    // The level is the present balance, back at 0 after the grab; hides only counts up and so
    // shows that the cursor did go away in between.
    EXPECT_EQ(VYGetCursorVisibility().level, 0);
    EXPECT_EQ(VYGetCursorVisibility().hides, 1);
    EXPECT_EQ(r->cursorHideCount, 0);
    const Rect shielded = VYLastShieldRect();
    // The shield lies where the buffer's rectangle falls from the port's corner: 20 further down
    // and 10 further right.
    EXPECT_EQ(shielded.top, r->buffers[0].bounds.top + 20);
    EXPECT_EQ(shielded.left, r->buffers[0].bounds.left + 10);
    // Compressing buffer 0 keeps it hidden until the compression is complete.
    ASSERT_EQ(SGCompressFrame(c, 0), kErrNone);
    EXPECT_EQ(VYGetCursorVisibility().level, -1);
    EXPECT_EQ(r->cursorHideCount, 1);
    Boolean done = false;
    SGCompressInfo info{};
    // Polled here and not through CompressAndWait, because the hidden state between start and
    // completion has to be looked at first.
    for (int i = 0; i < 1000000 && !done; ++i) ASSERT_EQ(SGCompressFrameComplete(c, 0, &done, &info), kErrNone);
    ASSERT_TRUE(done);
    EXPECT_EQ(VYGetCursorVisibility().level, 0);
    EXPECT_EQ(r->cursorHideCount, 0);
    // Buffer 1 is not read over the screen: no shield.
    ASSERT_EQ(CompressAndWait(c, 1, &info), kErrNone);
    // Still 2: one from the synchronous grab, one from compressing buffer 0.
    EXPECT_EQ(VYGetCursorVisibility().hides, 2);
    // Cleared before the port goes, since the channel lives on until TearDown.
    r->destPort = nullptr;
    DisposeGWorld(port);
}

TEST_F(VideoPipelineTest, TheRateWindowHoldsOneSecond) {
    SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", 1, 32, 0);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // Laid over the handle's bytes, so it has to match the window's entries: two 32-bit values,
    // duration first.
    struct Entry {
        int32_t duration, bytes;
    };
    // Copies the entries out and goes through the handle anew each time, because its block may
    // move when it grows. Their number is the handle's size over the 8 bytes of an entry.
    auto entries = [&] {
        const auto* e = reinterpret_cast<const Entry*>(*r->rateWindow);
        return std::vector<Entry>(e, e + GetHandleSize(r->rateWindow) / sizeof(Entry));
    };
    r->rateWindow = NewHandle(0);
    r->frameRate = 0;  // entries of 600 / 30 units
    // The first frame stands in for a whole second: its 20 units are stretched to 600 and its
    // bytes with them, 1000 * 600 / 20 = 30000.
    SGVideoUpdateRateWindow(r, 1000);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].duration, 600);
    EXPECT_EQ(entries()[0].bytes, 30000);
    SGVideoUpdateRateWindow(r, 1000);
    ASSERT_EQ(entries().size(), 2u);
    // The newcomer's 20 units come off the oldest entry, whose bytes shrink in proportion: 30000 *
    // 580 / 600 = 29000. Both totals stay at 600 units and 30000 bytes.
    EXPECT_EQ(entries()[0].duration, 580);
    EXPECT_EQ(entries()[0].bytes, 29000);
    EXPECT_EQ(entries()[1].duration, 20);
    EXPECT_EQ(entries()[1].bytes, 1000);
    // 31 updates in all. The stretched entry loses 20 units each time, is down to 20 at the
    // thirtieth and drops out at the next, which leaves 30 real frames.
    for (int i = 2; i < 31; ++i) SGVideoUpdateRateWindow(r, 1000);
    ASSERT_EQ(entries().size(), 30u);
    for (const Entry& e : entries()) EXPECT_EQ(e.duration, 20);
    EXPECT_EQ(r->rateWindowBytes, 30000);
    EXPECT_EQ(r->rateWindowDuration, 600);
    EXPECT_EQ(r->rateWindowCount, 30);
    // Frames of 4 MB: the first one's share of a second is 120 MB, past 32 bits on the way there.
    DisposeHandle(r->rateWindow);
    r->rateWindow = NewHandle(0);
    // The totals are kept in the record apart from the entries, so an emptied window needs them
    // reset as well.
    r->rateWindowBytes = r->rateWindowDuration = r->rateWindowCount = 0;
    SGVideoUpdateRateWindow(r, 4000000);
    // 4000000 * 600 is 2400000000, more than a signed 32-bit value holds, before the division by
    // 20 brings it to 120000000.
    EXPECT_EQ(r->rateWindowBytes, 120000000);
    SGVideoUpdateRateWindow(r, 4000000);
    EXPECT_EQ(r->rateWindowBytes, 120000000);
    // A frame rate of 15 makes entries of 40 units.
    r->frameRate = 15 << 16;
    SGVideoUpdateRateWindow(r, 4000000);
    EXPECT_EQ(entries().back().duration, 40);
    // The new entry is twice as long, so the older ones give up 40 units and the window still
    // spans one second.
    EXPECT_EQ(r->rateWindowDuration, 600);
}

TEST_F(VideoPipelineTest, TheDataRateGoesToTheCompressorWithTheWindowsOverrun) {
    SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", 2, 32, FourCC("raw "));
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // An empty window, so that the first compressed frame is the one stretched to a second.
    r->rateWindow = NewHandle(0);
    r->requestedDataRate = 1000000;
    SGCompressInfo info{};
    for (int i = 0; i < 3; ++i) {
        NextCameraFrame();
        // Frames 20 units apart at 0, 20 and 40: one frame interval at 30 fps.
        r->thisFrameTime = i * 20;
        ASSERT_EQ(CompressAndWait(c, 0, &info), kErrNone);
        r->grabPending = 0;
    }
    // Each compressed frame went into the window: raw 320 x 240 x 4 bytes.
    // The first entry was lengthened to a second, then cut as the two after it came: a second of
    // frames of the same size.
    EXPECT_EQ(info.bufferSize, 320u * 240 * 4);
    EXPECT_EQ(r->rateWindowCount, 3);
    EXPECT_EQ(r->rateWindowDuration, 600);
    // One frame is 307200 bytes. The stretched first entry, cut to 560 units, holds 8601600, and
    // the two after it add 614400: together 9216000, the same as 30 frames.
    EXPECT_EQ(r->rateWindowBytes, 30 * 320 * 240 * 4);
    EXPECT_EQ(r->previousFrameTime, 40);
}

TEST_F(VideoPipelineTest, GrabbedFramesEqualTheSourceFrames) {
    // Raw files of ffmpeg's test pattern, grabbed into buffers of their own format and compressed
    // by copying codecs: every frame's bytes are the ones ffmpeg reports.
    struct Case {
        const char* name;
        const char* camera;
        int32_t depth;
        OSType compressor;
    };
    const Case cases[] = {
        {"argb_33x17", "argb,33x17@30,profile=dma", 32, FourCC("raw ")},
        {"uyvy422_32x16", "uyvy422,32x16@30,profile=dma", static_cast<int32_t>(FourCC("2vuy")), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<std::string> md5s = FrameMD5s(kData + k.name + ".framemd5");
        ASSERT_GE(md5s.size(), 3u);
        SGChannel c = Recorder(std::string("file:") + kData + k.name + ".raw," + k.camera, 1, k.depth, 0);
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        ASSERT_EQ(r->buffers[0].kind, kSGVideoBufferWorld);
        PixMap& pm = **r->buffers[0].pixMap;
        const int32_t width = pm.bounds.right - pm.bounds.left, height = pm.bounds.bottom - pm.bounds.top;
        // Only the visible bytes of a row are hashed, as the reference has no padding: 33 * 4 =
        // 132 for ARGB, 32 * 2 = 64 for '2vuy'. The step from row to row is the pixmap's own row
        // bytes.
        const size_t row = size_t(width) * (k.depth == 32 ? 4 : 2);
        for (size_t i = 0; i < md5s.size(); ++i) {
            // The camera has its first frame ready without a step; stepping before it would skip
            // that frame.
            if (i > 0) NextCameraFrame();
            ASSERT_EQ(SGGrabFrame(c, 0), kErrNone) << i;
            Boolean done = false;
            ASSERT_EQ(SGGrabFrameComplete(c, 0, &done), kErrNone);
            EXPECT_TRUE(done);
            MD5 md5;
            for (int32_t y = 0; y < height; ++y) md5.Update(pm.baseAddr + size_t(y) * VYGetPixMapPtrRowBytes(&pm), row);
            EXPECT_EQ(md5.FinalHex(), md5s[i]) << "frame " << i;
            // Into a compress buffer of the same format, the frame moves unchanged.
            SGVideoBuffer& b = r->buffers[0];
            // Made once in the grab buffer's format and size, then kept for the later frames.
            if (b.compressGWorld == nullptr) {
                ASSERT_EQ(VYNewGWorld(&b.compressGWorld, static_cast<OSType>(k.depth), &pm.bounds, nullptr, nullptr, 0),
                          kErrNone);
                b.compressRect = pm.bounds;
            }
            ASSERT_EQ(SGTransferFrameForCompress(c, 0, nullptr, nullptr), kErrNone);
            PixMap& cw = **GetGWorldPixMap(b.compressGWorld);
            // The same hasher goes on to the transferred frame, which relies on FinalHex leaving
            // it ready for a new message.
            for (int32_t y = 0; y < height; ++y) md5.Update(cw.baseAddr + size_t(y) * VYGetPixMapPtrRowBytes(&cw), row);
            EXPECT_EQ(md5.FinalHex(), md5s[i]) << "transferred frame " << i;
        }
        EXPECT_EQ(r->grabsOutstanding, 0);
        ASSERT_EQ(Log(c)->grabs.size(), md5s.size());
        // The last grab took the last frame of the file, so none was skipped or taken twice on the
        // way.
        EXPECT_EQ(Log(c)->grabs.back().index, static_cast<int64_t>(md5s.size() - 1));
        // With nothing outstanding, a completion is an error unless grabs were stopped.
        Boolean done = false;
        EXPECT_EQ(SGGrabFrameComplete(c, 0, &done), kErrParam);
        r->grabsStopped = 1;
        EXPECT_EQ(SGGrabFrameComplete(c, 0, &done), kErrNone);
    }
}

// What the grabber's data procedure is handed: one entry per frame added.
struct Added {
    // Static, because the grabber is given a plain function; each case empties them before it
    // starts.
    static inline std::vector<std::string> md5s;
    static inline std::vector<TimeValue> times;
    static VYStatus Proc(SGChannel, Ptr data, int32_t size, int32_t*, int32_t, TimeValue time, int16_t, RefConType) {
        // Hashed during the call, because the frame lies in a compress slot or a digitizer's
        // buffer that is used again later.
        md5s.push_back(MD5::Hex(data, static_cast<size_t>(size)));
        times.push_back(time);
        return kErrNone;
    }
};

// Runs two ways into SGAddFrame: grab, complete and compress through the channel's own buffer, or
// grab and fetch a frame the digitizer already compressed. Either way the bytes reaching the data
// procedure must hash to the source frame.
TEST_F(VideoPipelineTest, FramesAddedThroughLosslessPathsAreTheSourceFrames) {
    // The grabber hands every added frame to its data procedure and makes no movie.
    ASSERT_EQ(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie), kErrNone);
    ASSERT_EQ(SGSetDataProc(grabber, Added::Proc, 0), kErrNone);
    struct Case {
        const char* name;
        const char* camera;
        bool digitizerCompresses;  // the device's own '2vuy' frames, kept as they are
    };
    const Case cases[] = {
        {"argb_33x17", "argb,33x17@30,profile=dma,timecode=01:00:00;00", false},
        {"uyvy422_32x16", "uyvy422,32x16@30,profile=compress", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Added::md5s.clear();
        Added::times.clear();
        const std::vector<std::string> md5s = FrameMD5s(kData + k.name + ".framemd5");
        SGChannel c = Recorder(std::string("file:") + kData + k.name + ".raw," + k.camera, k.digitizerCompresses ? 0 : 1,
                               32, k.digitizerCompresses ? 0 : FourCC("raw "));
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        // The loop grabs for itself; a grab started by the compress step would take a frame out of
        // turn.
        r->maxFrames = 0;
        r->digitizerCompresses = k.digitizerCompresses;
        for (size_t i = 0; i < md5s.size(); ++i) {
            if (i > 0) NextCameraFrame();
            // The grab notes this time in grabTime, which is then passed on as the frame's time:
            // 0, 20, 40 and so on.
            At(static_cast<TimeValue>(i * 20));
            SGCompressInfo info{};
            ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
            if (k.digitizerCompresses) {
                uint8_t queued = 0;
                TimeRecord when{};
                ASSERT_EQ(SGGrabCompressComplete(c, &queued, &info, &when), kErrNone);
                ASSERT_EQ(queued, 1);
            } else {
                Boolean done = false;
                ASSERT_EQ(SGGrabFrameComplete(c, 0, &done), kErrNone);
                ASSERT_EQ(CompressAndWait(c, 0, &info), kErrNone);
            }
            ASSERT_EQ(SGAddFrame(c, 0, r->buffers[0].grabTime, 600, &info), kErrNone);
            // The data belongs to the digitizer until given back, so it is released only after the
            // frame has been added.
            if (k.digitizerCompresses) VDReleaseCompressBuffer(Digitizer(c), info.buffer);
        }
        EXPECT_EQ(Added::md5s, md5s);
        ASSERT_EQ(Added::times.size(), md5s.size());
        EXPECT_EQ(Added::times.back(), static_cast<TimeValue>((md5s.size() - 1) * 20));
        EXPECT_EQ(r->framesAdded, static_cast<int32_t>(md5s.size()));
        // The camera with a time code reported it at the first frame.
        EXPECT_EQ(r->hasTimeCode != 0, !k.digitizerCompresses);
        // Asked once over all the frames, also of the camera that has no time code to give.
        EXPECT_EQ(Count(Log(c)->calls, kVDGetTimeCodeSelect), 1);
    }
    // Taken out again so the grabber closes without it.
    SGSetDataProc(grabber, nullptr, 0);
}

TEST_F(VideoPipelineTest, JPEGFramesAtTheTopQualityAreCloseToTheSource) {
    // ffmpeg's test pattern grabbed as '2vuy', compressed by the JPEG compressor at quality 1023 through
    // the compress step, decoded back to '2vuy' and measured against the source by ffmpeg's psnr.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string source = kData + "uyvy422_320x240.raw";
    SGChannel c = Recorder("file:" + source + ",uyvy422,320x240@30,profile=dma", 2,
                           static_cast<int32_t>(FourCC("2vuy")), 0);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    ASSERT_EQ((*r->buffers[0].pixMap)->pixelFormat, FourCC("2vuy"));
    const Rect bounds{0, 0, 240, 320};
    int32_t size = 0;
    // Recorder takes one depth for both the buffers and the compressor. Here the buffers need the
    // '2vuy' format and the compressor a depth of 24, so the slots, description and sequence are
    // set up in the test; Finish releases them.
    ASSERT_EQ(GetMaxCompressionSize(r->buffers[0].pixMap, &bounds, 24, 0x3FF, FourCC("jpeg"), nullptr, &size), kErrNone);
    for (Ptr& slot : r->slotData) slot = NewPtr(size + 4);
    r->sampleDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    ASSERT_EQ(CompressSequenceBegin(&r->compressSequence, r->buffers[0].pixMap, nullptr, &bounds, nullptr, 24,
                                    FourCC("jpeg"), nullptr, 0x3FF, 0, 0, nullptr, 0x44, r->sampleDescription),
              kErrNone);
    r->spatialQuality = 0x3FF;
    r->maxFrames = 0;  // the test grabs itself
    GWorldPtr decoded = nullptr;
    ASSERT_EQ(VYNewGWorld(&decoded, FourCC("2vuy"), &bounds, nullptr, nullptr, 0), kErrNone);
    // The process id keeps test runs side by side from writing to one file.
    const std::string out = ::testing::TempDir() + "vistrel_sgvideo_" + std::to_string(getpid()) + ".uyvy";
    std::FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) NextCameraFrame();
        ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
        SGCompressInfo info{};
        ASSERT_EQ(CompressAndWait(c, 0, &info), kErrNone);
        ASSERT_GT(info.bufferSize, 0u);
        ASSERT_EQ(DecompressImage(info.buffer, r->sampleDescription, GetGWorldPixMap(decoded), &bounds, &bounds,
                                  kSrcCopyMode, nullptr),
                  kErrNone);
        PixMap& pm = **GetGWorldPixMap(decoded);
        // 320 pixels of 2 bytes make 640. Rows are written without their padding, because ffmpeg
        // reads raw video as tightly packed.
        for (int y = 0; y < 240; ++y) std::fwrite(pm.baseAddr + size_t(y) * VYGetPixMapPtrRowBytes(&pm), 1, 640, f);
    }
    std::fclose(f);
    DisposeGWorld(decoded);
    // The psnr filter reports in ffmpeg's log, which goes to stderr at level info, hence -v info
    // and the redirection into the output read here.
    const ToolRun run = RunCommand("ffmpeg -v info -f rawvideo -pix_fmt uyvy422 -s 320x240 -i " + ShellQuoted(out) +
                                   " -f rawvideo -pix_fmt uyvy422 -s 320x240 -i " + ShellQuoted(source) +
                                   " -lavfi '[0][1]psnr' -f null - 2>&1");
    std::remove(out.c_str());
    ASSERT_EQ(run.status, 0) << run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("average:([0-9.]+|inf)"))) << run.out;
    // Identical pictures have an infinite ratio, printed as "inf"; 99 stands for it so that the
    // comparison passes.
    const double psnr = m[1] == "inf" ? 99 : std::stod(m[1]);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, 40.0) << run.out;
}

TEST_F(VideoPipelineTest, ACompressingDigitizersFramesAreCountedWhenQueued) {
    SGChannel c = Recorder("pattern:32x16@30,format=2vuy,profile=compress", 0, 32, 0);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    r->digitizerCompresses = 1;
    At(90);
    ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
    EXPECT_EQ(r->buffers[0].grabTime, 90);
    EXPECT_EQ(r->grabsOutstanding, 1);
    // Neither answer the call can give, so a 0 or 1 afterwards was really written by it.
    uint8_t queued = 9;
    SGCompressInfo info{};
    TimeRecord when{};
    // The camera's first frame is there at once; a second grab waits for the clock.
    ASSERT_EQ(SGGrabCompressComplete(c, &queued, &info, &when), kErrNone);
    EXPECT_EQ(queued, 1);
    // 32 x 16 pixels of 2 bytes, 1024: the '2vuy' frame as it is.
    EXPECT_EQ(info.bufferSize, 32u * 16 * 2);
    EXPECT_EQ(r->grabsOutstanding, 0);
    ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
    ASSERT_EQ(SGGrabCompressComplete(c, &queued, &info, &when), kErrNone);
    // No new frame yet is not an error: the status is fine, nothing is queued, and the grab stays
    // outstanding for the next poll.
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(r->grabsOutstanding, 1);
    NextCameraFrame();
    ASSERT_EQ(SGGrabCompressComplete(c, &queued, &info, &when), kErrNone);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(r->grabsOutstanding, 0);
    EXPECT_EQ(when.value.lo, 1u);  // the device's frame number at its scale of 30
    EXPECT_EQ(when.scale, 30);
    // The grab-complete step answers at once for it.
    Boolean done = false;
    EXPECT_EQ(SGGrabFrameComplete(c, 0, &done), kErrNone);
    EXPECT_TRUE(done);
    VDReleaseCompressBuffer(Digitizer(c), info.buffer);
}

TEST_F(VideoPipelineTest, TheDigitizersErrorIsDrawnInPlaceOfVideo) {
    SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", 1, 32, 0);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 240, 320};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    r->destPort = port;
    // The list of drawn errors is shared, so entries from earlier tests are dropped before
    // counting.
    VYClearDrawnErrors();
    r->digitizerError = -2210;
    ASSERT_EQ(SGDisplayFrame(c, 0, nullptr, nullptr), kErrNone);
    ASSERT_EQ(VYGetDrawnErrors().size(), 1u);
    EXPECT_EQ(VYGetDrawnErrors()[0].error, -2210);
    EXPECT_NE(VYGetDrawnErrors()[0].text.find("Error -2210"), std::string::npos);
    EXPECT_TRUE(EqualRect(&VYGetDrawnErrors()[0].rect, &r->drawRect));
    // The box is blue where no text is.
    PixMap& pm = **GetGWorldPixMap(port);
    // The last pixel, row 239 and column 319, in A, R, G, B bytes: index 1 is red and index 3 is
    // blue.
    const uint8_t* corner = reinterpret_cast<const uint8_t*>(pm.baseAddr) + 239 * pm.rowBytes + 319 * 4;
    EXPECT_EQ(corner[1], 0);
    EXPECT_EQ(corner[3], 255);
    // Without an error the buffer is drawn: the grabbed frame's pixels reach the port.
    r->digitizerError = kErrNone;
    ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
    ASSERT_EQ(SGDisplayFrame(c, 0, nullptr, nullptr), kErrNone);
    PixMap& buffer = **r->buffers[0].pixMap;
    int same = 0;
    // Row by row, since the two pixmaps may differ in padding; 320 * 4 = 1280 bytes each.
    for (int y = 0; y < 240; ++y)
        same += std::memcmp(pm.baseAddr + y * pm.rowBytes, buffer.baseAddr + y * VYGetPixMapPtrRowBytes(&buffer), 320 * 4) == 0;
    EXPECT_EQ(same, 240);
    // Still the one entry from before, so the second display took the picture's path.
    EXPECT_EQ(VYGetDrawnErrors().size(), 1u);
    // Displaying may have begun a sequence that draws into the port, so it ends before the port is
    // disposed.
    if (r->displayDecompressSequence) CDSequenceEnd(r->displayDecompressSequence);
    r->displayDecompressSequence = 0;
    DisposeGWorld(port);
}

TEST_F(VideoPipelineTest, CompressedFramesArePreviewedThroughOneSequence) {
    SGChannel c = Recorder("pattern:32x16@30,format=2vuy,profile=compress", 0, 32, 0);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 16, 32};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    r->destPort = port;
    std::vector<uint8_t> frame(64 * 16);
    // '2vuy' alternates chroma and luma. Chroma 128 is neutral, and video-range luma 126 becomes
    // (126 - 16) * 255 / 219 = 128 in RGB.
    for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 128, frame[i + 1] = 126;  // grey 128
    // Without the digitizer's description there is nothing to begin a sequence with.
    EXPECT_EQ(SGDisplayCompressS(c, reinterpret_cast<Ptr>(frame.data()), static_cast<int32_t>(frame.size()), nullptr,
                                 nullptr, nullptr),
              kErrParam);
    ImageDescriptionFields f{};
    f.idSize = 86;
    f.cType = FourCC("2vuy");
    f.width = 32;
    f.height = 16;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ASSERT_EQ(NewImageDescription(f, &r->digitizerImageDescription), kErrNone);
    // A '2vuy' frame is read as whole rows of its description: padding after it is not read.
    MatrixRecord m;
    SetIdentityMatrix(&m);
    std::vector<uint8_t> padded(frame);
    // 1124 bytes where the description accounts for 32 * 2 * 16 = 1024.
    padded.resize(frame.size() + 100);
    ASSERT_EQ(SGDisplayCompressS(c, reinterpret_cast<Ptr>(padded.data()), static_cast<int32_t>(padded.size()),
                                 r->digitizerImageDescription, &m, nullptr),
              kErrNone);
    const ImageSequence first = r->previewDecompressSequence;
    ASSERT_NE(first, 0);
    EXPECT_FALSE(r->previewSequenceNeedsSetup);
    PixMap& pm = **GetGWorldPixMap(port);
    // Row 8, column 9, well inside the picture; channels 1 to 3 are red, green and blue. The
    // pointer stays good for the second frame, which is drawn into the same port.
    const uint8_t* px = reinterpret_cast<const uint8_t*>(pm.baseAddr) + 8 * pm.rowBytes + 9 * 4;
    for (int ch = 1; ch < 4; ++ch) EXPECT_NEAR(px[ch], 128, 2) << ch;
    // Later frames reuse the sequence, sized or not.
    for (size_t i = 1; i < frame.size(); i += 2) frame[i] = 235;  // white
    // This form takes neither size nor description, so it depends on the sequence begun by the
    // call before.
    ASSERT_EQ(SGDisplayCompress(c, reinterpret_cast<Ptr>(frame.data()), nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(r->previewDecompressSequence, first);
    for (int ch = 1; ch < 4; ++ch) EXPECT_GE(px[ch], 250) << ch;
    // The sequence draws into the port and was begun from the description, so it goes before both.
    CDSequenceEnd(r->previewDecompressSequence);
    r->previewDecompressSequence = 0;
    DisposeHandle(reinterpret_cast<Handle>(r->digitizerImageDescription));
    r->digitizerImageDescription = nullptr;
    r->destPort = nullptr;
    DisposeGWorld(port);
}

TEST_F(VideoPipelineTest, PutPictureNeedsAPreviewWithABuffer) {
    SGChannel c = Recorder("pattern:320x240@30,format=32,profile=dma", 1, 32, 0);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // Recorder leaves the channel recording, not previewing, and that alone is refused.
    EXPECT_EQ(SGChannelPutPicture(c), kErrSGWrongMode);
    r->previewing = 1;
    r->previewFromCompressed = 1;
    // Previewing from compressed frames leaves no grabbed picture in a buffer to put, so it is
    // refused in the same way.
    EXPECT_EQ(SGChannelPutPicture(c), kErrSGWrongMode);
    r->previewFromCompressed = 0;
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 240, 320};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    r->destPort = port;
    // Fills buffer 0 first, as the picture put into the port comes from there.
    ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
    EXPECT_EQ(SGChannelPutPicture(c), kErrNone);
    PixMap& pm = **GetGWorldPixMap(port);
    PixMap& buffer = **r->buffers[0].pixMap;
    // One row from the middle is compared, each side found by its own row bytes.
    EXPECT_EQ(std::memcmp(pm.baseAddr + 100 * pm.rowBytes, buffer.baseAddr + 100 * VYGetPixMapPtrRowBytes(&buffer), 320 * 4), 0);
    DisposeGWorld(port);
}

}  // namespace
