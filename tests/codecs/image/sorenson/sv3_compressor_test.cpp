// The Sorenson Video 3 (SVQ3) compressor over the kit double (the system's library has no SVQ3 encoder,
// so the bundle does not register it; the tests register it beside the double): PreCompress's sizes and
// its 'SMI ' extension, replaced on a second PreCompress; BandCompress's key frames and quality, the direct
// 'syuv' path at multiples of 16, a frame that does not fit the caller's buffer, and the settings bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv3_compressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/sorenson_kit_double.h"

namespace {

using vistrel::test::sorenson::KitDouble;
using vistrel::test::sorenson::ScopedSorensonKitDouble;
using Bytes = std::vector<uint8_t>;

// The compressor registered for the test (the bundle leaves it out).
Component Registered() {
    // A function-local static registers the component once per process, on first use, and after
    // the library is initialized. The registration then stays for the tests that follow.
    static const Component c = [] {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        return RegisterComponentWithEntry(kSMCRegistration);
    }();
    return c;
}

// Drives one compressor instance directly, with its own description, source pixels and output
// buffer. The parameter block points at this object's caps and pixels, so a copy of the object
// would still refer to the original's.
struct Direct {
    ComponentInstance ci = nullptr;
    ImageDescriptionHandle desc = nullptr;
    CodecCapabilities caps{};
    CodecCompressParams p{};
    Bytes pixels, out;
    int16_t w, h;

    Direct(int16_t width, int16_t height, OSType format = 32) : w(width), h(height) {
        EXPECT_EQ(OpenAComponent(Registered(), &ci), kErrNone);
        ImageDescriptionFields f{};
        f.cType = kSVQ3CodecType;
        f.width = w;
        f.height = h;
        f.hRes = f.vRes = 72 << 16;
        f.depth = 24;
        f.clutID = -1;
        EXPECT_EQ(NewImageDescription(f, &desc), kErrNone);
        // Bytes per pixel in a source row: 1 for the luma rows of planar 'syuv', 4 for 32-bit
        // pixels and 2 otherwise. At a width of 320 the rows are 320, 1280 or 640 bytes.
        const int bytes = format == FourCC("syuv") ? 1 : format == 32 ? 4 : 2;
        const int32_t rowBytes = w * bytes;
        // Twice the picture's rows are allocated, which leaves room behind the luma plane for the
        // chroma of a planar source.
        pixels.assign(static_cast<size_t>(rowBytes) * h * 2, 0x10);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.srcPixMap.rowBytes = rowBytes;
        p.srcPixMap.bounds = Rect{0, 0, h, w};
        p.srcPixMap.pixelSize = static_cast<int16_t>(format == 32 ? 32 : 16);
        p.srcPixMap.pixelFormat = format;
        p.spatialQuality = kCodecNormalQuality;
        p.temporalQuality = kCodecNormalQuality;
    }
    ~Direct() {
        CloseComponent(ci);
        DisposeHandle(desc);
    }
    // Compresses one frame into a fresh buffer. The 64 bytes past the size given to the component
    // hold 0xEE and reveal a write beyond the end. The pointer and size are set on each call
    // because assign may move the buffer and the component replaces bufferSize with the frame's
    // size.
    VYStatus Band(int32_t bufferSize, CodecFlags flags = 0) {
        out.assign(static_cast<size_t>(bufferSize) + 64, 0xEE);
        p.data = reinterpret_cast<Ptr>(out.data());
        p.bufferSize = bufferSize;
        p.callerFlags = flags;
        return ImageCodecBandCompress(ci, &p);
    }
    // Counts the 'SMI ' extensions on the description, which tells a replaced header from one that
    // was added beside the old.
    long HeaderExtensions() const {
        long n = 0;
        EXPECT_EQ(CountImageDescriptionExtensionType(desc, FourCC("SMI "), &n), kErrNone);
        return n;
    }
};

TEST(SorensonSVQ3Compressor, NotRegisteredWhileTheKitHasNoEncoder) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentDescription look{kImageCompressorComponentType, kSVQ3CodecType, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &look);
    // The lookup ran before this test could register anything itself, and Registered() is called
    // here only if something was found. An earlier test in the same process may have registered
    // the component, so finding exactly that one is accepted.
    EXPECT_TRUE(c == nullptr || c == Registered()) << "only a test registers it";
    ComponentInstance ci = nullptr;
    // With no kit double in scope, the open reaches the system's kit and must fail.
    EXPECT_EQ(OpenAComponent(Registered(), &ci), kErrCodecUnsupportedSampling) << "the system's kit makes none";
}

TEST(SorensonSVQ3Compressor, SmallAnswers) {
    // Declared before the Direct object in each test: the double is then in place when the
    // component opens and is still there when the destructor closes it.
    ScopedSorensonKitDouble kit;
    Direct d(64, 48);
    ASSERT_NE(d.ci, nullptr);
    EXPECT_EQ(CallComponentVersion(d.ci), static_cast<VYStatus>(kSMCVersion));
    for (SInt16 s : {-1, -2, -3, -4, 0, 1, 2, 3, 4, 7, 0xB, 0xC, 0xD})
        EXPECT_EQ(CallComponentCanDo(d.ci, s), 1) << s;
    for (SInt16 s : {-6, 5, 0xE, 0x200})
        EXPECT_EQ(CallComponentCanDo(d.ci, s), 0) << s;
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, &info), kErrNone);
    EXPECT_EQ(std::memcmp(info.bytes, kSVQ3CompressorInfo.data(), 72), 0);
    // A spatial quality of 300 is left as it is, while a temporal quality of 0 is changed to 1023.
    // The null description-side arguments are accepted, but a null spatial pointer is an error.
    CodecQ spatial = 300, temporal = 0;
    EXPECT_EQ(ImageCodecGetCompressionTime(d.ci, nullptr, nullptr, 32, &spatial, &temporal, nullptr), kErrNone);
    EXPECT_EQ(spatial, 300u);
    EXPECT_EQ(temporal, 1023u);
    EXPECT_EQ(ImageCodecGetCompressionTime(d.ci, nullptr, nullptr, 32, nullptr, &temporal, nullptr), kErrParam);
}

TEST(SorensonSVQ3Compressor, PreCompressExtendsToEvenSizesAndReplacesItsHeader) {
    ScopedSorensonKitDouble kit;
    // Both sizes are odd, so each is extended by one, to 322x242. The band height stays at the
    // true 241 rows.
    Direct d(321, 241);
    ASSERT_EQ(ImageCodecPreCompress(d.ci, &d.p), kErrNone);
    EXPECT_EQ(d.caps.extendWidth, 1);
    EXPECT_EQ(d.caps.extendHeight, 1);
    EXPECT_EQ(d.caps.bandMin, 241);
    EXPECT_EQ(d.caps.wantedPixelSize, 32);
    EXPECT_TRUE(d.caps.flags & 0x00040000);
    ASSERT_EQ(d.HeaderExtensions(), 1);
    // A new fill byte makes the second header differ from the first, so the later check on e[8]
    // proves that the content is new and not merely that the count is still one.
    KitDouble().sequenceHeaderFill = 0x77;
    ASSERT_EQ(ImageCodecPreCompress(d.ci, &d.p), kErrNone);
    ASSERT_EQ(d.HeaderExtensions(), 1) << "the 'SEQH' extension is replaced, not added";
    Handle ext = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(d.desc, &ext, FourCC("SMI "), 1), kErrNone);
    const auto* e = reinterpret_cast<const uint8_t*>(*ext);
    // The extension's data starts with the 'SEQH' tag, then a big-endian length of 16, then the
    // header bytes from offset 8.
    EXPECT_EQ(LoadBE32(e), FourCC("SEQH"));
    EXPECT_EQ(LoadBE32(e + 4), 16u);
    EXPECT_EQ(e[8], 0x77);
    DisposeHandle(ext);
    // A compressor without a header adds none.
    KitDouble().sequenceHeaderSize = 0;
    // A new instance and description are used, so no header from the earlier calls can be counted.
    Direct none(64, 48);
    ASSERT_EQ(ImageCodecPreCompress(none.ci, &none.p), kErrNone);
    EXPECT_EQ(none.HeaderExtensions(), 0);
}

TEST(SorensonSVQ3Compressor, KeyFramesQualityAndFramesThatDoNotFit) {
    ScopedSorensonKitDouble kit;
    Direct d(64, 48);
    ASSERT_EQ(ImageCodecPreCompress(d.ci, &d.p), kErrNone);
    DataRateParams rate{};
    rate.dataRate = 50000;
    rate.frameDuration = 40;
    rate.keyFrameRate = 12;
    // Inputs of one BandCompress call and what the kit must be told. Without a data rate the frame
    // is a key frame at quality 1023; with one, a key frame needs the flag or a temporal quality
    // of 0. The double's frame is 100 bytes, so the 50-byte buffer makes the call fail.
    struct Case {
        const char* name;
        DataRateParams* rate;
        CodecQ temporal;
        CodecFlags flags;
        int32_t buffer;
        VYStatus status;
        int32_t keyFrame, quality;
    } const cases[] = {
        {"no data rate: always a key frame", nullptr, 512, 0, 1000, kErrNone, 1, 1023},
        {"with a data rate", &rate, 512, 0, 1000, kErrNone, 0, 50},
        {"flag 0x80", &rate, 512, kCodecFlagForceKeyFrame, 1000, kErrNone, 1, 50},
        {"temporal quality 0", &rate, 0, 0, 1000, kErrNone, 1, 50},
        {"a buffer of 50 bytes", &rate, 512, 0, 50, kErrCodecAborted, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.p.dataRateParams = c.rate;
        d.p.temporalQuality = c.temporal;
        EXPECT_EQ(d.Band(c.buffer, c.flags), c.status);
        EXPECT_EQ(KitDouble().lastWrittenLimit, c.buffer) << "the kit is given the caller's size";
        // Checked before the status is looked at, so that the failing case also proves nothing was
        // written past the caller's size.
        for (size_t k = static_cast<size_t>(c.buffer); k < d.out.size(); ++k)
            ASSERT_EQ(d.out[k], 0xEE) << k;
        EXPECT_EQ(KitDouble().lastCompress.keyFrame, c.keyFrame);
        EXPECT_EQ(KitDouble().lastCompress.quality, c.quality);
        if (c.status != kErrNone) continue;
        // On success bufferSize changes from the space available, 1000, to the 100 bytes produced,
        // and the description's data size is updated to match.
        EXPECT_EQ(d.p.bufferSize, 100);
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*d.desc) + kIDDataSize), 100u);
        EXPECT_EQ(d.p.similarity, 7 << 16);
        if (c.rate != nullptr) {
            // The frame duration is in milliseconds: 1000 / 40 gives 25 frames per second. Without
            // data rate parameters the kit is told 10.
            EXPECT_FLOAT_EQ(KitDouble().lastCompress.framesPerSecond, 25.0f);
        } else {
            EXPECT_FLOAT_EQ(KitDouble().lastCompress.framesPerSecond, 10.0f);
        }
    }
}

TEST(SorensonSVQ3Compressor, SyuvSourcesTakeTheDirectPathAtMultiplesOfSixteen) {
    // The height of 240 is 15 * 16 in both cases, so the width alone decides: 320 is 20 * 16,
    // while 328 is not a multiple of 16.
    struct Case {
        int16_t w;
        bool direct;
    } const cases[] = {{320, true}, {328, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        ScopedSorensonKitDouble kit;
        KitDouble().sourceFormat = 4;
        Direct d(c.w, 240, FourCC("syuv"));
        ASSERT_EQ(ImageCodecPreCompress(d.ci, &d.p), kErrNone);
        EXPECT_EQ(d.p.wantedSourcePixelType, FourCC("syuv"));
        ASSERT_EQ(d.Band(1000), kErrNone);
        // On the direct path the kit reads luma straight from the caller's buffer, so the pointers
        // are equal. Otherwise the planes go through exactly one ConvertY420ToY420 call first.
        EXPECT_EQ(KitDouble().lastSourceY == d.pixels.data(), c.direct);
        const bool converted = std::count(KitDouble().calls.begin(), KitDouble().calls.end(), "ConvertY420ToY420") == 1;
        EXPECT_EQ(converted, !c.direct);
        // The kit's own planes are back after the frame.
        KitDouble().lastSourceY = nullptr;
        // The same instance now gets a 32-bit source with no new PreCompress. Had the direct path
        // left the caller's plane pointers in place, the kit would read packed pixels as luma.
        d.p.srcPixMap.pixelFormat = 32;
        d.p.srcPixMap.pixelSize = 32;
        d.p.srcPixMap.rowBytes = c.w * 4;
        d.pixels.assign(static_cast<size_t>(c.w) * 240 * 4, 0);
        // Assigning the larger buffer may have moved it, so the base address has to be set again.
        d.p.srcPixMap.baseAddr = reinterpret_cast<Ptr>(d.pixels.data());
        ASSERT_EQ(d.Band(1000), kErrNone);
        EXPECT_NE(KitDouble().lastSourceY, nullptr);
        EXPECT_NE(KitDouble().lastSourceY, d.pixels.data());
    }
}

TEST(SorensonSVQ3Compressor, SettingsBytes) {
    ScopedSorensonKitDouble kit;
    Direct d(64, 48);
    // The handle starts empty and GetSettings grows it to 64 bytes. Resizing can move the block,
    // so *h is read again after the call rather than kept from before.
    Handle h = NewHandle(0);
    ASSERT_EQ(ImageCodecGetSettings(d.ci, h), kErrNone);
    EXPECT_EQ(GetHandleSize(h), 64);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(*h)[0], 0x33);
    // A changed first byte shows that SetSettings really passes the bytes on to the kit.
    reinterpret_cast<uint8_t*>(*h)[0] = 0x44;
    ASSERT_EQ(ImageCodecSetSettings(d.ci, h), kErrNone);
    EXPECT_EQ(KitDouble().settings[0], 0x44);
    // An empty handle given to SetSettings restores the defaults, seen in the first byte going
    // from 0x44 back to 0x33. The handle is still empty when RequestSettings gets it, which
    // resizes it to 64 bytes.
    Handle empty = NewHandle(0);
    ASSERT_EQ(ImageCodecSetSettings(d.ci, empty), kErrNone) << "the factory settings (the kit's 11 is success)";
    EXPECT_EQ(KitDouble().settings[0], 0x33);
    ASSERT_EQ(ImageCodecRequestSettings(d.ci, empty, nullptr, nullptr), kErrNone);
    EXPECT_EQ(GetHandleSize(empty), 64);
    EXPECT_EQ(KitDouble().calls.back(), "RequestSettings empty resized");
    EXPECT_EQ(ImageCodecGetSettings(d.ci, nullptr), kErrParam);
    EXPECT_EQ(ImageCodecRequestSettings(d.ci, nullptr, nullptr, nullptr), kErrParam);
    DisposeHandle(empty);
    DisposeHandle(h);
}

}  // namespace
