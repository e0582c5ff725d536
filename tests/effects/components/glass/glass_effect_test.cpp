// The glass called directly with sprites from the test writer: its answers; a magnifier against ffmpeg's
// crop and neighbour scale, and the 2 x 2 quadrant average against ffmpeg's box convolution; the cache
// (one entry per key and bucket, entries removed with their owner); the sum limit, the mirror fold,
// disabled samples, 16-bit drawing and the 8-bit dither through the remap word; hostile data refused or
// clipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/glass/glass_effect.h"
#include "effects/components/glass/glass_sprite.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/glass_sprite_writer.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

struct Glass {
    ComponentInstance ci = nullptr;
    ImageDescriptionHandle desc = nullptr;
    CodecCapabilities caps{};
    int w, h, bits;
    std::vector<uint8_t> pixels;
    CTabHandle table = nullptr;
    Glass(int width, int height, int depth = 32) : w(width), h(height), bits(depth) {
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kGlassEffectType, &ci), kErrNone);
        EXPECT_EQ(ICMMakeImageDescriptionForEffect(kGlassEffectType, &desc), kErrNone);
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(w));
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(h));
        pixels.assign(static_cast<size_t>(w * h * bits / 8), 0);
        if (depth == 8) table = GetCTable(8);
    }
    ~Glass() {
        CloseComponent(ci);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        DisposeCTable(table);
    }
    CodecDecompressParams Params(const std::vector<uint8_t>& data, Rect at, int32_t condition) {
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data.data()));
        p.bufferSize = static_cast<int32_t>(data.size());
        p.frameNumber = 1;
        p.capabilities = &caps;
        p.conditionFlags = condition;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = static_cast<int16_t>(w * bits / 8);
        p.dstPixMap.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
        p.dstPixMap.pmTable = table;
        p.dstRect = at;
        return p;
    }
    VYStatus Band(const std::vector<uint8_t>& data, int16_t left = 0, int16_t top = 0, int32_t condition = 0xA0C) {
        CodecDecompressParams p = Params(data, Rect{top, left, static_cast<int16_t>(h), static_cast<int16_t>(w)}, condition);
        EXPECT_EQ(ImageCodecPreDecompress(ci, &p), kErrNone);
        return ImageCodecBandDecompress(ci, &p);
    }
    uint32_t At32(int x, int y) const { return LoadBE32(pixels.data() + 4 * (y * w + x)); }
};

void Fill32(Glass& g, uint32_t argb) {
    for (int i = 0; i < g.w * g.h; ++i)
        StoreBE32(g.pixels.data() + 4 * i, argb);
}

TEST(GlassEffect, AnswersItsOwnTableAndNothingElse) {
    Glass g(16, 12);
    EXPECT_EQ(static_cast<UInt32>(CallComponentVersion(g.ci)), kGlassEffectVersion);
    const struct {
        SInt16 selector;
        VYStatus can;
    } cases[] = {{-1, 1}, {-2, 1}, {-3, 1}, {-4, 1}, {-6, 0},  {0x0, 1},  {0x5, 1},
                 {0x6, 1}, {0x7, 1}, {0x8, 1}, {0x9, 0}, {0x1B, 0}, {0x24, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(CallComponentCanDo(g.ci, k.selector), k.can) << k.selector;
    EXPECT_EQ(CallComponentTarget(g.ci, g.ci), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecGetCodecInfo(g.ci, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(g.ci, &info), kErrNone);
    const uint8_t data[8] = {0, 0, 0, 1, 0, 0, 0x12, 0x34};
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(g.ci, g.desc, reinterpret_cast<Ptr>(const_cast<uint8_t*>(data)), 8,
                                               nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, 0x1234);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(g.ci, g.desc, nullptr, 8, nullptr, nullptr), kErrParam);
    for (auto [bits, wanted] : {std::pair{8, 8}, {16, 16}, {32, 32}, {24, 16}, {1, 16}}) {
        g.bits = bits;
        CodecDecompressParams p = g.Params({}, Rect{0, 0, 12, 16}, 0);
        EXPECT_EQ(ImageCodecPreDecompress(g.ci, &p), kErrNone);
        EXPECT_EQ(g.caps.wantedPixelSize, wanted) << bits;
        EXPECT_EQ(g.caps.flags, kVYGlassCapabilityFlags);
        EXPECT_EQ(g.caps.bandMin, 12);
    }
}

// A picture from ffmpeg's testsrc, as ARGB bytes.
std::vector<uint8_t> Picture(const ScopedTempDir& dir, const std::string& graph) {
    const std::string png = dir.Join("p.png");
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 " + ShellQuoted(png)).status, 0);
    const ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + (graph.empty() ? "" : " -vf " + ShellQuoted(graph)) +
                                 " -f rawvideo -pix_fmt argb -");
    EXPECT_EQ(r.status, 0);
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

TEST(GlassEffect, AMagnifierIsFfmpegsCropAndScale) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::vector<uint8_t> picture = Picture(dir, "");
    ASSERT_EQ(picture.size(), 64u * 48 * 4);
    // The region 16 x 12 at (4, 6) drawn twice its size at (32, 24): each point samples the pixel at half
    // its offset, weight 255, base colour 0.
    GlassSpriteWriter s(77);
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 32; ++i)
            s.Move(static_cast<int16_t>(i), static_cast<int16_t>(j)).Colour(0, 0, 0).Sample((4 + i / 2 - 32) * 256, (6 + j / 2 - 24) * 256, 255);
    Glass g(64, 48);
    g.pixels = picture;
    ASSERT_EQ(g.Band(s.Bytes(), 32, 24), kErrNone);
    const std::vector<uint8_t> want = Picture(dir, "crop=16:12:4:6,scale=32:24:flags=neighbor");
    ASSERT_EQ(want.size(), 32u * 24 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* got = g.pixels.data() + 4 * (y * 64 + x);
            const uint8_t* expect = x >= 32 && y >= 24 ? want.data() + 4 * ((y - 24) * 32 + x - 32) : picture.data() + 4 * (y * 64 + x);
            ASSERT_EQ(std::memcmp(got + 1, expect + 1, 3), 0) << x << "," << y;
        }
    // Quadrant 3 averages the 2 x 2 block right and below by halving pairs with the low bits masked off
    // (0x00FEFEFE), which loses up to 2.5 against the exact mean: exactly that, and within 3 of ffmpeg's
    // rounded box convolution of those four.
    GlassSpriteWriter q(78);
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 30; ++i)
            q.Move(static_cast<int16_t>(i), static_cast<int16_t>(j)).Colour(0, 0, 0).Sample((10 + i) * 256 + 128, (10 + j) * 256 + 128, 255);
    Glass b(64, 48);
    b.pixels = picture;
    ASSERT_EQ(b.Band(q.Bytes(), 0, 0), kErrNone);
    const std::string box = "'0 0 0 0 1 1 0 1 1'";
    const std::vector<uint8_t> avg = Picture(dir, "format=gbrp,convolution=0m=" + box + ":1m=" + box + ":2m=" + box +
                                                      ":0rdiv=0.25:1rdiv=0.25:2rdiv=0.25,format=rgba");
    ASSERT_EQ(avg.size(), picture.size());
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 30; ++i)
            for (int c = 1; c < 4; ++c) {
                const int got = b.pixels[4 * (j * 64 + i) + c], want2 = avg[4 * ((10 + j) * 64 + 10 + i) + c];
                ASSERT_LE(std::abs(got - want2), 3) << i << "," << j << " channel " << c;
                auto px = [&](int x, int y) { return picture[4 * (y * 64 + x) + c] & 0xFE; };
                const int top = ((px(10 + i, 10 + j) + px(11 + i, 10 + j)) >> 1) & 0xFE,
                          bottom = ((px(10 + i, 11 + j) + px(11 + i, 11 + j)) >> 1) & 0xFE;
                ASSERT_EQ(got, (top + bottom) >> 1) << i << "," << j << " channel " << c;
            }
}

TEST(GlassEffect, TheCasesOfTheDrawing) {
    // (200, 200, 200) plus one sample of weight 255 over white is limited at 255.
    {
        Glass g(8, 8);
        Fill32(g, 0xFFFFFFFF);
        ASSERT_EQ(g.Band(GlassSpriteWriter(1).Move(2, 2).Colour(200, 200, 200).Sample(0, 0, 255).Bytes(), 0, 0), kErrNone);
        // Drawn at the rectangle's place: the sprite's minimum (2, 2) lands at (0, 0).
        EXPECT_EQ(g.At32(0, 0), 0xFFFFFFFFu);
        Fill32(g, 0xFF102030);
        ASSERT_EQ(g.Band(GlassSpriteWriter(7).Move(2, 2).Colour(200, 200, 200).Sample(0, 0, 255).Bytes(), 3, 4), kErrNone);
        EXPECT_EQ(g.At32(3, 4), 0xFFD8E8F8u);
    }
    // The mirror fold: column -1 reads column 1, the width reads the last column (and rows alike).
    {
        Glass g(8, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                StoreBE32(g.pixels.data() + 4 * (y * 8 + x), 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8);
        const struct {
            int u, v, x, y;
        } folds[] = {{-1, 0, 1, 0}, {8, 0, 7, 0}, {9, 0, 6, 0}, {0, -1, 0, 1}, {0, 6, 0, 5}, {-17, 13, 1, 1}};
        GlassSpriteWriter s(2);
        for (int i = 0; i < 6; ++i)
            s.Move(static_cast<int16_t>(i), 5).Colour(0, 0, 0).Sample(folds[i].u * 256, folds[i].v * 256, 255);
        // The sprite's minimum is (0, 5), drawn at (0, 5): its texels are the map's own coordinates.
        const std::vector<uint8_t> before = g.pixels;
        ASSERT_EQ(g.Band(s.Bytes(), 0, 5), kErrNone);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(g.At32(i, 5), LoadBE32(before.data() + 4 * (folds[i].y * 8 + folds[i].x))) << i;
        for (auto [c, n, want] : {std::tuple{-1, 8, 1}, {8, 8, 7}, {9, 8, 6}, {15, 8, 0}, {16, 8, 0}, {-16, 8, 0}, {0, 1, 0}, {-3, 1, 0}})
            EXPECT_EQ(WrapCoord(c, n), want) << c << " of " << n;
    }
    // Op-3 samples never add; a point with only op-3 samples keeps its colour.
    {
        Glass g(8, 8);
        Fill32(g, 0xFFFFFFFF);
        ASSERT_EQ(g.Band(GlassSpriteWriter(3).Move(1, 1).Colour(10, 20, 30).Sample(0, 0, 255, false).Sample(256, 0, 255, false).Bytes(), 1, 1),
                  kErrNone);
        EXPECT_EQ(g.At32(1, 1), 0xFF0A141Eu);
    }
    // Samples read the picture as it was: a row shifted by one reads the old neighbours, not the new.
    {
        Glass g(8, 1);
        for (int x = 0; x < 8; ++x)
            StoreBE32(g.pixels.data() + 4 * x, 0xFF000000u | uint32_t(x + 1));
        GlassSpriteWriter s(4);
        s.Move(0, 0);
        for (int x = 0; x < 7; ++x)
            s.Colour(0, 0, 0).Sample((x + 1) * 256, 0, 255).Step();
        s.Colour(0, 0, 0).Sample(7 * 256, 0, 255);
        ASSERT_EQ(g.Band(s.Bytes()), kErrNone);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(g.At32(x, 0) & 0xFF, static_cast<uint32_t>(std::min(x + 2, 8))) << x;
    }
    // One live sample a point is drawn from a compact form: the same pixels as the full form (which one
    // disabled sample more on the last point forces), at every depth and quadrant.
    for (int bits : {32, 16, 8}) {
        SCOPED_TRACE(bits);
        GlassSpriteWriter plain(20), full(21);
        for (GlassSpriteWriter* s : {&plain, &full})
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 9; ++i) {
                    s->Move(static_cast<int16_t>(i + 2), static_cast<int16_t>(j + 1)).Colour(static_cast<uint8_t>(i * 25), 90, static_cast<uint8_t>(j * 40));
                    s->Sample((i * 3 - 4) * 256 + (i * 37) % 256, (j * 5 - 3) * 256 + (j * 71) % 256, static_cast<uint8_t>(i * j * 7 + 20));
                }
        full.Sample(0, 0, 255, false);
        Glass a(11, 9, bits), b(11, 9, bits);
        for (size_t i = 0; i < a.pixels.size(); ++i)
            a.pixels[i] = b.pixels[i] = static_cast<uint8_t>(i * 29 + 3);
        if (bits == 16)
            for (size_t i = 0; i < a.pixels.size(); i += 2) a.pixels[i] = b.pixels[i] &= 0x7F;
        ASSERT_EQ(a.Band(plain.Bytes(), 1, 2), kErrNone);
        ASSERT_EQ(b.Band(full.Bytes(), 1, 2), kErrNone);
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_NE(a.pixels, std::vector<uint8_t>(a.pixels.size(), 0));
    }
    // 16 bits: 5-bit channels read shifted by 3 and written back.
    {
        Glass g(4, 1, 16);
        StoreBE16(g.pixels.data(), 0x7C00 | 0x0120 | 0x05);
        ASSERT_EQ(g.Band(GlassSpriteWriter(5).Move(3, 0).Colour(8, 0, 0).Sample(0, 0, 255).Bytes(), 3, 0), kErrNone);
        EXPECT_EQ(LoadBE16(g.pixels.data() + 6), (0x7C00 | 0x0120 | 0x05) & 0x7FFF);
    }
}

TEST(GlassEffect, EightBitsDitherThroughTheRemapWord) {
    Glass g(8, 4, 8);
    // One colour written over every pixel of the map.
    GlassSpriteWriter s(6);
    for (int y = 0; y < 4; ++y) {
        s.Move(0, static_cast<int16_t>(y));
        for (int x = 0; x < 8; ++x)
            s.Colour(0x80, 0x40, 0xC0).Step();
    }
    ASSERT_EQ(g.Band(s.Bytes()), kErrNone);
    // The host's table for the same pixel map, and the word of the colour's index.
    CodecDecompressParams p = g.Params({}, Rect{0, 0, 4, 8}, 0);
    Handle remap = nullptr;
    GDHandle device = nullptr;
    ASSERT_EQ(UpdateRemapTableForDestination(nullptr, p.dstPixMap, &device, &remap, nullptr), kErrNone);
    DisposeGDevice(device);
    const uint32_t c = 0x8040C0;
    const uint32_t index = ((c >> 3) & 0x1E) | ((c >> 6) & 0x03E0) | ((c >> 9) & 0x7C00);
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<uint8_t*>(*remap) + kRemapTableHeaderSize + 2 * index, 4);
    DisposeRemapTable(remap);
    const int d[4] = {0, -1, 1, 2};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(g.pixels[y * 8 + x], static_cast<uint8_t>(word >> (8 * (((x + d[y]) % 4 + 4) % 4)))) << x << "," << y;
    // Without the remap conditions the table is not made: an 8-bit band draws nothing.
    Glass fresh(8, 4, 8);
    std::memset(fresh.pixels.data(), 0x33, fresh.pixels.size());
    ASSERT_EQ(fresh.Band(s.Bytes(), 0, 0, 0), kErrNone);
    EXPECT_TRUE(std::all_of(fresh.pixels.begin(), fresh.pixels.end(), [](uint8_t v) { return v == 0x33; }));
}

TEST(GlassEffect, TheCacheHoldsOneEntryPerKeyUntilItsOwnerCloses) {
    Glass a(8, 8), b(8, 8);
    const int32_t before = GlassCachedSprites(a.ci);
    const std::vector<uint8_t> red = GlassSpriteWriter(900).Move(0, 0).Colour(255, 0, 0).Bytes();
    const std::vector<uint8_t> green = GlassSpriteWriter(900).Move(0, 0).Colour(0, 255, 0).Bytes();
    const std::vector<uint8_t> otherKey = GlassSpriteWriter(901).Move(0, 0).Colour(0, 255, 0).Bytes();
    ASSERT_EQ(red.size(), green.size());  // the same bytes 4-7: one bucket
    ASSERT_EQ(a.Band(red), kErrNone);
    EXPECT_EQ(GlassCachedSprites(a.ci), before + 1);
    ASSERT_EQ(b.Band(green), kErrNone);
    EXPECT_EQ(b.At32(0, 0), 0xFFFF0000u) << "the second sprite of the key is drawn as the first";
    EXPECT_EQ(GlassCachedSprites(a.ci), before + 1);
    ASSERT_EQ(b.Band(otherKey), kErrNone);
    EXPECT_EQ(b.At32(0, 0), 0xFF00FF00u);
    EXPECT_EQ(GlassCachedSprites(a.ci), before + 2);
    // a closes: its sprite goes, b's stays; the key is parsed again, now green.
    CloseComponent(a.ci);
    a.ci = nullptr;
    EXPECT_EQ(GlassCachedSprites(b.ci), before + 1);
    ASSERT_EQ(b.Band(green), kErrNone);
    EXPECT_EQ(b.At32(0, 0), 0xFF00FF00u);
}

// Hostile data: refused before anything is drawn (and parsed again every band), or clipped to the map.
TEST(GlassEffect, HostileDataIsRefusedOrClipped) {
    auto base = [] { return GlassSpriteWriter(1000).Move(1, 1).Colour(1, 2, 3).Sample(0, 0, 128).Step().Colour(4, 5, 6); };
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } refused[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(19, 0)},
        {"total past the buffer", [&] { auto s = base(); s.declaredTotal = static_cast<uint32_t>(s.Bytes().size() + 1); return s.Bytes(); }()},
        {"total inside the header", [&] { auto s = base(); s.declaredTotal = 19; return s.Bytes(); }()},
        {"more points declared", [&] { auto s = base(); s.declaredPoints = 3; return s.Bytes(); }()},
        {"fewer points declared", [&] { auto s = base(); s.declaredPoints = 1; return s.Bytes(); }()},
        {"more samples declared", [&] { auto s = base(); s.declaredSamples = 2; return s.Bytes(); }()},
        {"fewer samples declared", [&] { auto s = base(); s.declaredSamples = 0; return s.Bytes(); }()},
        {"huge counts", [&] { auto s = base(); s.declaredPoints = 0x7FFFFFFF; s.declaredSamples = 0xFFFFFFFF; return s.Bytes(); }()},
        {"a point without op 2", GlassSpriteWriter(1001).Move(0, 0).Colour(1, 1, 1).Step().Sample(0, 0, 9).Bytes()},
        {"an op past the end", [&] { auto s = base(); s.ops.push_back(4); s.ops.push_back(0); s.ops.push_back(0); return s.Bytes(); }()},
        {"a colour cut short", [&] { auto s = base(); auto v = s.Bytes(); v.resize(v.size() - 1); StoreBE32(v.data() + 4, static_cast<uint32_t>(v.size())); return v; }()},
    };
    for (const auto& k : refused) {
        SCOPED_TRACE(k.name);
        GlassSprite sprite;
        EXPECT_EQ(ParseGlassSprite(k.data.data(), k.data.size(), &sprite), GlassParse::kInvalid);
        Glass g(8, 8);
        Fill32(g, 0x11223344);
        EXPECT_EQ(g.Band(k.data), kErrNone);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(LoadBE32(g.pixels.data() + 4 * i), 0x11223344u) << i;
    }
    // Every truncation of a good sprite, in a buffer of exactly its size, is refused or parsed, never read past.
    const std::vector<uint8_t> good = base().Bytes();
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        if (n >= 8) StoreBE32(cut.data() + 4, static_cast<uint32_t>(n));
        GlassSprite sprite;
        EXPECT_NE(ParseGlassSprite(cut.data(), cut.size(), &sprite), GlassParse::kParsed) << n;
    }
    // Pixels outside the destination are not written; an empty pixel map draws nothing.
    {
        Glass g(4, 4);
        Fill32(g, 0x11223344);
        GlassSpriteWriter s(1002);
        for (int y = -3; y < 7; ++y)
            for (int x = -3; x < 7; ++x)
                s.Move(static_cast<int16_t>(x), static_cast<int16_t>(y)).Colour(9, 9, 9).Sample(x * 256, y * 256, 200);
        ASSERT_EQ(g.Band(s.Bytes(), -2, -2), kErrNone);
        // Drawn at (-2, -2): sprite (0..9) covers map -2..7; the map's 16 pixels are all written.
        for (int i = 0; i < 16; ++i)
            EXPECT_NE(LoadBE32(g.pixels.data() + 4 * i), 0x11223344u) << i;
        const std::vector<uint8_t> bytes = s.Bytes();
        CodecDecompressParams p = g.Params(bytes, Rect{0, 0, 0, 0}, 0);
        p.dstPixMap.bounds = Rect{0, 0, 0, 0};
        Fill32(g, 0x11223344);
        EXPECT_EQ(ImageCodecBandDecompress(g.ci, &p), kErrNone);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(LoadBE32(g.pixels.data() + 4 * i), 0x11223344u) << i;
    }
}

}  // namespace
