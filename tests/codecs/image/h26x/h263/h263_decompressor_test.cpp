// The H.263 decompressor component through the image compression manager: ffmpeg-made pictures drawn
// into 32-bit and 'yuvs' destinations equal the picture decoder's own output for the same frames, and
// the component's answers (version, sizes chosen by Preflight, refused depths).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_decompressor.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::DescriptionBytes;
using vistrel::test::DrawFramesInTurn;

// Returns one buffer per picture, each beginning with its own start code and the last running to
// the end of the data. Bytes before the first start code are dropped, and a file that can't be
// opened gives an empty list.
std::vector<Bytes> Pictures(const std::string& name) {
    std::ifstream in(TestDataPath("/codecs/h26x/", name), std::ios::binary);
    const Bytes s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<size_t> starts;
    // A picture start code is 22 bits: sixteen zeros, then 100000. The mask 0xFC keeps those last
    // six bits, so 00 00 80 to 00 00 83 match. A group header carries a group number other than
    // zero in the same place (00 00 84 for group 1) and doesn't split the picture.
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<Bytes> out;
    for (size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                         k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
    return out;
}

// The picture decoder's own drawing of the frames in turn.
std::vector<Bytes> Direct(std::vector<Bytes> pictures, OSType format, int32_t pixelSize, int32_t bpp) {
    // Setup runs in order: the state layers, the shared tables, then the instance that uses them.
    // Teardown goes the other way, the instance before the tables.
    H263InstallStateLayers();
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    EXPECT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
    EXPECT_EQ(InitInstanceGlobals(&storage, 176, 144, kH263QCIF, 1, 132, nullptr), kErrNone);
    std::vector<Bytes> out;
    // One destination serves all the frames, as a screen would; each result is copied out before
    // the next frame draws over it.
    Bytes pixels(static_cast<size_t>(176 * 144 * bpp), 0);
    for (size_t k = 0; k < pictures.size(); ++k) {
        // Filled by position: data, caller flags, pixel size and format, width, height, row bytes,
        // destination, frame number, storage, data size. Frame numbers count from 1.
        H263DecompressRecord r{pictures[k].data(), 0, pixelSize, format, 176, 144, 176 * bpp, pixels.data(),
                               static_cast<int32_t>(k + 1), &storage, static_cast<int32_t>(pictures[k].size())};
        EXPECT_EQ(H263DMPR_Decompress(&r), kErrNone);
        out.push_back(pixels);
    }
    KillInstanceGlobals(&storage.instance);
    KillSharedTables(&shared);
    return out;
}

// Decodes the same pictures along two paths, through the manager and the component and then by
// direct calls to the picture decoder, and wants equal bytes frame by frame. A fault common to
// both paths wouldn't show, so the pixels are also checked for content.
TEST(H263Decompressor, FramesThroughTheImageCompressionManagerEqualTheDecoders) {
    for (const char* file : {"pan_qcif_q2.h263", "pan_qcif_obmc.h263"}) {
        const std::vector<Bytes> pictures = Pictures(file);
        ASSERT_GE(pictures.size(), 3u);
        const Bytes description = DescriptionBytes({kH263CodecSubType, 176, 144, 24, -1, 0});
        VYStatus status = kErrNone;
        const std::vector<Bytes> ours = DrawFramesInTurn(description, pictures, 32, 176, 144, &status);
        ASSERT_EQ(status, kErrNone) << file;
        const std::vector<Bytes> direct = Direct(pictures, 0, 32, 4);
        ASSERT_EQ(ours.size(), direct.size());
        for (size_t k = 0; k < ours.size(); ++k) {
            EXPECT_EQ(ours[k], direct[k]) << file << " frame " << k;
            size_t distinct = 0;  // a real picture, not a cleared destination
            // Counts pixels whose second byte differs from the first pixel's. The threshold, size
            // / 16, is a quarter of the pixels at four bytes each: 101376 / 16 = 6336 of 25344.
            for (size_t i = 4; i < direct[k].size(); i += 4) distinct += direct[k][i + 1] != direct[k][1];
            EXPECT_GT(distinct, direct[k].size() / 16) << file << " frame " << k;
        }
    }
}

}  // namespace

namespace {

// Two instances are open together so that their closing order can be tested; the information call
// goes to the second, the others to the first.
TEST(H263Decompressor, AnswersItsOwnSelectorsAndAsksTheBaseForTheRest) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance a = nullptr, b = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &a), kErrNone);
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &b), kErrNone);
    EXPECT_EQ(GetComponentVersion(a), 0x00030016);
    EXPECT_EQ(CallComponentCanDo(a, kImageCodecDrawBandSelect), 1);
    EXPECT_EQ(CallComponentCanDo(a, kImageCodecPreDecompressSelect), 1);  // the base's
    EXPECT_EQ(ImageCodecGetCodecInfo(a, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(b, &info), kErrNone);
    // The name is a Pascal string: its length comes first, then the characters.
    EXPECT_EQ(info.bytes[0], 5);  // "H.263"
    EXPECT_EQ(info.bytes[1], 'H');
    // The instances share one record: the first Close keeps it for the second.
    const RefConType shared = GetComponentRefcon(a);
    // Checked for zero first, since two unset refcons would also compare equal.
    EXPECT_NE(shared, 0);
    EXPECT_EQ(GetComponentRefcon(b), shared);
    EXPECT_EQ(CloseComponent(a), kErrNone);
    EXPECT_EQ(GetComponentRefcon(b), shared);
    EXPECT_EQ(CloseComponent(b), kErrNone);
}

}  // namespace

namespace {

// One instance of the component driven by hand: Preflight, Initialize, then BeginBand and DrawBand of
// one frame at a time into a 32-bit destination of the description's size.
struct Driven {
    ComponentInstance ci = nullptr;
    Handle desc = nullptr;
    CodecCapabilities caps{};
    // Kept from call to call: Preflight fills in what the component wants, and each Frame changes
    // only the data, frame number and flags.
    CodecDecompressParams p{};
    // Memory the component keeps its per-frame record in between BeginBand and DrawBand; Frame
    // checks that the size the component asks for is that of this type.
    H263DecompressRecord frame{};
    std::vector<uint8_t> pixels;
    Driven(int16_t w, int16_t h, int16_t depth = 32) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kH263CodecSubType, &ci), kErrNone);
        desc = vistrel::test::HandleOf(DescriptionBytes({kH263CodecSubType, w, h, 24, -1, 0}));
        // Four bytes per pixel whatever the depth given, which leaves room enough for the smaller
        // depths.
        pixels.assign(static_cast<size_t>(4 * w * h), 0);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcRect = Rect{0, 0, h, w};
        p.dstRect = p.srcRect;
        p.dstPixMap.bounds = p.srcRect;
        p.dstPixMap.pixelSize = depth;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    }
    ~Driven() {
        if (ci) CloseComponent(ci);
        DisposeHandle(desc);
    }
    // Has to succeed before Frame is called, as it settles the source format the instance decodes.
    VYStatus Preflight() { return ImageCodecPreflight(ci, &p); }
    // BeginBand's status, and DrawBand's after a successful BeginBand in *drawn.
    VYStatus Frame(Bytes& data, int32_t number, VYStatus* drawn, uint32_t callerFlags = kH263NoDisplay) {
        // Runs Initialize, BeginBand and DrawBand for one picture. DrawBand is skipped when
        // BeginBand refuses, and *drawn is then 1, a value that can't be taken for success. By
        // default the picture is decoded without being displayed, which is enough for tests that
        // look at statuses.
        BaseCodecCapabilities base{};
        EXPECT_EQ(ImageCodecInitialize(ci, &base), kErrNone);
        EXPECT_EQ(base.frameStorageSize, static_cast<int32_t>(sizeof(H263DecompressRecord)));
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.frameNumber = number;
        p.callerFlags = static_cast<int16_t>(callerFlags);
        BaseCodecBandRecord band{};
        band.frameStorage = &frame;
        band.rowBytes = 4 * (p.srcRect.right - p.srcRect.left);
        const VYStatus begun = ImageCodecBeginBand(ci, &p, &band, 0);
        *drawn = begun == kErrNone ? ImageCodecDrawBand(ci, &band) : 1;
        return begun;
    }
};

// Preflight: the instance's source format from the description's size (seen by which fixture picture
// it decodes and which it refuses as another format), the extend sizes and bands, the pixel size and
// formats asked for.
TEST(H263Decompressor, PreflightChoosesTheFormatAndTheSizes) {
    // Indexed by format in the order of Case::format; only the first picture of each stream is
    // used.
    std::vector<Bytes> intra[3] = {Pictures("testsrc2_sqcif_q6.h263"), Pictures("pan_qcif_q2.h263"),
                                   Pictures("pan_cif_q12.h263")};
    struct Case {
        int16_t w, h;
        int32_t format;  // 0 sub-QCIF, 1 QCIF, 2 CIF
        // What must be added to reach a multiple of 8: 177 + 7 = 184, 145 + 7 = 152, 170 + 6 =
        // 176, 100 + 4 = 104. The format follows from the size before this is added: the smallest
        // that holds it, or CIF when none does, as for 720 x 576.
        int16_t extendWidth, extendHeight;
    };
    const Case cases[] = {{176, 144, 1, 0, 0}, {177, 144, 2, 7, 0}, {176, 145, 2, 0, 7}, {129, 96, 1, 7, 0},
                          {128, 96, 0, 0, 0},  {64, 48, 0, 0, 0},   {720, 576, 2, 0, 0}, {170, 100, 1, 6, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        Driven d(c.w, c.h);
        ASSERT_EQ(d.Preflight(), kErrNone);
        EXPECT_EQ(d.caps.extendWidth, c.extendWidth);
        EXPECT_EQ(d.caps.extendHeight, c.extendHeight);
        // One band covers the whole extended height, so the picture is never split: 152 rows for a
        // height of 145.
        EXPECT_EQ(d.caps.bandMin, c.h + c.extendHeight);
        EXPECT_EQ(d.caps.bandInc, c.h + c.extendHeight);
        ASSERT_NE(d.p.wantedDestinationPixelTypes, nullptr);
        EXPECT_EQ((*d.p.wantedDestinationPixelTypes)[0], FourCC("yuvu"));
        EXPECT_EQ((*d.p.wantedDestinationPixelTypes)[1], FourCC("yuvs"));
        // A zero ends the list of formats.
        EXPECT_EQ((*d.p.wantedDestinationPixelTypes)[2], 0u);
        // All three streams go to the same instance. BeginBand takes each of them; the format is
        // compared only in DrawBand, which refuses the two that don't match. For a CIF instance
        // the matching picture comes last, so earlier refusals mustn't keep it from decoding.
        for (int32_t f = 0; f < 3; ++f) {
            VYStatus drawn = kErrNone;
            EXPECT_EQ(d.Frame(intra[f][0], f + 1, &drawn), kErrNone) << f;
            EXPECT_EQ(drawn, f == c.format ? kErrNone : kH263OtherFormat) << f;
        }
    }
    // 24 and 32 bits are taken as they are; the other depths tried are asked for as 32.
    for (const auto& [depth, wanted] : {std::pair<int16_t, int16_t>{16, 32}, {24, 24}, {32, 32}, {8, 32}}) {
        Driven d(176, 144, depth);
        ASSERT_EQ(d.Preflight(), kErrNone);
        EXPECT_EQ(d.caps.wantedPixelSize, wanted) << depth;
    }
}

// BeginBand: the destination depths it takes, and data without a picture start code, refused until
// the overlapped prediction's work planes exist and then taken and drawn as nothing.
TEST(H263Decompressor, BeginBandTakesItsDepthsAndRefusesDataWithoutAPicture) {
    std::vector<Bytes> pictures = Pictures("pan_qcif_obmc.h263");
    // The status compared is BeginBand's. It accepts depths 8 and 16 even though Preflight asks
    // for 32 in their place, while 15 is refused.
    for (const auto& [depth, status] : {std::pair<int16_t, VYStatus>{8, kErrNone}, {16, kErrNone}, {24, kErrNone},
                                        {32, kErrNone}, {1, kH263BadDestination}, {2, kH263BadDestination},
                                        {4, kH263BadDestination}, {15, kH263BadDestination}}) {
        Driven d(176, 144, depth);
        ASSERT_EQ(d.Preflight(), kErrNone);
        VYStatus drawn = kErrNone;
        EXPECT_EQ(d.Frame(pictures[0], 1, &drawn), status) << depth;
    }
    Driven d(176, 144);
    ASSERT_EQ(d.Preflight(), kErrNone);
    // A start code needs two zero bytes, so bytes of 0xFF can't hold one.
    Bytes junk(64, 0xFF);
    VYStatus drawn = kErrNone;
    EXPECT_EQ(d.Frame(junk, 1, &drawn), -1);
    // Flags of 0 turn display on, so the destination holds a real picture by the time it is
    // compared below.
    EXPECT_EQ(d.Frame(pictures[0], 2, &drawn, 0), kErrNone);
    EXPECT_EQ(drawn, kErrNone);
    EXPECT_EQ(d.Frame(junk, 3, &drawn), -1) << "an intra picture makes no work planes";
    EXPECT_EQ(d.Frame(pictures[1], 4, &drawn, 0), kErrNone);  // overlapped: the planes now exist
    EXPECT_EQ(drawn, kErrNone);
    // Copied after the last good picture, to show that the accepted junk leaves the destination
    // untouched.
    const Bytes before = d.pixels;
    EXPECT_EQ(d.Frame(junk, 5, &drawn, 0), kErrNone);
    EXPECT_EQ(drawn, kErrNone);
    EXPECT_EQ(d.pixels, before) << "nothing drawn";
}

}  // namespace
