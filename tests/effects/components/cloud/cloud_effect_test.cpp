// The cloud component called directly: its answers, the block size, the default parameters against the
// noise maker run beside it, parameters re-read on a new frame number only, straight alpha, a noise
// maker that cannot be made, and the host's offscreen-port question.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/cloud/cloud_effect.h"
#include "effects/components/cloud/noise.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Drives the cloud component through its own entry points, with no decompression sequence between.
// The environment initialises the library before the tests run, so that the component can be
// opened. Each Cloud holds one open instance and a pixel buffer, and its Band makes the
// pre-decompress and band calls in that order; tests then look at statuses, capabilities or
// pixels. Expected pictures come from a noise maker started from the same random seed, so the seed
// is state that both runs share and must be set just before each.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// The initialiser at namespace scope registers the environment before main runs. GoogleTest takes
// ownership and deletes the object, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new Registered);

struct Cloud {
    ComponentInstance ci = nullptr;
    ImageDescriptionHandle desc = nullptr;
    // Params stores this member's address, so what the component writes here can be read after the
    // call, and it carries over from one call to the next.
    CodecCapabilities caps{};
    int w, h, bits;
    std::vector<uint8_t> pixels;
    // The depth may be changed later through bits, since Params reads it afresh, but the buffer
    // keeps the size it was given here.
    Cloud(int width, int height, int depth = 32) : w(width), h(height), bits(depth) {
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kCloudEffectType, &ci), kErrNone);
        EXPECT_EQ(ICMMakeImageDescriptionForEffect(kCloudEffectType, &desc), kErrNone);
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(w));
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(h));
        // 0x5A is a filler that tells untouched bytes from drawn ones; Beside starts from the same
        // value so whole buffers can be compared.
        pixels.assign(static_cast<size_t>(w * h * bits / 8), 0x5A);
    }
    ~Cloud() {
        CloseComponent(ci);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    // The result borrows the description, capabilities, pixels and data, so it must not outlive
    // them. Rows have no padding: 64 pixels at 16 bits give a rowBytes of 128.
    CodecDecompressParams Params(const void* data, int32_t size, int32_t frame) {
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(const_cast<void*>(data));
        p.bufferSize = size;
        p.frameNumber = frame;
        p.capabilities = &caps;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = w * bits / 8;
        p.dstPixMap.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
        p.dstRect = p.dstPixMap.bounds;
        return p;
    }
    // Both calls share one parameter block. The pre-decompress call must succeed, so a status
    // other than kErrNone handed back to the test comes from the band call.
    VYStatus Band(const void* data, int32_t size, int32_t frame, int16_t mode = 0) {
        CodecDecompressParams p = Params(data, size, frame);
        p.transferMode = mode;
        EXPECT_EQ(ImageCodecPreDecompress(ci, &p), kErrNone);
        return ImageCodecBandDecompress(ci, &p);
    }
};

// Returns a flat copy of the container's bytes, which the caller can keep after the container is
// gone. With a null sky the sky atom is left out. The small buffer serves both atoms, so the type
// is inserted before the sky colours overwrite it.
std::vector<uint8_t> Description(const uint16_t* sky) {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    uint8_t b[6];
    StoreBE32(b, kCloudEffectType);
    VYInsertChild(c, 0, FourCC("what"), 1, 0, 4, b, nullptr);
    if (sky) {
        for (int i = 0; i < 3; ++i)
            StoreBE16(b + 2 * i, sky[i]);
        VYInsertChild(c, 0, kVYCloudSkyAtom, 1, 0, 6, b, nullptr);
    }
    // The lock keeps the block in place while its raw pointer is used and the vector allocates.
    HLock(c);
    std::vector<uint8_t> v(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return v;
}

TEST(CloudEffect, AnswersItsOwnTableAndNothingElse) {
    Cloud c(64, 48);
    EXPECT_EQ(static_cast<UInt32>(CallComponentVersion(c.ci)), kCloudEffectVersion);
    const struct {
        SInt16 selector;
        VYStatus can;
    } cases[] = {{-1, 1},   {-2, 1},   {-3, 1},   {-4, 1},   {-6, 0},   {0x0, 1},
                 {0x5, 1},  {0x6, 1},  {0x7, 1},  {0x8, 1},  {0x13, 0}, {0x17, 1},
                 {0x1B, 1}, {0x1C, 1}, {0x20, 1}, {0x23, 0}, {0x24, 1}};
    for (const auto& k : cases)
        EXPECT_EQ(CallComponentCanDo(c.ci, k.selector), k.can) << k.selector;
    EXPECT_EQ(CallComponentTarget(c.ci, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecFlush(c.ci), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecGetCodecInfo(c.ci, nullptr), kErrParam);
    // The expected 0x1234 is what the last four bytes make when read high byte first; the 8 passed
    // as the data size is not the answer.
    const uint8_t data[8] = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(
                  c.ci, c.desc, reinterpret_cast<Ptr>(const_cast<uint8_t*>(data)), 8, nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, 0x1234);
    // Capabilities: pixel size 16 or 32 (else 32); a scale of 3 or negative matrix flags; straight alpha.
    MatrixRecord three{};
    // 3.0 in 16.16 fixed point on both diagonal scale entries.
    three.matrix[0][0] = three.matrix[1][1] = 0x00030000;
    // The flags add up: the scale of 3 gives 1 and straight alpha 0x10, so both together expect
    // 0x11. Mode 0x100 with matrixType 4 expects no flag, and 32 bits even from a 16-bit
    // destination.
    const struct {
        int bits;
        SInt8 matrixFlags;
        bool scaleThree;
        int16_t mode;
        SInt8 matrixType;
        int wanted;
        int32_t flags;
    } pre[] = {{16, 0, false, 0, 0, 16, 0},        {24, 0, false, 0, 0, 32, 0},
               {32, -1, false, 0, 0, 32, 1},       {32, 0, true, 0, 0, 32, 1},
               {16, 0, false, 0x140, 2, 16, 0x10}, {16, 0, false, 0x100, 4, 32, 0},
               {32, 0, true, 0x100, 3, 32, 0x11}};
    for (const auto& k : pre) {
        c.bits = k.bits;
        // The capabilities are not cleared between cases, so a 0 expected after a case that set
        // flags also checks that they are written anew.
        CodecDecompressParams p = c.Params(nullptr, 0, 1);
        p.matrixFlags = k.matrixFlags;
        p.matrix = k.scaleThree ? &three : nullptr;
        p.transferMode = k.mode;
        p.matrixType = k.matrixType;
        EXPECT_EQ(ImageCodecPreDecompress(c.ci, &p), kErrNone);
        EXPECT_EQ(c.caps.wantedPixelSize, k.wanted) << k.bits << " " << k.mode;
        EXPECT_EQ(c.caps.flags, k.flags) << k.bits << " " << k.mode;
        // The full image height, so a band is never less than the whole picture.
        EXPECT_EQ(c.caps.bandMin, 48);
    }
}

TEST(CloudEffect, BlockSizeByDivisibility) {
    // Both sides must divide: 321 x 240 is 3 * 107 by 3 * 80, while 320 is not a multiple of 3 and
    // falls to 2, and 101 x 50 has no common factor and stays at 1.
    const struct {
        int w, h, k;
    } cases[] = {{321, 240, 3}, {320, 240, 2}, {100, 50, 2}, {101, 50, 1}, {9, 3, 3}, {7, 7, 1}};
    for (const auto& k : cases)
        EXPECT_EQ(CloudBlockSize(k.w, k.h), k.k) << k.w << "x" << k.h;
}

// The noise maker run beside the component with the same seed: data that are not an effect description
// give white clouds on the default sky at rotation 0.25, cells of k x k.
std::vector<uint8_t> Beside(int w, int h, int bits, float r, NoiseColour sky, int32_t seed) {
    const int k = CloudBlockSize(w, h);
    // The seed comes right before the maker, whose coefficients are drawn from the random
    // sequence; a draw in between would change the picture.
    LMSetRandSeed(seed);
    // The grid counts cells, not pixels: 63 x 48 with k = 3 gives 21 x 16.
    NoiseMaker* n = InitializeNoiseMaker(w / k, h / k);
    std::vector<uint8_t> out(static_cast<size_t>(w * h * bits / 8), 0x5A);
    ComputeImage(n, r, w * bits / 8, out.data(), bits, k, false, NoiseColour{0xFFFF, 0xFFFF, 0xFFFF}, sky);
    DisposeNoiseMaker(n);
    return out;
}

TEST(CloudEffect, OtherDataDrawTheDefaults) {
    // The three sizes reach block sizes 3, 2 and 1 in turn.
    for (auto [w, h, bits] : {std::tuple<int, int, int>{63, 48, 32}, {64, 48, 16}, {65, 47, 32}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << bits);
        Cloud c(w, h, bits);
        LMSetRandSeed(99);
        const uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        EXPECT_EQ(c.Band(junk, 12, 1), kErrNone);
        EXPECT_EQ(c.pixels, Beside(w, h, bits, 0.25f, NoiseColour{0x4600, 0x8200, 0xC800}, 99));
    }
}

// The top-left cell is sky; its colour shows which sky the parameters hold.
TEST(CloudEffect, ANewFrameNumberRereadsTheParameters) {
    // Pixels are alpha, red, green, blue, so byte 1 is red and byte 3 blue; 0xFF00 shows as its
    // high byte, 0xFF.
    const uint16_t red[3] = {0xFF00, 0, 0}, blue[3] = {0, 0, 0xFF00};
    const std::vector<uint8_t> a = Description(red), b = Description(blue);
    Cloud c(60, 48);
    c.Band(a.data(), static_cast<int32_t>(a.size()), 1);
    EXPECT_EQ(c.pixels[1], 0xFF);
    EXPECT_EQ(c.pixels[3], 0x00);
    c.Band(b.data(), static_cast<int32_t>(b.size()), 1);
    EXPECT_EQ(c.pixels[1], 0xFF) << "the same frame number keeps the parameters";
    c.Band(b.data(), static_cast<int32_t>(b.size()), 2);
    EXPECT_EQ(c.pixels[1], 0x00);
    EXPECT_EQ(c.pixels[3], 0xFF);
}

TEST(CloudEffect, StraightAlphaKeepsTheSkyCells) {
    Cloud c(60, 48);
    const std::vector<uint8_t> before = c.pixels;
    EXPECT_EQ(c.Band(nullptr, 0, 1, 0x100), kErrNone);
    // Just the first pixel is compared, as the corner cell is sky; the rest may hold cloud.
    EXPECT_EQ(std::memcmp(c.pixels.data(), before.data(), 4), 0);
    EXPECT_NE(c.pixels, before);  // the cloud cells are drawn over it
}

TEST(CloudEffect, ANoiseMakerThatCannotBeMadeIsMemFull) {
    // A height of 1 forces block size 1, so the grid would be 30001 cells wide, and the noise
    // maker already refuses 8193. The width still fits the 16-bit rectangle.
    Cloud c(30001, 1);
    EXPECT_EQ(c.Band(nullptr, 0, 1), kErrMemFull);
}

TEST(CloudEffect, OffscreenPortsAreTheWorlds) {
    const Rect r{0, 0, 4, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
    EXPECT_TRUE(IsPortOffscreen(world));
    CGrafPtr port = CreateNewPort();
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(IsPortOffscreen(port));
    EXPECT_FALSE(IsPortOffscreen(nullptr));
    DisposePort(port);
    DisposeGWorld(world);
}

}  // namespace
