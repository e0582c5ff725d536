// The scaling codec as a component under its test client: its selectors, the gamma calls, Preflight's
// choices, the settings BeginBand reads from the image description and the source-data list, the frames
// it prepares, and whole frames through decompression sequences drawn by a kernel that writes the row and
// column pairs it is handed.
#include "codecs/base/transfer/scaling_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/scaling_globals.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/component.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/icm_support.h"
#include "tests/support/scaling_test_client.h"

using namespace vistrel::test;

namespace {

// Shifting out the bytes, most significant first, makes the result independent of the host's byte
// order: 0x23333 becomes 00 02 33 33.
std::vector<uint8_t> BE32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

using Extensions = std::vector<std::pair<OSType, uint32_t>>;

// Each pair becomes one atom with a four-byte payload, appended in list order. An empty list gives
// an empty tail, so the description then carries no extensions.
std::vector<uint8_t> Tail(const Extensions& extensions) {
    std::vector<uint8_t> tail;
    for (const auto& [type, value] : extensions) {
        const std::vector<uint8_t> atom = Atom(type, BE32(value));
        tail.insert(tail.end(), atom.begin(), atom.end());
    }
    return tail;
}

// A frame of the test client: luma rows hold their row number; chroma is neutral.
std::vector<uint8_t> ClientFrame(int width, int height) {
    // The luma plane takes width * height bytes and the chroma the same number again, so an 8 x 8
    // frame is 128 bytes. This must agree with the data size that the descriptions below declare.
    std::vector<uint8_t> f(static_cast<size_t>(width) * height * 2, 128);
    // memset stores the row number as a byte, so rows past 255 would repeat earlier values. The
    // tallest frame here has 220 rows.
    for (int r = 0; r < height; ++r)
        std::memset(f.data() + static_cast<size_t>(r) * width, r, static_cast<size_t>(width));
    return f;
}

// Scales and offsets are 16.16 fixed point, while the last element is 2.30, where 0x40000000 is
// 1.0. The offsets sit in the third row: a dh of 8 << 16 moves the picture eight pixels to the
// right.
MatrixRecord Matrix(Fixed h, Fixed v, Fixed dh = 0, Fixed dv = 0) {
    return MatrixRecord{{{h, 0, 0}, {0, v, 0}, {dh, dv, 0x40000000}}};
}

class ScalingCodecTest : public ::testing::Test {
  protected:
    // The clock is set after the host settings are reset and before a codec is opened, because
    // Initialize derives the black-lining threshold from it. The cleared log lets tests count
    // passes and formats from zero.
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        VYSetGestalt(FourCC("pclk"), 100000000);  // a black-lining threshold of 260 lines
        SetScalingTestClient({});
        ScalingTestLog().Clear();
    }
    // The test client's settings outlive a single test, and some tests leave a refusal or altered
    // settings behind, so the defaults are put back here.
    void TearDown() override {
        SetScalingTestClient({});
        VYResetHostSettings();
    }
};

// A client and its scaling codec, driven by hand: Preflight, Initialize, BeginBand and DrawBand on
// parameters and a band record of its own, into a 32-bit destination of `dstWidth` x `dstHeight`.
struct Hand {
    ComponentInstance client = nullptr;
    // Obtained from the client rather than opened here, so the destructor closes the client alone.
    ComponentInstance scaler = nullptr;
    // Points into the scaler's own storage, so it may be used only while the client is open.
    ScalingGlobals* g = nullptr;
    ImageDescriptionHandle desc = nullptr;
    // The parameters point into this buffer, and likewise into pixels, caps, matrix and user. A
    // copied Hand would still point at the members of the original, so it has to be used in place.
    std::vector<uint8_t> frame;
    std::vector<uint8_t> pixels;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    BaseCodecCapabilities baseCaps{};
    BaseCodecBandRecord band{};
    ScalingUserRecord user{};
    MatrixRecord matrix;
    int width, height;

    // The subtype selects which client component is opened; the description keeps
    // kScalingTestClientSubType whatever is passed. Expectations are used instead of assertions
    // because a constructor cannot contain gtest's fatal ones.
    Hand(int w, int h, const Extensions& ext = {}, Fixed hs = 0x10000, Fixed vs = 0x10000,
         OSType subType = kScalingTestClientSubType)
        : width(w), height(h) {
        EXPECT_EQ(OpenAComponent(ScalingTestClientComponent(subType), &client), kErrNone);
        scaler = ScalingTestClientScaler(client);
        g = static_cast<ScalingGlobals*>(GetComponentInstanceStorage(scaler));
        desc = HandleOf(DescriptionBytes(
            {kScalingTestClientSubType, static_cast<int16_t>(w), static_cast<int16_t>(h), 24, -1, w * h * 2},
            Tail(ext)));
        frame = ClientFrame(w, h);
        matrix = Matrix(hs, vs);
        // The destination size is the source size times the magnitude of the scale, so a mirror
        // keeps its size. 220 rows at 0x14000 (1.25) give 275. The 64-bit product leaves room for
        // the 16 fraction bits before the shift.
        const int dw = static_cast<int>((int64_t{w} * (hs < 0 ? -hs : hs)) >> 16);
        const int dh = static_cast<int>((int64_t{h} * (vs < 0 ? -vs : vs)) >> 16);
        pixels.assign(static_cast<size_t>(dw) * dh * 4, 0);
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(frame.data());
        p.bufferSize = static_cast<int32_t>(frame.size());
        p.capabilities = &caps;
        p.srcRect = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        p.dstRect = Rect{0, 0, static_cast<int16_t>(dh), static_cast<int16_t>(dw)};
        p.matrix = &matrix;
        // Type 2 goes with plain scaling here; the Preflight test passes 4 for a matrix beyond
        // that and loses the rectangular flag.
        p.matrixType = 2;
        p.accuracy = 0x200;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = dw * 4;
        p.dstPixMap.bounds = p.dstRect;
        p.dstPixMap.pixelSize = 32;
        p.dstPixMap.pixelFormat = 32;
        baseCaps.recordSize = sizeof baseCaps;
        // The band takes its address and stride from the pixel map once. A test that changes
        // p.dstPixMap afterwards changes what Preflight and BeginBand see, not these two values.
        band.baseAddr = p.dstPixMap.baseAddr;
        band.rowBytes = p.dstPixMap.rowBytes;
        band.codecData = p.data;
        band.frameStorage = &user;
    }
    // Whatever desc holds at this point is disposed, so a test that swaps the description must
    // dispose the old handle and store the new one in both desc and p.imageDescription.
    ~Hand() {
        CloseComponent(client);
        DisposeHandle(desc);
    }
    // Initialize has to come first, as Preflight works on a codec that is already set up. The
    // first error ends the sequence and is returned.
    VYStatus Prepare() {
        if (VYStatus err = ImageCodecInitialize(client, &baseCaps)) return err;
        return ImageCodecPreflight(client, &p);
    }
    // The default condition marks the frame as the first in a new destination; passing 0 makes it
    // a later one. codecData is reloaded on each call because BeginBand can point it at the
    // codec's own copy of the frame, and tests replace p.data between calls.
    VYStatus Begin(int32_t conditions = kCodecConditionNewDestination) {
        p.conditionFlags = conditions;
        band.codecData = p.data;
        return ImageCodecBeginBand(client, &p, &band, 0);
    }
    // Draws the band as the last Begin left it, so it can be called again without another Begin.
    VYStatus Draw() { return ImageCodecDrawBand(client, &band); }
    // Read as big-endian, the four bytes are the two source rows and then the two source columns
    // that the kernel was given: 0x05050303 means rows 5 and 5, columns 3 and 3.
    uint32_t Pixel(int x, int y) const {
        return LoadBE32(pixels.data() + (static_cast<size_t>(y) * p.dstPixMap.rowBytes + x * 4));
    }
};

}  // namespace

// --- The component ------------------------------------------------------------------------------------

TEST_F(ScalingCodecTest, SelectorsAndTarget) {
    Hand h(8, 8);
    ASSERT_NE(h.scaler, nullptr);
    for (SInt16 s : {-1, -2, -3, -4, -6, 0x28, 0x29, 0x2A, 0x200, 0x203, 0x206})
        EXPECT_EQ(CallComponentCanDo(h.scaler, s), 1) << s;
    EXPECT_EQ(CallComponentCanDo(h.scaler, 0x06), 1) << "band decompression: the base's";
    EXPECT_EQ(CallComponentCanDo(h.scaler, 0x207), 0) << "neither the codec nor its base";
    EXPECT_EQ(CallComponentCanDo(h.scaler, 0x400), 0);
    EXPECT_EQ(CallComponentVersion(h.scaler), static_cast<VYStatus>(0x1000D));
    EXPECT_EQ(ImageCodecEndBand(h.scaler, &h.band, kErrNone, 0), kErrNone);
    EXPECT_EQ(ImageCodecQueueStarting(h.scaler), kErrNone);
    // Opening the client has already made it the scaler's target, so the link and the client's
    // plane-pointer procedure are in place before Initialize or Preflight runs.
    EXPECT_EQ(h.g->client, h.client);
    EXPECT_NE(h.g->yuvPtrsProc, nullptr);
    EXPECT_EQ(h.g->defaultSourceGamma, 0);

    // The clients the codec knows for 2.2 sources; and a client's refusal comes back from Target.
    Hand j(8, 8, {}, 0x10000, 0x10000, kScalingTestClientJ420SubType);
    // 0x23333 is 2.2 in 16.16 fixed point. The ordinary client above leaves the default at 0,
    // meaning no gamma is known.
    EXPECT_EQ(j.g->defaultSourceGamma, 0x23333);
    ScalingTestClientSettings refuse;
    refuse.yuvPtrsStatus = -4;
    // Changed after h and j are open, since the refusal takes effect while a client is being
    // opened and would hit them too.
    SetScalingTestClient(refuse);
    ComponentInstance other = nullptr;
    EXPECT_EQ(OpenAComponent(ScalingTestClientComponent(), &other), -4);
    CloseComponent(other);
}

// The ratio is source over destination in 16.16, held between 0.25 and 4.0. 0x18000 over 0x10000
// stays 1.5, 0x48000 over 0x10000 would be 4.5 and becomes 0x40000, and 0x3000 over 0x10000 would
// be 0.1875 and becomes 0x4000. A zero destination yields the upper limit instead of a division by
// zero. The flag follows the source alone: 0x238E4 as destination leaves it 0.
TEST_F(ScalingCodecTest, GammaRequests) {
    struct Case {
        Fixed source, destination, ratio;
        uint8_t bt709;
    };
    const Case cases[] = {
        {0x238E4, 0x23333, 0x10000, 1},                                  // 2.2222 counts as 2.2
        {0x23333, 0x238E4, 0x10000, 0}, {0x48000, 0x10000, 0x40000, 0},  // above 4.0
        {0x3000, 0x10000, 0x4000, 0},                                    // below 0.25
        {0x18000, 0x10000, 0x18000, 0}, {0x10000, 0, 0x40000, 0},
    };
    for (const Case& c : cases) {
        Hand h(8, 8);
        int32_t canMatch = 0;
        EXPECT_EQ(ImageCodecRequestGammaLevel(h.client, c.source, c.destination, &canMatch), kErrNone);
        EXPECT_EQ(canMatch, 1);
        EXPECT_EQ(h.g->gammaRatio, c.ratio) << std::hex << c.source << " " << c.destination;
        EXPECT_EQ(h.g->sourceGamma222, c.bt709);
        // A requested ratio is not replaced by the description's 'bgma'.
        ASSERT_EQ(h.Prepare(), kErrNone);
        // With no request, BeginBand would settle on 65535 for this description, so even the
        // 0x10000 cases show that the requested ratio survived.
        ASSERT_EQ(h.Begin(), kErrNone);
        EXPECT_EQ(h.g->gammaRatio, c.ratio);
    }
}

// Matrix codes 1 and 7 in the colour record give 2.2222 and code 6 gives 2.2. Without a record the
// answer is the default tied to the client's subtype, which is 0 for the ordinary client.
TEST_F(ScalingCodecTest, SourceGammaFromTheColourRecord) {
    struct Case {
        int matrix;  // -1: no colour record
        OSType client;
        Fixed gamma;
    };
    const Case cases[] = {
        {1, kScalingTestClientSubType, 0x238E4},      {7, kScalingTestClientSubType, 0x238E4},
        {6, kScalingTestClientSubType, 0x23333},      {-1, kScalingTestClientSubType, 0},
        {-1, kScalingTestClientJ420SubType, 0x23333},
    };
    for (const Case& c : cases) {
        Hand h(8, 8, {}, 0x10000, 0x10000, c.client);
        if (c.matrix >= 0) {
            ImageDescriptionNCLCColor nclc{FourCC("nclc"), 1, 1, static_cast<uint16_t>(c.matrix)};
            ASSERT_EQ(ICMImageDescriptionSetProperty(h.desc, kImageDescriptionPropertyClass, FourCC("nclc"),
                                                     sizeof nclc, &nclc),
                      kErrNone);
            h.p.imageDescription = h.desc;
        }
        ASSERT_EQ(h.Prepare(), kErrNone);
        // Starts at a value that no case expects, so an expected 0 proves that the call wrote its
        // result.
        Fixed level = -1;
        EXPECT_EQ(ImageCodecGetSourceDataGammaLevel(h.client, &level), kErrNone);
        EXPECT_EQ(level, c.gamma) << c.matrix;
    }
}

// Initialize raises a short queue to 60 but leaves a longer one alone: 12 becomes 60 and 90 stays
// 90. It can be called repeatedly on one instance and reads the clock afresh each time.
TEST_F(ScalingCodecTest, InitializeDeclaresItsFrames) {
    Hand h(8, 8);
    h.baseCaps.queueLength = 12;
    ASSERT_EQ(ImageCodecInitialize(h.client, &h.baseCaps), kErrNone);
    EXPECT_EQ(h.baseCaps.frameStorageSize, static_cast<int32_t>(sizeof(ScalingUserRecord)));
    EXPECT_EQ(h.baseCaps.canQueue, 1);
    EXPECT_EQ(h.baseCaps.providesTrigger, 0);
    EXPECT_EQ(h.baseCaps.queueLength, 60);
    EXPECT_EQ(h.baseCaps.drawsIntoPoolBuffers, 1);
    EXPECT_EQ(h.g->blackLiningThreshold, 260u);
    EXPECT_EQ(h.g->ditherAmplitude, 255);
    // The noise values are tested for their range and not their exact contents; the assertion
    // stops at the first one outside -24 to 24.
    for (int8_t n : h.g->noise)
        ASSERT_TRUE(n >= -24 && n <= 24);
    h.baseCaps.queueLength = 90;
    ASSERT_EQ(ImageCodecInitialize(h.client, &h.baseCaps), kErrNone);
    EXPECT_EQ(h.baseCaps.queueLength, 90);
    // The threshold grows with the square root of the clock.
    VYSetGestalt(FourCC("pclk"), 480000000);
    ASSERT_EQ(ImageCodecInitialize(h.client, &h.baseCaps), kErrNone);
    EXPECT_EQ(h.g->blackLiningThreshold, 520u);
}

// An 8-bit colour destination keeps its own format only with a dithered copy, an accuracy below
// 0x300 and a matrix of type 2; the three rows after that case each break a condition and fall
// back to 16. Grey tables are told by a seed of depth plus 32, so 34 for 2 bits and 40 for 8 bits,
// and lead to format 40.
TEST_F(ScalingCodecTest, PreflightChoosesTheFormat) {
    struct Case {
        const char* what;
        OSType format;  // the pixel map's format (0: by size)
        int16_t size;
        int32_t seed;  // of its colour table (0: none)
        CodecQ accuracy;
        int16_t mode;
        SInt8 matrixType;
        OSType wanted;
        bool rectangular;
    };
    const Case cases[] = {
        {"32-bit", 32, 32, 0, 0x200, 0, 2, 32, true},
        {"16-bit 565", FourCC("L565"), 16, 0, 0x200, 0, 2, FourCC("L565"), true},
        {"1-bit: grey", 0, 1, 0, 0x200, 0, 2, 40, true},
        {"2-bit grey table", 0, 2, 34, 0x200, 0, 2, 40, true},
        {"4-bit colour table", 0, 4, 7, 0x200, 0, 2, 16, true},
        {"8-bit grey table", 8, 8, 40, 0x200, 0, 2, 40, true},
        {"8-bit colour, dithered copy", 8, 8, 7, 0x2FF, 64, 2, 8, true},
        {"8-bit colour, plain copy", 8, 8, 7, 0x200, 0, 2, 16, true},
        {"8-bit colour, high accuracy", 8, 8, 7, 0x300, 64, 2, 16, true},
        {"8-bit, matrix beyond scaling", 8, 8, 7, 0x200, 64, 4, 16, false},
        {"an unlisted format", FourCC("2vuy"), 16, 0, 0x200, 0, 2, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hand h(8, 8);
        CTabHandle ct = nullptr;
        if (c.seed != 0) {
            // A cleared table carries nothing but the seed set next, so the choice between grey
            // and colour must come from the seed and not from the entries. Cases with seed 0 keep
            // a null table.
            ct = reinterpret_cast<CTabHandle>(NewHandleClear(sizeof(ColorTable)));
            (*ct)->ctSeed = c.seed;
        }
        h.p.dstPixMap.pixelFormat = c.format;
        h.p.dstPixMap.pixelSize = c.size;
        h.p.dstPixMap.pmTable = ct;
        h.p.accuracy = c.accuracy;
        h.p.transferMode = c.mode;
        h.p.matrixType = c.matrixType;
        ASSERT_EQ(h.Prepare(), kErrNone);
        ASSERT_NE(h.p.wantedDestinationPixelTypes, nullptr);
        // The list is held in a handle, hence the double indirection. Six entries are compared:
        // four YUV formats in order of preference, the format chosen for this destination, and the
        // zero that ends the list.
        const OSType* w = *h.p.wantedDestinationPixelTypes;
        EXPECT_EQ(std::vector<OSType>(w, w + 6),
                  (std::vector<OSType>{FourCC("2vuy"), FourCC("yuvs"), FourCC("yuvu"), FourCC("y420"),
                                       c.wanted, 0}));
        // All four bits of 0xE01 are required whatever the destination is, while 0x80 depends on
        // the matrix type.
        EXPECT_EQ(h.caps.flags & 0xE01, 0xE01);
        EXPECT_EQ((h.caps.flags & 0x80) != 0, c.rectangular);
        EXPECT_EQ(h.caps.flags & 0x108, 0) << "no mask region, no mirror";
        EXPECT_EQ(h.caps.bandMin, 8);
        EXPECT_EQ(h.g->preflightFormat, c.wanted);
        DisposeHandle(reinterpret_cast<Handle>(ct));
    }

    // A mirror adds the flipping bit; a rectangular mask region the clipping bit and the clip.
    Hand h(8, 8, {}, -0x10000);
    RgnHandle mask = NewRgn();
    // SetRectRgn takes left, top, right, bottom, whereas a Rect starts with top. The clip expected
    // below is therefore top 1, left 2, bottom 7, right 6.
    SetRectRgn(mask, 2, 1, 6, 7);
    h.p.maskRegion = mask;
    ASSERT_EQ(h.Prepare(), kErrNone);
    // 0x188 is the clipping and flipping bits, 0x108 together, plus 0x80: a mirrored picture with
    // a rectangular mask still counts as rectangular.
    EXPECT_EQ(h.caps.flags & 0x188, 0x188);
    EXPECT_EQ(h.g->clipRect.top, 1);
    EXPECT_EQ(h.g->clipRect.left, 2);
    EXPECT_EQ(h.g->clipRect.bottom, 7);
    EXPECT_EQ(h.g->clipRect.right, 6);
    DisposeRgn(mask);
}

TEST_F(ScalingCodecTest, ColourSettingsFromTheDescription) {
    struct Case {
        const char* what;
        Extensions ext;
        Fixed hscale;
        Fixed gamma, saturation, tint;
        OSType dither;
        uint8_t deblock, filter;
    };
    const Case cases[] = {
        {"none", {}, 0x10000, 65535, 0x10000, 0, FourCC("bdsd"), 0, 0},
        {"bgma 2.2", {{FourCC("bgma"), 0x23333}}, 0x10000, 80099, 0x10000, 0, FourCC("bdsd"), 0, 0},
        {"bgma 9.0", {{FourCC("bgma"), 0x90000}}, 0x10000, 0x40000, 0x10000, 0, FourCC("bdsd"), 0, 0},
        {"bsat 3.0", {{FourCC("bsat"), 0x30000}}, 0x10000, 65535, 0x20000, 0, FourCC("bdsd"), 0, 0},
        {"bsat negative", {{FourCC("bsat"), 0xFFFF0000u}}, 0x10000, 65535, 0, 0, FourCC("bdsd"), 0, 0},
        {"btnt 1.5", {{FourCC("btnt"), 0x18000}}, 0x10000, 65535, 0x10000, 0x10000, FourCC("bdsd"), 0, 0},
        {"btnt -2.0",
         {{FourCC("btnt"), 0xFFFE0000u}},
         0x10000,
         65535,
         0x10000,
         -0x10000,
         FourCC("bdsd"),
         0,
         0},
        {"bdam bdii", {{FourCC("bdam"), FourCC("bdii")}}, 0x10000, 65535, 0x10000, 0, FourCC("bdii"), 0, 0},
        {"bdam 6", {{FourCC("bdam"), 6}}, 0x10000, 65535, 0x10000, 0, 6, 0, 0},
        {"bdbl", {{FourCC("bdbl"), 1}}, 0x10000, 65535, 0x10000, 0, FourCC("bdsd"), 1, 0},
        {"widened 3 times: filtered", {}, 0x30000, 65535, 0x10000, 0, FourCC("bdsd"), 0, 1},
        {"widened twice: not", {}, 0x20000, 65535, 0x10000, 0, FourCC("bdsd"), 0, 0},
        {"bftz off", {{FourCC("bftz"), FourCC("off ")}}, 0x30000, 65535, 0x10000, 0, FourCC("bdsd"), 0, 0},
        {"bftz on", {{FourCC("bftz"), FourCC("on  ")}}, 0x10000, 65535, 0x10000, 0, FourCC("bdsd"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hand h(8, 8, c.ext, c.hscale);
        // No gamma is requested first, because a requested ratio would hide the one from the
        // 'bgma' extension.
        ASSERT_EQ(h.Prepare(), kErrNone);
        ASSERT_EQ(h.Begin(), kErrNone);
        EXPECT_EQ(h.g->gammaRatio, c.gamma);
        EXPECT_EQ(h.g->saturation, c.saturation);
        EXPECT_EQ(h.g->tint, c.tint);
        EXPECT_EQ(h.g->ditherMode, c.dither);
        EXPECT_EQ(h.g->deblock, c.deblock);
        EXPECT_EQ(h.g->deblockColumns, c.deblock ? 8 : 0);
        EXPECT_EQ(h.g->horizontalFilter, c.filter);
    }
}

// Forced black lining works off screen too, while the automatic setting also needs a screen
// destination and enough stretch: 1.25 fails although its 275 lines exceed the threshold. Two
// passes need the screen in either setting, and 'auto' also needs the frame time to be absent. A
// 'y420' destination gets neither. Passes 1 to 1 mean a black-lined frame, 1 to 2 both passes, and
// 0 to 0 a plain one.
TEST_F(ScalingCodecTest, BlackLiningAndPasses) {
    struct Case {
        const char* what;
        OSType format;
        Extensions ext;
        Fixed vscale;
        bool onScreen;
        bool frameTime;
        uint8_t blackLining, first, last;
    };
    const Case cases[] = {
        {"forced on", 32, {{FourCC("bblk"), FourCC("on  ")}}, 0x10000, false, false, 1, 1, 1},
        {"forced on, 'y420'",
         FourCC("y420"),
         {{FourCC("bblk"), FourCC("on  ")}},
         0x10000,
         true,
         false,
         0,
         0,
         0},
        {"automatic, on screen, stretched",
         32,
         {{FourCC("bblk"), FourCC("auto")}},
         0x20000,
         true,
         false,
         1,
         1,
         1},
        {"automatic, stretched 1.25", 32, {{FourCC("bblk"), FourCC("auto")}}, 0x14000, true, false, 0, 0, 0},
        {"automatic, off screen", 32, {{FourCC("bblk"), FourCC("auto")}}, 0x20000, false, false, 0, 0, 0},
        {"two passes on screen", 32, {{FourCC("btwo"), FourCC("on  ")}}, 0x10000, true, true, 0, 1, 2},
        {"two passes only without a frame time",
         32,
         {{FourCC("btwo"), FourCC("auto")}},
         0x10000,
         true,
         true,
         0,
         0,
         0},
        {"two passes, no frame time", 32, {{FourCC("btwo"), FourCC("auto")}}, 0x10000, true, false, 0, 1, 2},
        {"two passes off screen", 32, {{FourCC("btwo"), FourCC("on  ")}}, 0x10000, false, false, 0, 0, 0},
        {"'y420' never two passes",
         FourCC("y420"),
         {{FourCC("btwo"), FourCC("on  ")}},
         0x10000,
         true,
         false,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 220 source rows: shown 440 or 275 lines tall when stretched, above the threshold of 260.
        Hand h(8, 220, c.ext, 0x10000, c.vscale);
        h.p.dstPixMap.pixelFormat = c.format;
        h.p.dstPixMap.pixelSize = c.format == 32 ? 32 : 12;
        // Borrowing the main device's base address makes the destination count as on screen. It
        // has to be in place before Prepare, and this test never calls Draw, so nothing is written
        // there.
        if (c.onScreen) h.p.dstPixMap.baseAddr = (*(*GetMainDevice())->gdPMap)->baseAddr;
        // The record stays zeroed, because the cases differ in whether the pointer is null and not
        // in any time value. It is declared outside the condition so that it is still alive during
        // Begin.
        ICMFrameTimeRecord t{};
        h.p.frameTime = c.frameTime ? &t : nullptr;
        ASSERT_EQ(h.Prepare(), kErrNone);
        ASSERT_EQ(h.Begin(), kErrNone);
        EXPECT_EQ(h.g->blackLining, c.blackLining);
        EXPECT_EQ(h.user.firstPass, c.first);
        EXPECT_EQ(h.user.lastPass, c.last);
        EXPECT_EQ(h.user.blackFill, c.blackLining)
            << "the first frame of a destination fills its black lines";
        if (c.blackLining) {
            // Repeating the frame without the new-destination condition must clear blackFill,
            // while black lining itself stays on.
            ASSERT_EQ(h.Begin(0), kErrNone);
            EXPECT_EQ(h.user.blackFill, 0) << "later frames leave them";
        }
    }
}

// An 'ilfd' source overrides the 'ilct' extension: 'iibh' turns a 'fld1' description into mode 1.
// Mode 0 is progressive, 1 both fields, 2 the top and 3 the bottom field. Mode 1 alone uses passes
// 1 to 2; the others stay at 0. An unrecognised 'ilfd' value gives mode 0 and takes the second
// data pointer from '32di'.
TEST_F(ScalingCodecTest, FieldModesAndSourceData) {
    struct Case {
        const char* what;
        OSType fieldMode;  // 'ilct'
        OSType ilfd;       // 0: no 'ilfd' source
        bool secondField;  // a '32di' source
        uint8_t mode, first, last;
        bool secondFromSource;
    };
    const Case cases[] = {
        {"progressive", 0, 0, false, 0, 0, 0, false},
        {"interlaced, no 'ilfd'", FourCC("intl"), 0, false, 1, 1, 2, false},
        {"top field", FourCC("fld1"), 0, false, 2, 0, 0, false},
        {"'ibtm'", FourCC("intl"), FourCC("ibtm"), false, 3, 0, 0, false},
        {"'iibh'", FourCC("fld1"), FourCC("iibh"), false, 1, 1, 2, false},
        {"'itop'", FourCC("intl"), FourCC("itop"), false, 2, 0, 0, false},
        {"'iphb'", FourCC("intl"), FourCC("iphb"), false, 0, 0, 0, false},
        {"another value takes the second field's pointer", FourCC("intl"), FourCC("xxxx"), true, 0, 0, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extensions ext;
        if (c.fieldMode) ext.push_back({FourCC("ilct"), c.fieldMode});
        Hand h(8, 8, ext);
        // No band is drawn in this test, so the buffer's contents do not matter; it supplies an
        // address that differs from p.data.
        std::vector<uint8_t> second(128);
        Ptr secondPtr = reinterpret_cast<Ptr>(second.data());
        uint32_t ilfd = c.ilfd;
        uint8_t bfdm = 1, bfda = 7;
        // Zero-initialised, so the last entry's next stays null and ends the chain linked below.
        // The entries point at locals, which must stay alive until Begin has read them.
        CDSequenceDataSource sources[4]{};
        sources[0].sourceType = FourCC("bfdm");
        sources[0].dataPtr = &bfdm;
        sources[1].sourceType = FourCC("bfda");
        sources[1].dataPtr = &bfda;
        sources[2].sourceType = FourCC("ilfd");
        // The entry remains in the list with a null pointer when a case has no such source, so
        // these cases also cover a listed source without data.
        sources[2].dataPtr = c.ilfd ? &ilfd : nullptr;
        sources[3].sourceType = FourCC("32di");
        // This source hands over the address of a pointer and not the frame itself, which is why
        // the test keeps secondPtr as a variable.
        sources[3].dataPtr = c.secondField ? &secondPtr : nullptr;
        for (int k = 0; k < 3; ++k)
            sources[k].next = &sources[k + 1];
        h.p.sourceData = sources;
        h.p.majorSourceChangeSeed = 1;
        ASSERT_EQ(h.Prepare(), kErrNone);
        ASSERT_EQ(h.Begin(), kErrNone);
        EXPECT_EQ(h.user.fieldModeIndex, c.mode);
        EXPECT_EQ(h.user.firstPass, c.first);
        EXPECT_EQ(h.user.lastPass, c.last);
        EXPECT_EQ(h.user.ditherPhase, 1);
        EXPECT_EQ(h.user.ditherAmplitude, 7);
        EXPECT_EQ(h.user.data[0], h.p.data);
        EXPECT_EQ(h.user.data[1], c.secondFromSource ? secondPtr : h.p.data);
        EXPECT_EQ(h.band.frameType, kCodecFrameTypeKey);
    }
    // Without sources: no phase step, no amplitude request.
    Hand h(8, 8);
    ASSERT_EQ(h.Prepare(), kErrNone);
    ASSERT_EQ(h.Begin(), kErrNone);
    EXPECT_EQ(h.user.ditherPhase, 0);
    // -1 stands for no request and is distinct from the real amplitudes, such as the 7 above.
    EXPECT_EQ(h.user.ditherAmplitude, -1);
}

// Identity is tested by comparing handles: a table that is kept has the same handle after another
// Begin. Each slot is judged on its own description, so a change that affects one slot leaves the
// others alone.
TEST_F(ScalingCodecTest, TablesAreKeptWhileTheirDescriptionHolds) {
    Hand h(8, 8);
    ASSERT_EQ(h.Prepare(), kErrNone);
    ASSERT_EQ(h.Begin(), kErrNone);
    ASSERT_NE(h.g->tables[0], nullptr);
    ASSERT_NE(h.g->tables[1], nullptr);
    EXPECT_EQ(h.g->tables[0]->kind, kScalingChromaToRGBTables);
    EXPECT_EQ(h.g->tables[1]->kind, kScalingPinTable);
    EXPECT_EQ(h.g->tables[2], nullptr);
    const Handle chroma = h.g->tables[0]->data, pin = h.g->tables[1]->data;
    ASSERT_EQ(h.Begin(), kErrNone);
    EXPECT_EQ(h.g->tables[0]->data, chroma) << "an equal description keeps the table";
    EXPECT_EQ(h.g->tables[1]->data, pin);
    // A new saturation rebuilds the chroma tables only; a 'yuvu' destination wants other kinds.
    h.g->gammaRatio = 65535;
    // The old handle is disposed and both references are replaced together; otherwise p would
    // point at freed memory and the destructor would dispose the old handle a second time.
    DisposeHandle(h.desc);
    h.desc = h.p.imageDescription = HandleOf(
        DescriptionBytes({kScalingTestClientSubType, 8, 8, 24, -1, 128}, Tail({{FourCC("bsat"), 0x8000}})));
    ASSERT_EQ(h.Begin(), kErrNone);
    // 0x8000 is a saturation of 0.5. It is part of the chroma tables' description but does not
    // affect the pin table, so that handle must survive.
    EXPECT_EQ(h.g->tables[1]->data, pin);
    EXPECT_EQ(h.g->tables[0]->description.saturation, 0x8000);
    // Preflight is not repeated, so BeginBand itself has to notice the new destination format and
    // choose the table kinds again.
    h.p.dstPixMap.pixelFormat = FourCC("yuvu");
    ASSERT_EQ(h.Begin(), kErrNone);
    // A YUV destination needs no conversion to RGB, so slot 0 is emptied while slots 1 and 2 take
    // the luma and chroma tables.
    EXPECT_EQ(h.g->tables[0], nullptr);
    EXPECT_EQ(h.g->tables[1]->kind, kScalingYUVLumaTable);
    EXPECT_EQ(h.g->tables[2]->kind, kScalingYUVChromaTable);
    EXPECT_EQ(h.g->tables[1]->description.videoOutput, 0) << "'yuvu' has signed chroma";
    EXPECT_EQ(ScalingTestLog().formats.back(), FourCC("yuvu"));
    // The last request describes the 'yuvu' frame, as that Begin came last.
    const ScalingBlitterRequest& r = ScalingTestLog().requests.back();
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 8);
    EXPECT_EQ(r.accuracy, 0x200u);
    EXPECT_EQ(r.fieldMode, FourCC("prog"));
}

TEST_F(ScalingCodecTest, FramesThatCannotBeDrawn) {
    // A client without a kernel for the format: every draw returns 0 and draws nothing.
    ScalingTestClientSettings none;
    none.kernel = nullptr;
    // Set before the Hand is built, so the client has no kernel to offer from the start. The inner
    // scope closes that client before the defaults return.
    SetScalingTestClient(none);
    {
        Hand h(8, 8);
        ASSERT_EQ(h.Prepare(), kErrNone);
        ASSERT_EQ(h.Begin(), kErrNone);
        EXPECT_EQ(h.Draw(), kErrNone);
        EXPECT_EQ(h.Pixel(0, 0), 0u);
        // The draw is counted although no kernel ran, so blitCount counts attempts and not pixels
        // written.
        EXPECT_EQ(h.g->blitCount, 1u);
    }
    SetScalingTestClient({});
    // A frame shorter than the description's rows is not drawn; a whole one is.
    Hand h(8, 8);
    ASSERT_EQ(h.Prepare(), kErrNone);
    // One byte less than the 128 the rows need: 64 of luma and 64 of chroma. Begin and Draw still
    // return no error; the empty pass log is the sign that the frame was skipped.
    h.p.bufferSize = 8 * 8 * 2 - 1;
    ASSERT_EQ(h.Begin(), kErrNone);
    EXPECT_EQ(h.Draw(), kErrNone);
    EXPECT_TRUE(ScalingTestLog().passes.empty());
    h.p.bufferSize = 8 * 8 * 2;
    ASSERT_EQ(h.Begin(0), kErrNone);
    EXPECT_EQ(h.Draw(), kErrNone);
    EXPECT_EQ(ScalingTestLog().passes.size(), 1u);
    EXPECT_EQ(h.Pixel(3, 5), 0x05050303u);
    // The data pointer of the last frame can be replaced.
    std::vector<uint8_t> other = ClientFrame(8, 8);
    // 64 bytes is exactly the luma plane of an 8 x 8 frame, so the chroma stays neutral.
    std::memset(other.data(), 9, 64);
    EXPECT_EQ(ImageCodecChangeLastFrameDataPtrHACK(h.client, reinterpret_cast<Ptr>(other.data())), kErrNone);
    // Drawn without another Begin, so the new pointer must have reached the frame already
    // prepared. Pixel (3, 5) then shows luma 9 for its row pair, while its column pair stays 3 and
    // 3.
    EXPECT_EQ(h.Draw(), kErrNone);
    EXPECT_EQ(h.Pixel(3, 5), 0x09090303u);
}

TEST_F(ScalingCodecTest, FramesThroughADataLoadingProcedure) {
    struct Loader {
        std::vector<uint8_t> source;
        std::vector<int32_t> chunks;
        int failAt = -1;
    };
    // The lambda captures nothing, so it converts to a plain function pointer; its state arrives
    // through refCon.
    auto proc = [](Ptr* dataP, int32_t bytesNeeded, RefConType refCon) -> VYStatus {
        auto* l = reinterpret_cast<Loader*>(refCon);
        // The number of chunks served so far doubles as the index of this call: failAt 1 lets the
        // first call succeed and fails the second, and -1 never matches.
        if (static_cast<int>(l->chunks.size()) == l->failAt) return -39;
        // The pointer is redirected on the first call alone. Later chunks continue from where the
        // caller has advanced it; setting it each time would deliver the start of the frame again.
        if (l->chunks.empty()) *dataP = reinterpret_cast<Ptr>(l->source.data());
        l->chunks.push_back(bytesNeeded);
        return kErrNone;
    };
    Hand h(200, 175);  // 70000 bytes a frame
    Loader loader;
    loader.source = ClientFrame(200, 175);
    h.p.dataProcRecord = {proc, reinterpret_cast<RefConType>(&loader)};
    // Deliberately far below the frame size: with a loading procedure, the amount to fetch comes
    // from the description.
    h.p.bufferSize = 100;
    ASSERT_EQ(h.Prepare(), kErrNone);
    ASSERT_EQ(h.Begin(), kErrNone);
    // The frame is fetched in pieces of at most 32768 bytes: two full ones make 65536, which
    // leaves 4464 of the 70000.
    EXPECT_EQ(loader.chunks, (std::vector<int32_t>{32768, 32768, 4464}));
    ASSERT_NE(h.g->frameCopy, nullptr);
    EXPECT_EQ(h.band.codecData, h.g->frameCopy);
    EXPECT_EQ(h.p.data, h.g->frameCopy);
    EXPECT_EQ(h.user.data[0], h.g->frameCopy);
    EXPECT_EQ(std::memcmp(h.g->frameCopy, loader.source.data(), loader.source.size()), 0);
    const Ptr copy = h.g->frameCopy;
    loader.chunks.clear();
    // The first Begin replaced p.data with the codec's copy, so the caller's pointer is restored
    // before the next frame, as a real caller would pass it.
    h.p.data = reinterpret_cast<Ptr>(h.frame.data());
    ASSERT_EQ(h.Begin(0), kErrNone);
    EXPECT_EQ(h.g->frameCopy, copy) << "kept while the data size stays";
    // The procedure's failure is returned at once.
    loader.chunks.clear();
    loader.failAt = 1;
    EXPECT_EQ(h.Begin(0), -39);
    // A description without a data size cannot be loaded.
    Hand empty(8, 8);
    DisposeHandle(empty.desc);
    // The description now declares a data size of 0. Preflight still accepts it, and the error
    // appears in Begin, where the frame would be loaded.
    empty.desc = empty.p.imageDescription =
        HandleOf(DescriptionBytes({kScalingTestClientSubType, 8, 8, 24, -1, 0}));
    empty.p.dataProcRecord = {proc, reinterpret_cast<RefConType>(&loader)};
    ASSERT_EQ(empty.Prepare(), kErrNone);
    // The loader is still set to fail with -39 on its next call, so getting -8966 instead shows
    // that the missing size is reported on its own account.
    EXPECT_EQ(empty.Begin(), -8966);
}

// --- Whole frames through sequences ------------------------------------------------------------------------

namespace {

// One frame of 8 x 8 drawn through a decompression sequence into a 32-bit world.
struct Shown {
    std::unique_ptr<PixelWorld> world;
    int width, height;
    VYStatus status = kErrNone;
    uint32_t Pixel(int x, int y) const { return LoadBE32(world->Row(y) + 4 * x); }
    // The row pair (as the luma of the rows read) and the column pair of a pixel.
    std::pair<std::pair<int, int>, std::pair<int, int>> Pairs(int x, int y) const {
        // The bytes split two and two: 0x02030405 gives rows 2 and 3, columns 4 and 5.
        const uint32_t v = Pixel(x, y);
        return {{v >> 24, (v >> 16) & 0xFF}, {(v >> 8) & 0xFF, v & 0xFF}};
    }
};

// The source is a fixed 8 x 8 frame of 128 bytes; the matrix must map it onto the dw x dh world.
// The first failing status is kept in the result, and the caller has to test it before reading
// pixels.
Shown DrawThroughSequence(const MatrixRecord& m, int dw, int dh, const Extensions& ext = {}) {
    Shown s;
    s.width = dw;
    s.height = dh;
    s.world = std::make_unique<PixelWorld>(k32ARGBPixelFormat, dw, dh, dw * 4);
    std::vector<uint8_t> frame = ClientFrame(8, 8);
    ImageDescriptionHandle desc =
        HandleOf(DescriptionBytes({kScalingTestClientSubType, 8, 8, 24, -1, 128}, Tail(ext)));
    ImageSequence seq = 0;
    // Naming the test client's component makes the sequence use it rather than search for a
    // decompressor.
    s.status = DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(frame.data()), 128, s.world->world,
                                        nullptr, nullptr, &m, kSrcCopyMode, nullptr, 0, kCodecNormalQuality,
                                        ScalingTestClientComponent());
    if (s.status == kErrNone) {
        CodecFlags out = 0;
        s.status = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), 128, 0, &out, nullptr);
    }
    // The sequence is ended even when its frame failed, and before the description it was begun
    // with is disposed. If none was created, seq is still 0.
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    return s;
}

using P = std::pair<int, int>;

}  // namespace

TEST_F(ScalingCodecTest, WholeFramesScaled) {
    struct Case {
        const char* what;
        MatrixRecord matrix;
        int dw, dh;
        P (*row)(int y);
        P (*column)(int x);
    };
    const Case cases[] = {
        // Doubled: every source sample is shown pure, then blended with its right or lower neighbour.
        {"x2", Matrix(0x20000, 0x20000), 16, 16,
         [](int y) {
             return P{y / 2, std::min(y / 2 + (y & 1), 7)};
         },
         [](int x) {
             return P{x / 2, std::min(x / 2 + (x & 1), 7)};
         }},
        // Halved: each pixel blends two neighbouring samples.
        {"x0.5", Matrix(0x8000, 0x8000), 4, 4,
         [](int y) {
             return P{2 * y, 2 * y + 1};
         },
         [](int x) {
             return P{2 * x, 2 * x + 1};
         }},
        // Mirrored left to right: the columns run backwards, blending on every other column.
        {"mirrored", Matrix(-0x10000, 0x10000, 8 << 16), 8, 8,
         [](int y) {
             return P{y, y};
         },
         [](int x) {
             // Listed in source order and read backwards: x = 0 takes {7, 7} and x = 6 takes {1,
             // 2}. The matrix's offset of 8 brings the mirrored picture back into the world.
             const P forward[8] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 6}, {6, 6}, {7, 7}};
             return forward[7 - x];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the single format entry expected below belongs to this
        // sequence alone.
        ScalingTestLog().Clear();
        const Shown s = DrawThroughSequence(c.matrix, c.dw, c.dh);
        ASSERT_EQ(s.status, kErrNone);
        ASSERT_EQ(ScalingTestLog().formats.size(), 1u);
        // The kernel was asked for the world's own 32-bit format, so no intermediate buffer or
        // later conversion took part.
        EXPECT_EQ(ScalingTestLog().formats[0], 32u) << "drawn straight into the destination";
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                const auto [rows, columns] = s.Pairs(x, y);
                ASSERT_EQ(rows, c.row(y)) << x << "," << y;
                ASSERT_EQ(columns, c.column(x)) << x << "," << y;
            }
    }
}

TEST_F(ScalingCodecTest, WholeFramesInterlacedAndBlackLined) {
    // Both fields: even lines from the top field, odd lines from the bottom one, each field row the frame
    // row it is (the luma read is the frame row's number).
    {
        const Shown s =
            DrawThroughSequence(Matrix(0x10000, 0x10000), 8, 8, {{FourCC("ilct"), FourCC("intl")}});
        ASSERT_EQ(s.status, kErrNone);
        ASSERT_EQ(ScalingTestLog().passes.size(), 2u);
        // Each pass advances two destination lines at a time, leaving the other field's lines for
        // the other pass.
        EXPECT_EQ(ScalingTestLog().passes[0].rowStep, 2);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(s.Pairs(x, y).first, P(y, y)) << x << "," << y;
    }
    // Black-lined at twice the height: the even lines are drawn, the odd ones black.
    ScalingTestLog().Clear();
    // The horizontal scale stays at 1.0, so each column pair is the column itself and the effect
    // is confined to the lines.
    const Shown s = DrawThroughSequence(Matrix(0x10000, 0x20000), 8, 16, {{FourCC("bblk"), FourCC("on  ")}});
    ASSERT_EQ(s.status, kErrNone);
    ASSERT_EQ(ScalingTestLog().passes.size(), 1u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            if (y % 2) {
                // Opaque black is compared as a whole pixel because these lines were filled and
                // not drawn by the kernel, so they hold no row or column pairs.
                ASSERT_EQ(s.Pixel(x, y), 0xFF000000u) << x << "," << y;
            } else {
                ASSERT_EQ(s.Pairs(x, y).first, P(y / 2, y / 2)) << x << "," << y;
                ASSERT_EQ(s.Pairs(x, y).second, P(x, x));
            }
        }
}
