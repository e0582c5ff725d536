// The channel effect through the image compression manager, byte for byte against ffmpeg's filters on the
// same frames, and its protocol edges called directly.
#include "effects/components/channel/channel_effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/channel/channel_kernels.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/effects/components/channel/channel_fixture.h"

namespace {

using namespace channel_test;

// Builds names such as alpha_160x120.png, so each tested size needs its own pair of files.
std::string Fixture(const std::string& name, Size2 s) {
    return TestDataPath("/effects/", name + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png");
}

// ffmpeg's ARGB bytes of a filter graph over the given inputs.
std::vector<uint8_t> Ffmpeg(const std::vector<std::string>& inputs, const std::string& graph) {
    std::string cmd = "ffmpeg -v error";
    // Input order matters: the first path becomes [0] in the graph and the second [1].
    for (const std::string& in : inputs) cmd += " -i " + ShellQuoted(in);
    // Graphs contain brackets and semicolons, which the shell would interpret if they were not
    // quoted. With no graph, ffmpeg only converts the pixel format.
    if (!graph.empty()) cmd += " -filter_complex " + ShellQuoted(graph);
    cmd += " -frames:v 1 -f rawvideo -pix_fmt argb -";
    const ToolRun r = RunCommand(cmd);
    EXPECT_EQ(r.status, 0) << cmd;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

class ChannelEffectTest : public ::testing::TestWithParam<Size2> {
  protected:
    void SetUp() override {
        VistrelInitialize();
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        s = GetParam();
        // The decoded inputs are kept as ARGB, four bytes a pixel with alpha first, the layout the
        // tests index by hand.
        a = Ffmpeg({Fixture("alpha", s)}, "");
        b = Ffmpeg({Fixture("mandelbrot", s)}, "");
        // These are assertions because the pixel loops index both buffers by one size; at 160 x
        // 120 each must hold 76800 bytes.
        ASSERT_EQ(a.size(), static_cast<size_t>(s.w * s.h * 4));
        ASSERT_EQ(b.size(), a.size());
    }
    // alphamerge takes the colour input first and the alpha input second, hence [b][a]. Text
    // passed in after is spliced into the same chain, so it must begin with a comma.
    std::string Merge(const std::string& after = "") {
        return "[0]format=rgba,alphaextract[a];[1]format=rgba[b];[b][a]alphamerge" + after + ",format=argb";
    }
    Size2 s{};
    std::vector<uint8_t> a, b;
};

TEST_P(ChannelEffectTest, DefaultsTakeAlphaFromTheFirstAndColourFromTheSecond) {
    const std::vector<uint8_t> expect = Ffmpeg({Fixture("alpha", s), Fixture("mandelbrot", s)}, Merge());
    // Both ways of feeding the sources must give the same bytes as the one ffmpeg reference.
    for (bool queued : {false, true}) {
        Description d;
        const std::vector<uint8_t> got = Render(d, s, &a, &b, queued);
        EXPECT_TRUE(got == expect) << (queued ? "queued" : "still") << " sources";
    }
}

TEST_P(ChannelEffectTest, SelectorsFromTheDescription) {
    // Blue from the second source inverted (bit 5).
    {
        Description d;
        // Selector 4 sets the blue output. 0x33 is 0x20 (invert) plus 0x10 (second source) plus 3
        // (blue), which negval mirrors as 255 minus the value.
        d.Selector(4, 0x33);
        EXPECT_TRUE(Render(d, s, &a, &b, false) ==
                    Ffmpeg({Fixture("alpha", s), Fixture("mandelbrot", s)}, Merge(",lutrgb=b=negval")));
    }
    // An index above 3 reads alpha; three 'data' children make the alpha selector 3 (the first's blue).
    {
        Description d;
        // 0x07 has bit 4 clear, so it stays on the first source, and its index 7 falls back to
        // alpha. Output blue is therefore compared with a[i + 3 - 3], the first source's alpha
        // byte.
        d.Selector(4, 0x07);
        d.DataChildren(1, 3);
        const std::vector<uint8_t> got = Render(d, s, &a, &b, false);
        ASSERT_EQ(got.size(), a.size());
        // Mismatched pixels are counted so that a broken picture gives one failure instead of
        // thousands.
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            bad += got[i] != a[i + 3] || got[i + 1] != b[i + 1] || got[i + 2] != b[i + 2] || got[i + 3] != a[i];
        EXPECT_EQ(bad, 0u);
    }
    // A selector naming a second source the description lacks reads zero bytes.
    {
        // With one source, the default colour selectors have nothing to read and give 0, while
        // alpha still comes from the first source.
        Description d(1);
        const std::vector<uint8_t> got = Render(d, s, &a, nullptr, false);
        ASSERT_EQ(got.size(), a.size());
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            bad += got[i] != a[i] || got[i + 1] != 0 || got[i + 2] != 0 || got[i + 3] != 0;
        EXPECT_EQ(bad, 0u);
    }
}

// 161 is 20 * 8 + 1, so the second size leaves one pixel over after the vector loop's groups of
// eight. The generator joins the sizes with "x" because test names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, ChannelEffectTest, ::testing::Values(Size2{160, 120}, Size2{161, 121}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

// The protocol's edges, called directly on an instance.
class ChannelProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kChannelEffectType, &effect), kErrNone);
        p.dstRect = Rect{0, 0, 2, 2};
        // The effect writes its capabilities through this pointer, so caps is a fixture member
        // that lives as long as p.
        p.capabilities = &caps;
    }
    void TearDown() override { CloseComponent(effect); }
    ComponentInstance effect = nullptr;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
};

TEST_F(ChannelProtocolTest, SetupAndTheSmallAnswers) {
    // Setup has to come first, as it fills in the pixel type list and the capability fields
    // checked below.
    ASSERT_EQ(ImageCodecEffectSetup(effect, &p), kErrNone);
    ASSERT_NE(p.wantedDestinationPixelTypes, nullptr);
    // The handle leads to a list ended by zero: 32 is the only depth asked for.
    EXPECT_EQ((*p.wantedDestinationPixelTypes)[0], 32u);
    EXPECT_EQ((*p.wantedDestinationPixelTypes)[1], 0u);
    EXPECT_EQ(caps.flags & 1, 1);
    EXPECT_EQ(caps.wantedPixelSize, 0);
    Fixed fps = 0;
    EXPECT_EQ(ImageCodecEffectGetSpeed(effect, nullptr, &fps), kErrNone);
    // The speed is 16.16 fixed point, so 15 is stored as 983040.
    EXPECT_EQ(fps, 15 << 16);
    // A null result pointer is accepted here, unlike in the codec info call below, which answers
    // kErrParam.
    EXPECT_EQ(ImageCodecEffectGetSpeed(effect, nullptr, nullptr), kErrNone);
    EXPECT_EQ(GetComponentVersion(effect), static_cast<long>(kChannelEffectVersion));
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(effect, &info), kErrNone);
    // The name is a Pascal string: byte 0 holds the length, 7, and the characters follow.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), "Channel");
    EXPECT_EQ(ImageCodecGetCodecInfo(effect, nullptr), kErrParam);
    // The parameter description comes from the effect's public resource, through the base.
    VYAtomContainer list = nullptr;
    ASSERT_EQ(ImageCodecGetParameterList(effect, &list), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(list, 0, FourCC("type")), 4);
    VYDisposeAtomContainer(list);
    EXPECT_EQ(CallComponentCanDo(effect, kImageCodecEffectBeginSelect), 1);
    EXPECT_EQ(CallComponentCanDo(effect, kImageCodecGetParameterListSelect), 1) << "the base's answer";
}

// A 16-bit destination is bound but not drawn; any size but 16 and 32 fails the Begin that reports it,
// and later Begins succeed and draw nothing.
TEST_F(ChannelProtocolTest, DestinationsOtherThanThirtyTwoBitsDrawNothing) {
    // Two rows of 8 bytes fill the array exactly, so a write anywhere in the bound rows would
    // disturb the 0x5A pattern.
    uint8_t pixels[16];
    std::memset(pixels, 0x5A, sizeof pixels);
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels);
    p.dstPixMap.rowBytes = 8;
    p.dstPixMap.bounds = Rect{0, 0, 2, 2};
    ASSERT_EQ(ImageCodecEffectSetup(effect, &p), kErrNone);
    struct Case {
        int16_t pixelSize;
        VYStatus begin;
    } cases[] = {{16, kErrNone}, {8, kErrEffectBadPixelSize}, {24, kErrEffectBadPixelSize}};
    int32_t frameNumber = 0;
    // All cases share one instance and one p, so each new depth also has to replace what the
    // previous case left bound.
    for (const Case& c : cases) {
        p.dstPixMap.pixelSize = c.pixelSize;
        EffectFrameRecord frame{};
        // Numbers run from 1 to 6 over the three cases, so no two Begins present the same frame
        // number.
        frame.frameNumber = ++frameNumber;
        p.conditionFlags = kCodecConditionNewDestination;
        EXPECT_EQ(ImageCodecEffectBegin(effect, &p, &frame), c.begin) << c.pixelSize;
        // With the flag cleared the same depth is no longer reported as an error, yet the render
        // that follows must still leave the pixels alone.
        p.conditionFlags = 0;
        frame.frameNumber = ++frameNumber;
        EXPECT_EQ(ImageCodecEffectBegin(effect, &p, &frame), kErrNone) << c.pixelSize;
        EXPECT_EQ(ImageCodecEffectRenderFrame(effect, &frame), kErrNone);
        for (uint8_t px : pixels) EXPECT_EQ(px, 0x5A) << c.pixelSize;
    }
}

TEST_F(ChannelProtocolTest, ASourceShorterThanTheRectangleIsNotRead) {
    // The fill differs from the zeros in the source, so even a partly drawn row would show.
    uint32_t out[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(out);
    p.dstPixMap.rowBytes = 8;
    p.dstPixMap.bounds = Rect{0, 0, 2, 2};
    p.dstPixMap.pixelSize = 32;
    ASSERT_EQ(ImageCodecEffectSetup(effect, &p), kErrNone);
    uint8_t shortData[12]{};
    CDSequenceDataSource src{};
    src.sourceType = FourCC("srcA");
    src.dataPtr = shortData;
    src.dataSize = sizeof shortData;  // 12 bytes for a 2 x 2 rectangle of 4-byte pixels
    EffectSourceRecord record{};
    record.source = &src;
    record.lastTranslatedFrameTime = -1;
    EffectFrameRecord frame{};
    // The frame points to the source record, which points to the data source; all three are locals
    // and must outlive the Begin and the render.
    frame.source = &record;
    p.conditionFlags = kCodecConditionNewDestination;
    p.majorSourceChangeSeed = 3;
    // The record's source has no description: the base is asked for the format (and keeps it).
    ASSERT_EQ(ImageCodecEffectBegin(effect, &p, &frame), kErrNone);
    ASSERT_NE(record.srcDesc, nullptr);
    // A short source is not an error: the render answers kErrNone and skips the drawing.
    EXPECT_EQ(ImageCodecEffectRenderFrame(effect, &frame), kErrNone);
    for (uint32_t px : out) EXPECT_EQ(px, 0xAAAAAAAAu);
    // Begin left this handle in the record, and the test is the one that disposes of it.
    DisposeHandle(record.srcDesc);
}

}  // namespace

namespace {

// The vector loop against the plain one, byte for byte: every selector form, widths around the vector's
// eight pixels, padded rows, a source the description lacks.
TEST(ChannelKernels, VectorLoopMatchesThePlainOne) {
    // Each set lists the alpha, red, green and blue selectors. Together they mix both sources,
    // inversion (0x20) and indexes above 3, as in 0x3C, which is inverted, from the second source,
    // with index 12.
    const int32_t selectorSets[][4] = {
        {0x00, 0x11, 0x12, 0x13}, {0x33, 0x22, 0x11, 0x00}, {0x07, 0x2F, 0x1A, 0x3C},
        {0x20, 0x31, 0x02, 0x13}, {0x10, 0x10, 0x10, 0x10}, {0x3F, 0x25, 0x16, 0x04},
    };
    // 161 x 1700 is past the size written around the caches, with rows that start off a 32-byte boundary.
    const struct {
        // Widths 1 and 7 never fill a vector, 8 fills exactly one, and 9, 33 and 161 each leave a
        // single pixel over.
        int width, height;
    } sizes[] = {{1, 5}, {7, 5}, {8, 5}, {9, 5}, {33, 5}, {161, 5}, {161, 1700}};
    for (const auto& selectors : selectorSets) {
        for (const auto& size : sizes) {
            const int width = size.width;
            // -1 keeps both sources; 0 or 1 makes that source null.
            for (int absent = -1; absent < 2; ++absent) {
                const int height = size.height;
                // Source rows carry 12 bytes of padding and destination rows 8, so using one
                // stride in place of the other would shift the picture.
                const int32_t rowBytes = width * 4 + 12;
                std::vector<uint8_t> a(static_cast<size_t>(rowBytes) * height), b(a.size());
                // Both multipliers are odd, so each pattern passes through all 256 byte values
                // before repeating, and neighbouring channels differ enough to expose a swap.
                for (size_t i = 0; i < a.size(); ++i) {
                    a[i] = static_cast<uint8_t>(i * 37 + 11);
                    b[i] = static_cast<uint8_t>(i * 101 + 7);
                }
                // vec is copied before anything is drawn, so both start as 0xCD. The final
                // comparison includes the row padding and so catches a vector store that runs past
                // the width.
                std::vector<uint8_t> plain(static_cast<size_t>(width * 4 + 8) * height, 0xCD), vec(plain);
                ChannelDrawJob job{};
                job.source[0] = absent == 0 ? nullptr : a.data();
                job.source[1] = absent == 1 ? nullptr : b.data();
                job.sourceRowBytes[0] = job.sourceRowBytes[1] = rowBytes;
                job.destinationRowBytes = width * 4 + 8;
                job.width = width;
                job.height = height;
                for (int c = 0; c < 4; ++c) job.selectors[c] = selectors[c];
                job.destination = plain.data();
                ChannelDrawPlain(job);
                // Only the destination changes between the two calls; everything else in the job
                // is shared.
                job.destination = vec.data();
                // A false return ends the test here, since there would be no vector result to
                // compare.
                ASSERT_TRUE(ChannelDrawAVX2(job)) << "this machine has AVX2";
                EXPECT_TRUE(plain == vec) << "selectors " << selectors[0] << " width " << width << " absent " << absent;
            }
        }
    }
}

}  // namespace
