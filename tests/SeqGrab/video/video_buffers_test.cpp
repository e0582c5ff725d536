// The video channel's capture buffers over virtual cameras: which buffers are made for a digitizer's
// capabilities, their ownership, the play-through destination the digitizer is given, and the image
// world of compressed frames. The digitizer's call log and its recorded destinations are the
// witnesses; the preparation that sets the digitizer rectangle and base matrix is set up by hand.
#include <cstring>
#include <vector>

#include "tests/SeqGrab/video/video_fixture.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "host/icm/recompression.h"
#include "host/memory/memory.h"

namespace {

constexpr int32_t kDMA = 0x200000;
constexpr int32_t kShrinkStretch = 0x180;
constexpr int32_t kQuarter = 0x2000;
constexpr int32_t kSixteenth = 0x4000;

class VideoBuffersTest : public VideoChannelTest {
  protected:
    // A channel on a camera of that profile, set up as a preparation would leave it before buffers.
    SGChannel Prepared(const std::string& profile) {
        Component d = AddCamera("pattern:320x240@30,profile=" + profile);
        SGChannel c = ChannelOn(d);
        if (c == nullptr) return nullptr;
        SGVideoRecord* r = R(c);
        r->digitizerRect = Rect{0, 0, 240, 320};
        r->channelBounds = Rect{0, 0, 240, 320};
        SetIdentityMatrix(&r->baseMatrix);
        r->playThroughMatrix = r->baseMatrix;
        SGVideoResetAllocations(r);
        return c;
    }
    static PixMapHandle Screen() { return (*GetMainDevice())->gdPMap; }
};

TEST_F(VideoBuffersTest, BuffersFollowTheDigitizersCapabilities) {
    struct Case {
        const char* name;
        const char* profile;
        int16_t count;
        bool screen;
        uint32_t playFlags;
        int32_t preferredDMA;
        bool failPlayThru;
        int16_t made;
        std::vector<int16_t> kinds;
        int32_t depthBack;
        OSType worldFormat;  // of the worlds made, 0 when none
    };
    const Case cases[] = {
        {"no DMA, no aux, a screen", "basic", 1, true, 0, 0, false, 1, {kSGVideoBufferScreen}, 16, 0},
        {"no DMA, no aux, no screen", "basic", 1, false, 0, 0, false, 0, {}, 16, 0},
        {"preferred DMA 0x80: 4-bit grey", "dma", 2, false, 0, 0x80, false, 2,
         {kSGVideoBufferWorld, kSGVideoBufferWorld}, 4, k4IndexedGrayPixelFormat},
        {"count 3 with play flag 4: no screen buffer", "dma", 3, true, 4, 0, false, 3,
         {kSGVideoBufferWorld, kSGVideoBufferWorld, kSGVideoBufferWorld}, 16, k16BE555PixelFormat},
        {"count 2 without play flag 4: the screen first", "dma", 2, true, 0, 0, false, 2,
         {kSGVideoBufferScreen, kSGVideoBufferWorld}, 32, k32ARGBPixelFormat},
        {"failing play-through destination", "dma", 2, false, 0, 0, true, 0, {}, 16, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SGChannel c = Prepared(k.profile);
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        VYVideoDigitizerState* log = Log(c);
        r->playFlags = k.playFlags;
        log->preferredDMADepth = k.preferredDMA;
        if (k.failPlayThru) log->playThru = [](PixMapHandle, const Rect*, const MatrixRecord*) { return kErrParam; };
        int32_t depth = 16;
        const Rect want{0, 0, 240, 320};
        EXPECT_EQ(SGVideoAllocateBuffers(r, k.count, k.screen ? Screen() : nullptr, &depth, &want), k.made);
        ASSERT_EQ(r->bufferCount, static_cast<int16_t>(k.kinds.size()));
        for (size_t i = 0; i < k.kinds.size(); ++i) {
            EXPECT_EQ(r->buffers[i].kind, k.kinds[i]) << i;
            if (k.kinds[i] == kSGVideoBufferWorld) {
                ASSERT_NE(r->buffers[i].gworld, nullptr);
                EXPECT_EQ((*r->buffers[i].pixMap)->pixelFormat, k.worldFormat);
                EXPECT_EQ(r->buffers[i].pixMap, GetGWorldPixMap(r->buffers[i].gworld));
            }
        }
        EXPECT_EQ(depth, k.depthBack);
        if (k.made > 0) {
            // Buffer 0 is where the digitizer plays, by rectangle for this identity matrix.
            EXPECT_EQ(log->playThruPixMap, r->buffers[0].pixMap);
            EXPECT_TRUE(log->playThruHasRect);
            EXPECT_FALSE(log->playThruHasMatrix);
            if (k.kinds[0] == kSGVideoBufferScreen) {
                // A copy of the screen's header, marked, over the screen's pixels.
                EXPECT_NE(r->buffers[0].pixMap, Screen());
                EXPECT_EQ((*r->buffers[0].pixMap)->baseAddr, (*Screen())->baseAddr);
                EXPECT_TRUE((*r->buffers[0].pixMap)->pmVersion & 4);
            }
        }
        if (k.worldFormat == k4IndexedGrayPixelFormat) {
            // The world's grey table went to the digitizer.
            EXPECT_EQ(log->clut, (*r->buffers[r->bufferCount - 1].pixMap)->pmTable);
            ASSERT_NE(log->clut, nullptr);
            EXPECT_EQ((*log->clut)->ctSize, 15);
        }
        if (k.failPlayThru) {
            EXPECT_GE(Count(log->calls, kVDSetPlayThruDestinationSelect), 1);
            EXPECT_EQ(r->bufferDepth, 0);
        }
    }
}

TEST_F(VideoBuffersTest, AMirroringMatrixGoesToTheDigitizerAsAMatrix) {
    SGChannel c = Prepared("dma");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // Mirrored left to right about the picture's middle: not a simple matrix.
    ScaleMatrix(&r->baseMatrix, -(1 << 16), 1 << 16, 160 << 16, 0);
    r->playThroughMatrix = r->baseMatrix;
    std::vector<bool> withMatrix;
    Log(c)->preflight = [&withMatrix](const Rect&, PixMapHandle, Rect* dest, const MatrixRecord* m) {
        withMatrix.push_back(m != nullptr && dest == nullptr);
        return kErrNone;
    };
    int32_t depth = 32;
    const Rect want{0, 0, 240, 320};
    ASSERT_EQ(SGVideoAllocateBuffers(r, 1, nullptr, &depth, &want), 1);
    EXPECT_EQ(withMatrix, (std::vector<bool>{true}));
    EXPECT_TRUE(Log(c)->playThruHasMatrix);
    EXPECT_FALSE(Log(c)->playThruHasRect);
    // The matrix starts the mirrored picture at the buffer's top-left: the source's right edge lands
    // on the buffer's left.
    Rect moved = r->digitizerRect;
    TransformRect(&Log(c)->playThruMatrix, &moved, nullptr);
    EXPECT_EQ(moved.left, 0);
    EXPECT_EQ(moved.right, 320);
    Point right{0, 319};
    TransformPoints(&Log(c)->playThruMatrix, &right, 1);
    EXPECT_LE(right.h, 1);
}

TEST_F(VideoBuffersTest, AuxiliaryBuffersAreCarvedFromTheFreeAreasTop) {
    SGChannel c = Prepared("aux");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // 1 MB of 320-pixel 32-bit rows: 819 rows free from the top.
    EXPECT_EQ(r->freeAuxArea.top, 0);
    EXPECT_EQ(r->freeAuxArea.bottom, 819);
    int32_t depth = 16;
    const Rect want{0, 0, 240, 320};
    ASSERT_EQ(SGVideoAllocateBuffers(r, 2, nullptr, &depth, &want), 2);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferAux);
    EXPECT_EQ(r->buffers[1].kind, kSGVideoBufferAux);
    EXPECT_EQ(r->buffers[0].bounds.top, 0);
    EXPECT_EQ(r->buffers[1].bounds.top, 240);
    EXPECT_EQ(r->buffers[1].bounds.bottom, 480);
    EXPECT_EQ(r->freeAuxArea.top, 480);
    EXPECT_EQ(depth, 32);  // the auxiliary memory's own format
    // Each buffer owns a copy of the digitizer's pixel map over its memory.
    PixMapHandle aux = nullptr;
    Rect whole{};
    ASSERT_EQ(VDGetMaxAuxBuffer(Digitizer(c), &aux, &whole), kErrNone);
    EXPECT_NE(r->buffers[0].pixMap, aux);
    EXPECT_EQ((*r->buffers[1].pixMap)->baseAddr, (*aux)->baseAddr);
    // A fourth buffer does not fit in what three leave (99 rows), and the digitizer may not shrink
    // into it once buffer bounds are set; this profile has DMA, so a world is made instead.
    depth = 16;
    ASSERT_EQ(SGVideoAllocateBuffers(r, 4, nullptr, &depth, &want), 4);
    EXPECT_EQ(r->buffers[2].kind, kSGVideoBufferAux);
    EXPECT_EQ(r->freeAuxArea.top, 720);
    EXPECT_EQ(r->buffers[3].kind, kSGVideoBufferWorld);
    EXPECT_EQ((*r->buffers[3].pixMap)->pixelFormat, k32ARGBPixelFormat);
    EXPECT_EQ(r->buffers[3].bounds.top, 0);
    // The digitizer plays into buffer 0, at the free area's top.
    EXPECT_EQ(Log(c)->playThruPixMap, r->buffers[0].pixMap);
    EXPECT_EQ(Log(c)->playThruRect.top, 0);
    SGVideoResetAllocations(r);
    EXPECT_EQ(r->bufferCount, 0);
    EXPECT_EQ(r->freeAuxArea.top, 0);
}

TEST_F(VideoBuffersTest, SmallerSizesAreTriedByTheQuarterAndSixteenthBits) {
    // The digitizer takes destinations up to 160 pixels wide only; its maximum is 640 x 480.
    struct Case {
        const char* name;
        int32_t caps;
        Rect want;
        std::vector<int16_t> widthsTried;  // of the preflighted world destinations, in order
        int16_t made;
    };
    const Case cases[] = {
        {"neither bit: full, then half and quarter by area", kDMA | 0x20, {0, 0, 240, 320}, {320, 640, 320, 160}, 1},
        {"neither bit, a small want: full size only", kDMA | 0x20, {0, 0, 80, 80}, {80, 640}, 0},
        {"neither bit, a want of half the quarter's area", kDMA | 0x20, {0, 0, 100, 100}, {100, 640, 160}, 1},
        {"sixteenth: the quarter size always", kDMA | 0x20 | kSixteenth, {0, 0, 80, 80}, {80, 160}, 1},
        {"quarter: the half size always", kDMA | 0x20 | kQuarter, {0, 0, 80, 80}, {80, 320}, 0},
        {"shrink and stretch: no other size", kDMA | 0x20 | kShrinkStretch, {0, 0, 240, 320}, {320}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SGChannel c = Prepared("dma");
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        r->digitizerInfo.outputCapabilityFlags = k.caps;
        r->digitizerInfo.maxDestWidth = 640;
        r->digitizerInfo.maxDestHeight = 480;
        // The base matrix maps the digitized source onto the wanted bounds.
        r->channelBounds = k.want;
        RectMatrix(&r->baseMatrix, &r->digitizerRect, &k.want);
        r->playThroughMatrix = r->baseMatrix;
        std::vector<int16_t> tried;
        Log(c)->preflight = [&tried](const Rect&, PixMapHandle, Rect* dest, const MatrixRecord*) {
            tried.push_back(static_cast<int16_t>(dest->right - dest->left));
            return dest->right - dest->left == 160 ? kErrNone : kErrParam;
        };
        int32_t depth = 32;
        EXPECT_EQ(SGVideoAllocateBuffers(r, 1, nullptr, &depth, &k.want), k.made);
        // The sweep of depths retries each refused size; only the first try of each size counts.
        std::vector<int16_t> sizes;
        for (int16_t w : tried)
            if (sizes.empty() || sizes.back() != w) sizes.push_back(w);
        EXPECT_EQ(sizes, k.widthsTried);
        if (k.made) {
            EXPECT_EQ(r->buffers[0].bounds.right, 160);
            EXPECT_EQ(r->buffers[0].bounds.bottom, 120);
        }
    }
}

TEST_F(VideoBuffersTest, RefusedDepthsAreSweptInOrder) {
    SGChannel c = Prepared("dma");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    std::vector<int16_t> depths;
    Log(c)->preflight = [&depths](const Rect&, PixMapHandle pm, Rect*, const MatrixRecord*) {
        depths.push_back((*pm)->pixelSize);
        return (*pm)->pixelSize == 8 ? kErrNone : kErrParam;
    };
    int32_t depth = 16;
    const Rect want{0, 0, 240, 320};
    r->digitizerInfo.outputCapabilityFlags |= kShrinkStretch;  // one try, no smaller sizes
    EXPECT_EQ(SGVideoAllocateBuffers(r, 2, nullptr, &depth, &want), 2);
    EXPECT_EQ(depths, (std::vector<int16_t>{16, 32, 16, 8, 8}));
    EXPECT_EQ(depth, 8);
    EXPECT_EQ((*r->buffers[1].pixMap)->pixelFormat, k8IndexedPixelFormat);
    // Every world was checked with the matrix that starts the picture at its top-left.
    EXPECT_EQ(r->buffers[1].bounds.top, 0);
}

TEST_F(VideoBuffersTest, AnOffscreenPortOfTheFormatIsDrawnIntoDirectly) {
    SGChannel c = Prepared("dma");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    GWorldPtr port = nullptr;
    const Rect portBounds{0, 0, 480, 640};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &portBounds, nullptr, nullptr, 0), kErrNone);
    r->destPort = port;
    r->drawsToScreen = 0;
    int32_t depth = 32;
    const Rect want{0, 0, 240, 320};
    ASSERT_EQ(SGVideoAllocateBuffers(r, 1, nullptr, &depth, &want), 1);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferPort);
    EXPECT_EQ(r->buffers[0].pixMap, GetGWorldPixMap(port));
    EXPECT_EQ(r->buffers[0].gworld, nullptr);
    // Another format is a world of its own.
    depth = 16;
    ASSERT_EQ(SGVideoAllocateBuffers(r, 1, nullptr, &depth, &want), 1);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferWorld);
    // Drawing to the screen never uses the port's pixels.
    r->drawsToScreen = 1;
    depth = 32;
    ASSERT_EQ(SGVideoAllocateBuffers(r, 1, nullptr, &depth, &want), 1);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferWorld);
    SGVideoResetAllocations(r);
    DisposeGWorld(port);  // the port's pixel map was never the buffer's to dispose
}

TEST_F(VideoBuffersTest, ScreenBuffersAreRefusedWhenTheScreenCannotBeReadBack) {
    SGChannel c = Prepared("noreadback");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    const Rect want{0, 0, 240, 320};
    EXPECT_FALSE(SGVideoAllocateScreenBuffer(r, Screen(), &want));
    r->screenBufferFirst = 1;
    EXPECT_TRUE(SGVideoAllocateScreenBuffer(r, Screen(), &want));
    SGVideoResetAllocations(r);
    r->dontUseScreenBuffer = 1;
    EXPECT_FALSE(SGVideoAllocateScreenBuffer(r, Screen(), &want));
}

ImageDescriptionHandle Description(OSType type, int16_t width, int16_t height, int16_t depth) {
    ImageDescriptionFields f{};
    f.idSize = 86;
    f.cType = type;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = depth;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

TEST_F(VideoBuffersTest, TheImageWorldWrapsWholeRowsOfTheDigitizersFrame) {
    SGChannel c = Prepared("compress");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    r->digitizerImageDescription = Description(FourCC("2vuy"), 32, 16, 24);
    Handle gamma = NewHandle(4);
    StoreBE32(*gamma, 0x00023333);
    ASSERT_EQ(AddImageDescriptionExtension(r->digitizerImageDescription, gamma, FourCC("gama")), kErrNone);
    DisposeHandle(gamma);
    r->allowNonRGBImage = 1;
    ASSERT_EQ(SGVideoAllocateCompressedImageBuffer(r), kErrNone);
    ASSERT_NE(r->imageGWorld, nullptr);
    EXPECT_EQ(r->imageDecompressSequence, 0);
    ASSERT_EQ(r->bufferCount, 1);
    EXPECT_EQ(r->buffers[0].kind, kSGVideoBufferImage);
    PixMapHandle pm = GetGWorldPixMap(r->imageGWorld);
    EXPECT_EQ((*pm)->baseAddr, nullptr);
    EXPECT_EQ(VYGetPixMapHandleGammaLevel(pm), 0x00023333);

    std::vector<uint8_t> frame(64 * 16 + 64 * 16);  // rows of 128 bytes: padded 4:2:2 rows
    struct Case {
        const char* name;
        int32_t size;
        bool current;
        int32_t rowBytes;
    };
    const Case cases[] = {
        {"whole padded rows", 128 * 16, true, 128},
        {"not whole rows", 128 * 16 - 1, false, 0},
        {"rows shorter than the format's", 32 * 16, false, 0},
        {"exact rows", 64 * 16, true, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        r->imageCurrent = 0;
        r->lastCompressedData = reinterpret_cast<Ptr>(frame.data());
        r->lastCompressedSize = k.size;
        ASSERT_EQ(SGVideoUpdateCompressedImageBuffer(r), kErrNone);
        EXPECT_EQ(r->imageCurrent != 0, k.current);
        if (k.current) {
            EXPECT_EQ((*pm)->baseAddr, reinterpret_cast<Ptr>(frame.data()));
            EXPECT_EQ(VYGetPixMapHandleRowBytes(pm), k.rowBytes);
        } else {
            EXPECT_EQ((*pm)->baseAddr, nullptr);
        }
    }
    // A wrapped buffer goes back to the digitizer when the next frame comes, and at the end.
    EXPECT_EQ(Log(c)->releasedBuffers.size(), 1u);
    SGVideoDisposeBuffers(r);
    EXPECT_EQ(Log(c)->releasedBuffers.size(), 2u);
    DisposeHandle(reinterpret_cast<Handle>(r->digitizerImageDescription));
    r->digitizerImageDescription = nullptr;
}

TEST_F(VideoBuffersTest, TheImageWorldDecompressesOtherFrames) {
    SGChannel c = Prepared("compress");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    // '2vuy' frames of one grey decompressed into a 32-bit world of the channel's size.
    r->digitizerImageDescription = Description(FourCC("2vuy"), 32, 16, 24);
    r->channelBounds = Rect{0, 0, 16, 32};
    ASSERT_EQ(SGVideoAllocateCompressedImageBuffer(r), kErrNone);
    ASSERT_NE(r->imageDecompressSequence, 0);
    PixMapHandle pm = GetGWorldPixMap(r->imageGWorld);
    EXPECT_EQ((*pm)->pixelFormat, k32ARGBPixelFormat);
    std::vector<uint8_t> frame(64 * 16);
    for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 128, frame[i + 1] = 126;  // Cb/Cr, Y'
    r->lastCompressedData = reinterpret_cast<Ptr>(frame.data());
    r->lastCompressedSize = static_cast<int32_t>(frame.size());
    ASSERT_EQ(SGVideoUpdateCompressedImageBuffer(r), kErrNone);
    EXPECT_TRUE(r->imageCurrent);
    EXPECT_EQ(r->compressBufferHeld, 0);
    ASSERT_EQ(Log(c)->releasedBuffers.size(), 1u);
    // Y' 126 at video range is grey 128.
    const uint8_t* px = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + 5 * (*pm)->rowBytes + 7 * 4;
    for (int ch = 1; ch < 4; ++ch) EXPECT_NEAR(px[ch], 128, 2) << ch;
    // A second update of a current image does nothing.
    ASSERT_EQ(SGVideoUpdateCompressedImageBuffer(r), kErrNone);
    EXPECT_EQ(Log(c)->releasedBuffers.size(), 1u);
    SGVideoDisposeBuffers(r);
    DisposeHandle(reinterpret_cast<Handle>(r->digitizerImageDescription));
    r->digitizerImageDescription = nullptr;
}

}  // namespace

namespace {

VYStatus NoEntry(ComponentParameters* p, void*) {
    return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone : kErrParam;
}

TEST_F(VideoBuffersTest, RecompressionTakesYCbCrOnlyWhenTheCompressorListsIt) {
    uint8_t formats[8];
    StoreBE32(formats, FourCC("raw "));
    StoreBE32(formats + 4, FourCC("2vuy"));
    const ComponentResourceSpec listing[] = {
        {kVYCompressorPixelFormatsResourceType, kVYCompressorPixelFormatsResourceID, formats, sizeof formats, true}};
    const ComponentRegistration takes{{FourCC("imco"), FourCC("tsc1"), FourCC("test"), 0, 0}, NoEntry, "Takes 2vuy",
                                      "", 1, listing};
    const ComponentRegistration plain{{FourCC("imco"), FourCC("tsc2"), FourCC("test"), 0, 0}, NoEntry, "Plain", "", 1};
    Component a = RegisterComponentWithEntry(takes), b = RegisterComponentWithEntry(plain);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    struct Case {
        OSType source;
        Component compressor;
        OSType format;
        int32_t flags;
    };
    const Case cases[] = {
        {FourCC("2vuy"), a, FourCC("2vuy"), 0x201},  // its own format: the flag
        {FourCC("jpeg"), a, FourCC("2vuy"), 0x200},
        {FourCC("rle "), a, k32ARGBPixelFormat, 0x200},
        {FourCC("2vuy"), b, k32ARGBPixelFormat, 0x200},
    };
    for (const Case& k : cases) {
        ImageDescriptionHandle d = Description(k.source, 32, 16, 24);
        int32_t flags = 0x201;  // a stale bit 0 is not kept
        OSType format = 0;
        ASSERT_EQ(SuggestIntermediatePixelFormatForRecompression(d, k.compressor, 0, 32, 16, 24, 1, &flags, &format),
                  kErrNone);
        EXPECT_EQ(format, k.format);
        EXPECT_EQ(flags, k.flags);
        DisposeHandle(reinterpret_cast<Handle>(d));
    }
    OSType format = 0;
    EXPECT_EQ(SuggestIntermediatePixelFormatForRecompression(nullptr, a, 0, 32, 16, 24, 1, nullptr, &format), kErrParam);
    UnregisterComponent(a);
    UnregisterComponent(b);
}

}  // namespace
