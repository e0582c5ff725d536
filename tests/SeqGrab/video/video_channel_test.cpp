// The video channel's component frame and record: the selector table, Open to Close, Target,
// SGInitChannel, the getters with their edge cases, the preview frame-rate property, the channel
// information and the data-rate estimate. Virtual cameras stand for the devices; the digitizers'
// call logs are the witnesses. Where a state comes only from preparation or recording (which this
// channel cannot reach yet), the test sets the record's field itself and says so.
#include "tests/SeqGrab/video/video_fixture.h"

#include <cstring>

#include "host/components/component_properties.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

TEST_F(VideoChannelTest, TheTableAnswersItsEntriesAndRefusesTheRest) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    // Every routine of the table answers CanDo with 1.
    const int16_t answered[] = {
        -13, -12, -11, -6, -4, -3, -2, -1, 0x04, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x27,
        0x80, 0x81, 0x82, 0x83, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93,
        0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
        0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A, 0x10B, 0x113, 0x114, 0x115,
        0x116, 0x117, 0x11A, 0x11B, 0x121, 0x122, 0x123, 0x124,
        0x180, 0x182, 0x183};
    for (int16_t s : answered) EXPECT_EQ(CallComponentCanDo(c, s), 1) << std::hex << s;
    // The slots the table refuses, inside and outside its ranges: CanDo 0 and the bad-selector status.
    const int16_t refused[] = {-14, -10, -9, -8, -7, -5, 0x00, 0x17, 0x26, 0x28, 0x84, 0x85, 0x9B, 0xA0, 0x126,
                               0x184, 0x201, 0x207, 0x208, 0x20B, 0x20C, 0x20E, 0x280};
    for (int16_t s : refused) {
        EXPECT_EQ(CallComponentCanDo(c, s), 0) << std::hex << s;
        EXPECT_EQ(CallComponent(c, s), kErrBadComponentSelector) << std::hex << s;
    }
    EXPECT_EQ(static_cast<UInt32>(GetComponentVersion(c)), 0x0003001Cu);
}

TEST_F(VideoChannelTest, InitChannelOpensTheFirstUsableDigitizer) {
    Component first = AddCamera("pattern:320x240@30,name=First");
    AddCamera("pattern:320x240@30,name=Second");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    EXPECT_EQ(r->grabber, grabber);
    EXPECT_EQ(GetComponentOfInstance(Digitizer(c)), first);
    EXPECT_EQ(r->digitizerComponent, first);
    TimeBase tb = nullptr;
    ASSERT_EQ(SGGetTimeBase(grabber, &tb), kErrNone);
    EXPECT_EQ(r->timeBase, tb);
    VYVideoDigitizerState* log = Log(c);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->timeBase, tb);
    // The whole source, set on the digitizer; the channel's type chosen again ('rpza' for a digitizer
    // that compresses nothing).
    Rect video{};
    ASSERT_EQ(SGGetVideoRect(c, &video), kErrNone);
    EXPECT_EQ(video.right, 320);
    EXPECT_EQ(video.bottom, 240);
    EXPECT_EQ(log->digitizerRect.right, 320);
    OSType type = 0;
    ASSERT_EQ(SGGetVideoCompressorType(c, &type), kErrNone);
    EXPECT_EQ(type, FourCC("rpza"));
    Rect source{};
    ASSERT_EQ(SGGetSrcVideoBounds(c, &source), kErrNone);
    EXPECT_EQ(source.right, 320);
    // No digitizer at all: the channel's initialization fails with -9400 (and the grabber then has
    // no video channel to give). The channel lets its digitizer go first, so its component goes too.
    ASSERT_EQ(SGDisposeChannel(grabber, c), kErrNone);
    for (const std::string& uid : uids) VYRemoveVideoDevice(uid);
    uids.clear();
    ComponentInstance lone = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabChannelType, kSGVideoChannelSubType, &lone), kErrNone);
    EXPECT_EQ(SGInitChannel(lone, grabber), kErrSGNoDevice);
    EXPECT_EQ(Digitizer(lone), nullptr);
    CloseComponent(lone);
    NewChannel(kErrSGNoChannel);
}

TEST_F(VideoChannelTest, GetterEdgeCases) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // Bottlenecks: a record asking for 12 gets the nine and a count of 9.
    VideoBottles set{};
    set.procCount = 9;
    for (int i = 0; i < 9; ++i) set.procs[i] = reinterpret_cast<SGVideoBottleneckProc>(uintptr_t(0x1000 + i));
    ASSERT_EQ(SGSetVideoBottlenecks(c, &set), kErrNone);
    VideoBottles got{};
    got.procCount = 12;
    ASSERT_EQ(SGGetVideoBottlenecks(c, &got), kErrNone);
    EXPECT_EQ(got.procCount, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got.procs[i], set.procs[i]);
    // No buffers before preparation.
    PixMapHandle pm = nullptr;
    EXPECT_EQ(SGGetBufferInfo(c, 0, &pm, nullptr, nullptr, nullptr), kErrParam);
    EXPECT_EQ(SGGetBufferInfo(c, -1, &pm, nullptr, nullptr, nullptr), kErrParam);
    // Two buffers (as preparation leaves them): -9402 unless prepared, then buffer 1's fields.
    r->bufferCount = 2;
    r->buffers[1].pixMap = reinterpret_cast<PixMapHandle>(uintptr_t(0x5000));
    r->buffers[1].bounds = Rect{1, 2, 3, 4};
    r->buffers[1].compressRect = Rect{5, 6, 7, 8};
    EXPECT_EQ(SGGetBufferInfo(c, 1, &pm, nullptr, nullptr, nullptr), kErrSGWrongMode);
    r->preparedForPreview = 1;
    Rect bounds{}, compressRect{};
    GWorldPtr world = reinterpret_cast<GWorldPtr>(1);
    ASSERT_EQ(SGGetBufferInfo(c, 1, &pm, &bounds, &world, &compressRect), kErrNone);
    EXPECT_EQ(pm, r->buffers[1].pixMap);
    EXPECT_EQ(bounds.right, 4);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(compressRect.right, 8);
    EXPECT_EQ(SGGetBufferInfo(c, 2, &pm, nullptr, nullptr, nullptr), kErrParam);
    r->buffers[1] = SGVideoBuffer{};
    r->bufferCount = 0;
    r->preparedForPreview = 0;
    // Maximum frames: refused unprepared; below -1 reads -1 (prepared for record set by hand).
    EXPECT_EQ(SGSetChannelMaxFrames(c, 10), kErrSGWrongMode);
    r->preparedForRecord = 1;
    ASSERT_EQ(SGSetChannelMaxFrames(c, -5), kErrNone);
    int32_t frames = 0;
    ASSERT_EQ(SGGetChannelMaxFrames(c, &frames), kErrNone);
    EXPECT_EQ(frames, -1);
    r->preparedForRecord = 0;
    // Time scale: 0 and -9407 before any preparation; sample description likewise.
    VYTimeScale scale = 99;
    EXPECT_EQ(SGGetChannelTimeScale(c, &scale), kErrSGNotYet);
    EXPECT_EQ(scale, 0);
    Handle desc = NewHandle(0);
    EXPECT_EQ(SGGetChannelSampleDescription(c, desc), kErrSGNotYet);
    DisposeHandle(desc);
    // Reference value: -50 for no pointer.
    ASSERT_EQ(SGSetChannelRefCon(c, 77), kErrNone);
    int32_t ref = 0;
    EXPECT_EQ(SGGetChannelRefCon(c, nullptr), kErrParam);
    ASSERT_EQ(SGGetChannelRefCon(c, &ref), kErrNone);
    EXPECT_EQ(ref, 77);
    // Null results of the plain getters write nothing and answer 0.
    EXPECT_EQ(SGGetChannelUsage(c, nullptr), kErrNone);
    EXPECT_EQ(SGGetVideoRect(c, nullptr), kErrNone);
    EXPECT_EQ(SGGetPreferredPacketSize(c, nullptr), kErrNone);
    // A clip region comes back as a copy.
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 0, 0, 10, 10);
    ASSERT_EQ(SGSetChannelClip(c, clip), kErrNone);
    RgnHandle copy = nullptr;
    ASSERT_EQ(SGGetChannelClip(c, &copy), kErrNone);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, clip);
    EXPECT_TRUE(EqualRgn(copy, clip));
    DisposeRgn(copy);
    DisposeRgn(clip);
    // Data source name and script, each when asked for.
    const uint8_t name[] = "\x05" "Deck1";
    ASSERT_EQ(SGChannelSetDataSourceName(c, name, 3), kErrNone);
    Str255 back{};
    int16_t script = 0;
    ASSERT_EQ(SGChannelGetDataSourceName(c, back, &script), kErrNone);
    EXPECT_EQ(std::memcmp(back, name, 6), 0);
    EXPECT_EQ(script, 3);
}

TEST_F(VideoChannelTest, TargetZeroMakesTheChannelCallItselfAgain) {
    AddCamera("pattern:320x240@30");
    AddCamera("pattern:320x240@30");
    SGChannel a = NewChannel();
    SGChannel b = NewChannel();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The packet size goes to the digitizer the call target names.
    ASSERT_EQ(CallComponentTarget(a, b), kErrNone);
    ASSERT_EQ(SGSetPreferredPacketSize(a, 1500), kErrNone);
    EXPECT_EQ(Log(b)->preferredPacketSize, 1500);
    ASSERT_EQ(CallComponentTarget(a, nullptr), kErrNone);
    ASSERT_EQ(SGSetPreferredPacketSize(a, 900), kErrNone);
    EXPECT_EQ(Log(a)->preferredPacketSize, 900);
    EXPECT_EQ(Log(b)->preferredPacketSize, 1500);
}

TEST_F(VideoChannelTest, PreviewFrameRateProperty) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    ASSERT_EQ(VYGetComponentPropertyInfo(c, FourCC("barg"), FourCC("pfrt"), &type, &size, &flags), kErrNone);
    EXPECT_EQ(type, FourCC("long"));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(flags, 10u);
    EXPECT_EQ(VYGetComponentPropertyInfo(c, FourCC("barg"), FourCC("xxxx"), &type, &size, &flags), kErrPropertyNotSupported);
    EXPECT_EQ(VYGetComponentPropertyInfo(c, FourCC("vide"), FourCC("pfrt"), &type, &size, &flags), kErrPropertyNotSupported);
    // Before it is set: from the preview interval (set by hand, as preparation sets it).
    struct Case {
        uint32_t interval;
        int32_t rate;
    } cases[] = {{0, -1}, {30, 2}, {6, 10}, {4, 15}, {1, 60}};
    for (const Case& k : cases) {
        R(c)->previewInterval = k.interval;
        int32_t rate = 0;
        ByteCount used = 0;
        ASSERT_EQ(VYGetComponentProperty(c, FourCC("barg"), FourCC("pfrt"), 4, &rate, &used), kErrNone);
        EXPECT_EQ(rate, k.rate) << k.interval;
        EXPECT_EQ(used, 4u);
    }
    int32_t rate = 0;
    EXPECT_EQ(VYGetComponentProperty(c, FourCC("barg"), FourCC("pfrt"), 2, &rate, nullptr), kErrPropertySizeMismatch);
    const int32_t fifteen = 15;
    EXPECT_EQ(VYSetComponentProperty(c, FourCC("barg"), FourCC("pfrt"), 8, &fifteen), kErrPropertySizeMismatch);
    ASSERT_EQ(VYSetComponentProperty(c, FourCC("barg"), FourCC("pfrt"), 4, &fifteen), kErrNone);
    ASSERT_EQ(VYGetComponentProperty(c, FourCC("barg"), FourCC("pfrt"), 4, &rate, nullptr), kErrNone);
    EXPECT_EQ(rate, 15);
}

TEST_F(VideoChannelTest, ChannelInformation) {
    AddCamera("pattern:320x240@30");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    int32_t info = 0;
    // Visual, discrete samples, and not played through straight to the window (no screen buffer).
    ASSERT_EQ(SGGetChannelInfo(c, &info), kErrNone);
    EXPECT_EQ(info, 0x15);
    // A screen buffer first in the list is direct play-through (as preparation would leave it).
    R(c)->bufferCount = 1;
    R(c)->buffers[0].kind = 0;
    ASSERT_EQ(SGGetChannelInfo(c, &info), kErrNone);
    EXPECT_EQ(info, 5);
    R(c)->bufferCount = 0;
}

// A digitizer image description of a size, depth and type, as preparation fetches it.
ImageDescriptionHandle Description(OSType type, int16_t width, int16_t height, int16_t depth) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    ImageDescriptionHandle h = nullptr;
    EXPECT_EQ(NewImageDescription(f, &h), kErrNone);
    return h;
}

TEST_F(VideoChannelTest, DataRateEstimates) {
    AddCamera("pattern:320x240@15");  // the digitizer reports 66 ms a frame, 15 frames a second
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    int32_t rate = -1;
    // Software compression before any frame was compressed.
    EXPECT_EQ(SGGetDataRate(c, &rate), kErrSGNotYet);
    // 100000 bytes a frame, 66 ms a frame and 66 ms to compress: 1000 / 132 = 7 frames a second.
    r->slotData[0] = NewPtr(100000);
    r->compressionTime = 66;
    ASSERT_EQ(SGGetDataRate(c, &rate), kErrNone);
    EXPECT_EQ(rate, 700000);
    // A compression time of 0 counts as 66 and is kept.
    r->compressionTime = 0;
    ASSERT_EQ(SGGetDataRate(c, &rate), kErrNone);
    EXPECT_EQ(rate, 700000);
    EXPECT_EQ(r->compressionTime, 66);
    // Capped at 30 frames a second: 1 ms a compression leaves 1000 / 67 = 14, under the camera's 15.
    r->compressionTime = 1;
    ASSERT_EQ(SGGetDataRate(c, &rate), kErrNone);
    EXPECT_EQ(rate, 1400000);
    DisposePtr(r->slotData[0]);
    r->slotData[0] = nullptr;

    // A compressing digitizer with an image description and no byte rate of its own: depth x width x
    // height / 8 x frames a second; 'yuv2' of depth 0 counts as 'yuvu' (16 bits).
    struct Case {
        OSType type;
        int16_t width, height, depth;
        int32_t expected;
    } cases[] = {
        {FourCC("jpeg"), 320, 240, 24, 32 * 320 * 240 / 8 * 15},
        {FourCC("yuv2"), 320, 240, 0, 16 * 320 * 240 / 8 * 15},
        {FourCC("jpeg"), 320, 240, 40, 8 * 320 * 240 / 8 * 15},
        // 32 x 8000 x 8000 / 8 x 15 passes 2^31: held at the largest rate.
        {FourCC("jpeg"), 8000, 8000, 32, 0x7FFFFFFF},
    };
    r->digitizerCompresses = 1;
    for (const Case& k : cases) {
        r->digitizerImageDescription = Description(k.type, k.width, k.height, k.depth);
        ASSERT_EQ(SGGetDataRate(c, &rate), kErrNone);
        EXPECT_EQ(rate, k.expected) << k.width << " " << k.depth;
        DisposeHandle(r->digitizerImageDescription);
        r->digitizerImageDescription = nullptr;
    }
    r->digitizerCompresses = 0;

    // While recording: the bytes recorded over the time base's time (2 s: 16 eighths).
    TimeBase tb = r->timeBase;
    ASSERT_NE(tb, nullptr);
    SetTimeBaseValue(tb, 1200, 600);
    r->recording = 1;
    r->bytesRecorded = 160000;
    ASSERT_EQ(SGGetDataRate(c, &rate), kErrNone);
    EXPECT_EQ(rate, 80000);
    r->recording = 0;
}

TEST_F(VideoChannelTest, ADigitizerWithoutASourceIsLetGo) {
    // A device with no mode has no source rectangle: the channel closes the digitizer it chose.
    VYVideoDeviceInfo info;
    info.uid = "shaped:nomode";
    info.name = "No mode";
    info.inputs.push_back(VYVideoInput{});
    info.profile = *VYFindVideoProfile("basic");
    ASSERT_EQ(VYAddVideoDevice(std::make_shared<ShapedDevice>(info)), kErrNone);
    uids.push_back(info.uid);
    ComponentInstance lone = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabChannelType, kSGVideoChannelSubType, &lone), kErrNone);
    EXPECT_EQ(SGInitChannel(lone, grabber), kErrNotAvailableYet);
    EXPECT_EQ(Digitizer(lone), nullptr);
    EXPECT_EQ(SGVideoDigitizerChanged(lone), kErrNone);
    CloseComponent(lone);
}

TEST_F(VideoChannelTest, DigitizerChangedReadsAgainOrLetsGo) {
    AddCamera("pattern:320x240@30,profile=matrix");
    SGChannel c = NewChannel();
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    r->digitizerInfo = DigitizerInfo{};
    r->sourceVideoBounds = Rect{};
    r->panelLayoutStale = 0;
    ASSERT_EQ(SGVideoDigitizerChanged(c), kErrNone);
    EXPECT_EQ(r->panelLayoutStale, 1);
    EXPECT_EQ(r->digitizerInfo.outputCapabilityFlags & kVYDigiOutMirrorHorizontal, kVYDigiOutMirrorHorizontal);
    EXPECT_EQ(r->sourceVideoBounds.right, 320);
}

}  // namespace
