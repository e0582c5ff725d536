// The video channel's preparation over virtual cameras and devices of shaped profiles, on the host's
// screens or offscreen ports: the statuses, the road chosen (buffers, depth, digitizer or software
// compression, compress-only formats), the early return of an unchanged preparation and the pacing.
// The digitizer's call log and the record the channel leaves are the witnesses.
#include <cstring>

#include "host/capture/capture_clock.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/dialogs/cursor_notify.h"
#include "host/dialogs/events.h"
#include "host/dialogs/window_groups.h"
#include "host/dialogs/windows.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/recompression.h"
#include "host/memory/memory.h"
#include "tests/SeqGrab/video/video_fixture.h"

namespace {

// The path is joined from a compile-time macro; only the compress-only test reads from it, for its
// motion JPEG stream.
const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

// Fixture that adds destinations to the channel fixture: offscreen worlds of a chosen pixel
// format, one lazily made screen port, and devices with a custom profile. Tests get a ready
// channel from Channel(), prepare it, then read its record through R() and the digitizer's log
// through Log().
class VideoPrepareTest : public VideoChannelTest {
  protected:
    // The base teardown runs first because the channels of a test were given these worlds and this
    // port as destinations; the ports go only afterwards. The screens are host-wide state, so a
    // test that changed them gets the single 640 x 480, 32-bit screen put back.
    void TearDown() override {
        VideoChannelTest::TearDown();
        for (GWorldPtr w : worlds) DisposeGWorld(w);
        if (port) DisposePort(port);
        if (screensChanged) {
            const VYScreenSpec main{{0, 0, 480, 640}, k32ARGBPixelFormat};
            VYSetScreens(&main, 1);
        }
    }
    // A device of that profile with one 320 x 240 mode.
    Component AddProfiled(const VYVideoProfile& profile) {
        // The serial number keeps identifiers apart within a test: the first device is
        // "profiled:1", the second "profiled:2". The identifier is also noted in uids and used to
        // look up the digitizer that stands for the device.
        VYVideoDeviceInfo info;
        info.uid = "profiled:" + std::to_string(++serial);
        info.name = info.model = "Profiled " + std::to_string(serial);
        info.inputs.push_back({"In", 0, 1, true});
        info.modes.push_back({FourCC("2vuy"), 320, 240, {1, 30}});
        info.profile = profile;
        auto device = std::make_shared<ShapedDevice>(info);
        EXPECT_EQ(VYAddVideoDevice(device), kErrNone);
        uids.push_back(info.uid);
        return VYVideoDigitizerOfDevice(info.uid);
    }
    // Makes a 320 x 240 offscreen world; Rect is ordered top, left, bottom, right, so the height
    // comes before the width. The fixture owns the world and TearDown disposes of it, so callers
    // must not.
    GWorldPtr World(OSType format) {
        GWorldPtr w = nullptr;
        const Rect bounds{0, 0, 240, 320};
        EXPECT_EQ(VYNewGWorld(&w, format, &bounds, nullptr, nullptr, 0), kErrNone);
        worlds.push_back(w);
        return w;
    }
    // The port is created on first use and shared by later calls in the same test. A test that
    // needs other screens has to set them before its first call here.
    CGrafPtr Screen() {
        if (port == nullptr) port = CreateNewPort();
        return port;
    }
    // A channel on the digitizer with a usage, 320 x 240 bounds and a destination.
    SGChannel Channel(Component digitizer, int32_t usage, CGrafPtr destination) {
        // Returns null when no channel could be opened, so callers check with ASSERT_NE. The check
        // can't be an ASSERT here, because Google Test allows those only in functions returning
        // void.
        SGChannel c = ChannelOn(digitizer);
        if (c == nullptr) return nullptr;
        EXPECT_EQ(SGSetChannelUsage(c, usage), kErrNone);
        const Rect bounds{0, 0, 240, 320};
        EXPECT_EQ(SGSetChannelBounds(c, &bounds), kErrNone);
        EXPECT_EQ(SGSetGWorld(c, destination, nullptr), kErrNone);
        return c;
    }
    std::vector<GWorldPtr> worlds;
    CGrafPtr port = nullptr;
    // Set only once VYSetScreens has succeeded, which tells TearDown there is something to
    // restore.
    bool screensChanged = false;
    int serial = 0;
};

TEST_F(VideoPrepareTest, StatusesOfTheEarlyEnds) {
    Component basic = AddCamera("pattern:320x240@30");
    // No port.
    SGChannel c = ChannelOn(basic);
    ASSERT_NE(c, nullptr);
    // The channel has had no SGSetGWorld call yet, which is what this status reports.
    EXPECT_EQ(SGPrepare(c, true, false), -903);
    // Usage 0: prepared for preview, inactive.
    ASSERT_EQ(SGSetGWorld(c, World(k32ARGBPixelFormat), nullptr), kErrNone);
    // With a destination now in place, the usage is the only thing left to decide the outcome.
    // Having no usage is not an error: the call succeeds and the channel is merely marked
    // inactive.
    ASSERT_EQ(SGSetChannelUsage(c, 0), kErrNone);
    EXPECT_EQ(SGPrepare(c, true, false), kErrNone);
    EXPECT_TRUE(R(c)->preparedForPreview);
    EXPECT_TRUE(R(c)->inactive);
    // Neither preview nor record: inactive, nothing prepared.
    ASSERT_EQ(SGSetChannelUsage(c, kSGUsagePreview), kErrNone);
    EXPECT_EQ(SGPrepare(c, false, false), kErrNone);
    // The previous call left this flag set, so this also shows that a preparation clears what an
    // earlier one recorded.
    EXPECT_FALSE(R(c)->preparedForPreview);
    EXPECT_TRUE(R(c)->inactive);
    // Recording into an offscreen port of another format with a digitizer that cannot reach
    // memory or compress: no buffer, -9408.
    SGChannel d = Channel(basic == nullptr ? nullptr : AddCamera("pattern:320x240@30,name=Other"), kSGUsageRecord,
                          World(k16BE555PixelFormat));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(SGPrepare(d, false, true), kErrSGDeviceCannot);
    EXPECT_TRUE(R(d)->inactive);
    EXPECT_FALSE(R(d)->preparedForRecord);
    EXPECT_EQ(R(d)->bufferCount, 0);
}

TEST_F(VideoPrepareTest, AnUnchangedPreviewOnOneScreenReturnsAtOnce) {
    SGChannel c = Channel(AddCamera("pattern:320x240@30"), kSGUsagePreview, Screen());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    SGVideoRecord* r = R(c);
    EXPECT_FALSE(r->inactive);
    ASSERT_EQ(r->bufferCount, 1);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferScreen);
    EXPECT_TRUE(r->drawsDirect);
    EXPECT_TRUE(r->drawsToScreen);
    EXPECT_EQ(Log(c)->playThruPixMap, r->buffers[0].pixMap);
    PixMapHandle first = r->buffers[0].pixMap;
    // Remembers the log's length so that later checks count only the calls made after the first
    // preparation.
    const size_t calls = Log(c)->calls.size();
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    EXPECT_EQ(r->buffers[0].pixMap, first);
    // The slice starts where the first preparation ended. No destination call in it, and the same
    // pixel map handle, show that the second preparation left the digitizer's setup alone.
    EXPECT_EQ(Count({Log(c)->calls.begin() + static_cast<long>(calls), Log(c)->calls.end()},
                    kVDSetDestinationPortSelect),
              0);
    // Other bounds are a new preparation.
    const Rect moved{10, 10, 250, 330};
    // The size is still 320 x 240 and only the position moves by 10, so a change of place alone
    // must defeat the early return. The bounds are written straight into the record, leaving
    // SGPrepare itself to notice the difference.
    r->channelBounds = moved;
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    // The slice still begins after the first preparation, but the second added no such call, so
    // whatever is counted here comes from the third.
    EXPECT_NE(Count({Log(c)->calls.begin() + static_cast<long>(calls), Log(c)->calls.end()},
                    kVDSetDestinationPortSelect),
              0);
    EXPECT_EQ(r->buffers[0].bounds.top, 10);
}

TEST_F(VideoPrepareTest, TheCursorEnteringTheVideoPausesTheGrabberOnce) {
    SGChannel c = Channel(AddCamera("pattern:320x240@30"), kSGUsagePreview, Screen());
    ASSERT_NE(c, nullptr);
    // Point is ordered vertical, horizontal: this is 400 down and 600 across, outside the 320 x
    // 240 video. The cursor has to start outside, since it is an entry that the test wants to
    // provoke.
    VYMoveMouse(Point{400, 600});
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    SGVideoRecord* r = R(c);
    ASSERT_NE(r->cursorNotify, nullptr);
    CallTarget target(c);
    // Without a rectangle nothing runs; the run cycle gives it the video's.
    VYMoveMouse(Point{100, 100});
    EXPECT_TRUE(CallTarget::Cycle().empty());
    // The mouse leaves before the rectangle is installed, so the following move to (100, 100)
    // crosses its edge and counts as an entry.
    VYMoveMouse(Point{400, 600});
    SetCursorNotifyRect(static_cast<CursorNotifyRef>(r->cursorNotify), &r->globalBounds);
    VYMoveMouse(Point{100, 100});
    ASSERT_EQ(CallTarget::Cycle(), (std::vector<int16_t>{kSGPauseSelect}));
    EXPECT_EQ(CallTarget::calls.back().first, 1);
    EXPECT_TRUE(r->pausedByCursorShield);
    // Moving inside is no new entry; a paused channel is not paused again.
    VYMoveMouse(Point{110, 120});
    // The flag is set by hand to put the channel in the paused state before the cursor leaves and
    // comes back.
    r->paused = 1;
    VYMoveMouse(Point{400, 600});
    VYMoveMouse(Point{100, 100});
    // The list accumulates, so the one call in it is still the pause from the first entry; a
    // second pause would have made it two.
    EXPECT_EQ(CallTarget::Cycle().size(), 1u);
    // The next preparation clears the pause the cursor made.
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    EXPECT_FALSE(r->pausedByCursorShield);
    // The hand-set pause is cleared too, because pausedByCursorShield was still set when the
    // preparation began.
    EXPECT_FALSE(r->paused);
    VYMoveMouse(Point{400, 600});
}

TEST_F(VideoPrepareTest, ADepthTheDigitizerLacksGoesOffscreen) {
    // The 16-bit screen is set up before Screen() makes the port, so the destination has the depth
    // that the digitizer is about to lose.
    const VYScreenSpec sixteen{{0, 0, 480, 640}, k16BE555PixelFormat};
    ASSERT_EQ(VYSetScreens(&sixteen, 1), kErrNone);
    screensChanged = true;
    // The profile is copied, so clearing the output flag affects this test's device and not the
    // named profile other cameras use.
    VYVideoProfile p = *VYFindVideoProfile("dma");
    p.outputFlags &= ~0x10u;  // no 16-bit output
    SGChannel c = Channel(AddProfiled(p), kSGUsagePreview, Screen());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    SGVideoRecord* r = R(c);
    ASSERT_EQ(r->bufferCount, 1);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferWorld);
    // The buffer is 32-bit while the screen is 16-bit. The digitizer therefore can't deliver
    // straight to the destination, and the channel has to draw each frame itself, as the two flags
    // below record.
    EXPECT_EQ((*r->buffers[0].pixMap)->pixelFormat, k32ARGBPixelFormat);
    EXPECT_FALSE(r->drawsDirect);
    EXPECT_TRUE(r->mustDrawFrames);
}

TEST_F(VideoPrepareTest, SoftwareCompressionBufferCounts) {
    struct Case {
        const char* name;
        const char* profile;
        CodecQ temporal;
        int16_t buffers;
        bool temporalFromBuffers;
    };
    // One buffer is enough when frames are not compared over time. A temporal quality asks for a
    // second, so the previous frame stays available, and asynchronous grabs raise the count to
    // three.
    const Case cases[] = {
        {"temporal quality 0, live grab", "dma", 0, 1, false},
        {"temporal quality, live grab", "dma", 0x200, 2, true},
        {"temporal quality, asynchronous grabs", "async", 0x200, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SGChannel c = Channel(AddCamera(std::string("pattern:320x240@30,profile=") + k.profile),
                              kSGUsageRecord | kSGUsagePlayDuringRecord, World(k16BE555PixelFormat));
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        // The settings go directly into the record, and no particular compressor is named, only
        // the type.
        r->compressorType = FourCC("raw ");
        r->compressor = nullptr;
        r->temporalQuality = k.temporal;
        r->spatialQuality = 0x200;
        ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        EXPECT_EQ(r->bufferCount, k.buffers);
        EXPECT_EQ(r->temporalFromBuffers != 0, k.temporalFromBuffers);
        EXPECT_TRUE(r->preparedForRecord);
        EXPECT_FALSE(r->digitizerCompresses);
        // The sequence, its two slots, an empty rate window, the pacing.
        EXPECT_NE(r->compressSequence, 0);
        EXPECT_NE(r->slotData[0], nullptr);
        EXPECT_NE(r->slotData[1], nullptr);
        // Neither of the two slots has been used yet, so the index starts at -1 rather than at
        // slot 0.
        EXPECT_EQ(r->compressSlot, -1);
        ASSERT_NE(r->rateWindow, nullptr);
        EXPECT_EQ(GetHandleSize(r->rateWindow), 0);
        EXPECT_EQ(r->timeScale, 600);
        EXPECT_EQ(r->previewInterval, 30u);
        if (std::string(k.profile) == "async") {
            // The digitizer was given the list of buffers.
            EXPECT_EQ(Log(c)->setupBufferCount, 3);
        }
    }
}

TEST_F(VideoPrepareTest, ThePreviewRatePropertyPacesTheRecordingsPreview) {
    SGChannel c = Channel(AddCamera("pattern:320x240@30,profile=dma"), kSGUsageRecord | kSGUsagePlayDuringRecord,
                          World(k16BE555PixelFormat));
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    r->compressorType = FourCC("raw ");
    r->compressor = nullptr;
    const int32_t rate = 15;
    ASSERT_EQ(VYSetComponentProperty(c, FourCC("barg"), FourCC("pfrt"), sizeof rate, &rate), kErrNone);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    // The interval fits sixtieths of a second: 60 / 15 = 4. By the same measure the 30 seen
    // without the property is two previews a second.
    EXPECT_EQ(r->previewInterval, 4u);
    EXPECT_EQ(r->previewDelay, 0u);
    // A frame rate of 15 paces the grabs at 40 units of 600.
    r->frameRate = 15 << 16;
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    EXPECT_EQ(r->frameInterval, 40);
}

TEST_F(VideoPrepareTest, ACompressingDigitizerRecordsItsOwnJPEG) {
    // With the clock stepped by hand, capture time moves only when the test says so, and frames
    // don't depend on the machine's speed.
    VYCaptureClockSetHandStepped(true);
    SGChannel c = Channel(AddCamera("pattern:320x240@30,profile=compress"), kSGUsageRecord, World(k32ARGBPixelFormat));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGSetVideoCompressorType(c, FourCC("jpeg")), kErrNone);
    SGVideoRecord* r = R(c);
    // Choosing the compressor type through the setter already turns this on, before any
    // preparation; SGPrepare then acts on it.
    EXPECT_TRUE(r->useDigitizerCompression);
    ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
    EXPECT_TRUE(r->digitizerCompresses);
    EXPECT_TRUE(Log(c)->compressionOn);
    EXPECT_EQ(Log(c)->compressionType, FourCC("jpeg"));
    EXPECT_EQ(r->digitizerImageType, FourCC("jpeg"));
    // Nothing to recompress: the samples are the digitizer's, described as it describes them.
    EXPECT_EQ(r->compressSequence, 0);
    ASSERT_NE(r->sampleDescription, nullptr);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(r->sampleDescription, &f), kErrNone);
    EXPECT_EQ(f.cType, FourCC("jpeg"));
    EXPECT_EQ(f.width, 320);
    GWorldPtr decoded = World(k32ARGBPixelFormat);
    const Rect bounds{0, 0, 240, 320};
    // Recording is switched on in the record by hand, because the test drives the grab calls
    // itself.
    r->recording = 1;
    for (int i = 0; i < 2; ++i) {
        // A 30 per second camera has a frame every 33333.3 microseconds; rounding up to 33334
        // makes sure the next one is due. The first pass needs no step.
        if (i > 0) VYCaptureClockStep(33334);
        ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
        uint8_t queued = 0;
        SGCompressInfo info{};
        TimeRecord when{};
        ASSERT_EQ(SGGrabCompressComplete(c, &queued, &info, &when), kErrNone);
        ASSERT_EQ(queued, 1);
        // An ASSERT, because the lines below read the first bytes of the buffer.
        ASSERT_GT(info.bufferSize, 4u);
        EXPECT_EQ(static_cast<uint8_t>(info.buffer[0]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(info.buffer[1]), 0xD8);  // a JPEG stream
        MatrixRecord identity;
        SetIdentityMatrix(&identity);
        // Decoding with the channel's own description shows that the data and the description
        // belong together.
        EXPECT_EQ(FDecompressImage(info.buffer, r->sampleDescription, GetGWorldPixMap(decoded), &bounds, &identity,
                                   kSrcCopyMode, nullptr, nullptr, nullptr, 0, AnyCodec(),
                                   static_cast<int32_t>(info.bufferSize), nullptr, nullptr),
                  kErrNone);
        // The buffer is the digitizer's, so it is handed back on each pass, and only after the
        // decoder has finished reading it.
        EXPECT_EQ(VDReleaseCompressBuffer(Digitizer(c), info.buffer), kErrNone);
    }
    r->recording = 0;
    // The clock is shared by the whole process, so it is set running again.
    VYCaptureClockSetHandStepped(false);
}

// A component entry that can be opened and closed but refuses all other requests. The fake
// compressor built on it can't compress, so its listed pixel formats are all it offers.
VYStatus NoEntry(ComponentParameters* p, void*) {
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone : kErrParam;
}

TEST_F(VideoPrepareTest, ACompressOnlyFormatIsFoundThroughTheCompressorsPixelFormats) {
    // A compressor of type 'tsc3' that takes JPEG frames.
    uint8_t formats[4];
    // Stored big-endian, so the bytes read 'j', 'p', 'e', 'g' in memory whatever the host's byte
    // order.
    StoreBE32(formats, FourCC("jpeg"));
    const ComponentResourceSpec listing[] = {
        {kVYCompressorPixelFormatsResourceType, kVYCompressorPixelFormatsResourceID, formats, sizeof formats, true}};
    const ComponentRegistration takes{{FourCC("imco"), FourCC("tsc3"), FourCC("test"), 0, 0}, NoEntry, "Takes JPEG",
                                      "", 1, listing};
    Component compressor = RegisterComponentWithEntry(takes);
    ASSERT_NE(compressor, nullptr);
    struct Case {
        const char* profile;
        VYStatus status;
        bool compresses;
    };
    const Case cases[] = {
        {"compress", kErrNone, true},  // the device's own JPEG, previewed from what it compresses
        {"kvd1", kErrParam, false},    // the maker's digitizers never compress JPEG themselves
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profile);
        SGChannel c = Channel(AddCamera("mjpeg:" + kData + "stream.mjpeg@30,profile=" + k.profile), kSGUsagePreview,
                              World(k32ARGBPixelFormat));
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        r->compressorType = FourCC("tsc3");
        EXPECT_EQ(SGPrepare(c, true, false), k.status);
        // Checked in both cases: the format is found from the compressor's list even when the
        // digitizer then can't produce it and the preparation fails.
        EXPECT_EQ(r->digitizerCodecType, FourCC("jpeg"));
        EXPECT_EQ(r->digitizerCompresses != 0, k.compresses);
        if (k.compresses) {
            EXPECT_TRUE(r->previewFromCompressed);
            EXPECT_EQ(Log(c)->compressionType, FourCC("jpeg"));
            EXPECT_TRUE(Log(c)->compressionOn);
            EXPECT_EQ(Log(c)->resets, 1);
            EXPECT_EQ(r->digitizerImageType, FourCC("jpeg"));
            // It plays through while compressing: no preview sequence of its frames.
            EXPECT_TRUE(r->playThroughWhileCompressing);
            EXPECT_EQ(r->previewDecompressSequence, 0);
        }
    }
    // Registration is process-wide, so the fake is removed to keep later codec lookups from
    // finding it.
    UnregisterComponent(compressor);
}

}  // namespace
