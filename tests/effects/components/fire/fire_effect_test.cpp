// The fire called directly and its simulation run beside it: its answers, the palettes, the fresh buffer,
// ignition, reset and a zero random state, the drawing (opaque, offscreen, straight alpha at 16 and 32
// bits) against the simulation, parameters held to their ranges, the buffer rebuilt on a change, and
// destinations too narrow to ignite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/fire/fire_effect.h"
#include "effects/framework/rotate_random.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Checks the component's pixels byte by byte against values rebuilt from heat, where 0 is hottest
// and 255 coldest. A Seed fills the debug key before the first band, since the random state is
// taken from it when the heat buffer is made; Beside starts from the same number and needs one
// Step for one Band to stay level. OwnPalettes turns the heat into colours, and Opaque32 or the
// formulas in the tests turn those into bytes. A missed Step or a late Seed shifts the random
// sequences apart, and later frames stop matching.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// The pointer is unused; its initializer matters, as it registers the environment before main runs
// the tests. googletest takes ownership and deletes the object.
[[maybe_unused]] ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// Holds the debug key for one scope and removes it at the end, so a later test does not inherit
// the seed. It has to be alive at the first band of a Fire, not merely when the Fire is
// constructed.
struct Seed {
    explicit Seed(uint32_t s) { VYSetDebugKey(kFireRandomSeedSection, kFireRandomSeedKey, std::to_string(s).c_str()); }
    ~Seed() { VYRemoveDebugKey(kFireRandomSeedSection, kFireRandomSeedKey); }
};

// One open component instance with its image description and a tightly packed destination.
// Instance and description live as long as the object, so several bands share one heat buffer.
struct Fire {
    ComponentInstance ci = nullptr;
    ImageDescriptionHandle desc = nullptr;
    CodecCapabilities caps{};
    int w, h, bits;
    std::vector<uint8_t> pixels;
    Fire(int width, int height, int depth = 32) : w(width), h(height), bits(depth) {
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kFireEffectType, &ci), kErrNone);
        EXPECT_EQ(ICMMakeImageDescriptionForEffect(kFireEffectType, &desc), kErrNone);
        Resize(width, height, depth);
    }
    // Changes the destination under the same open instance, which is how the rebuild test makes
    // the component notice a new size or format.
    void Resize(int width, int height, int depth) {
        w = width, h = height, bits = depth;
        // The description's fields are big-endian, so they are written bytewise at their offsets
        // instead of through a struct.
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(w));
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(h));
        // 0x5A marks bytes that no band has written; DestinationsThatDrawNothing relies on this
        // value. A 40 x 30 destination takes 4800 bytes at 32 bits and 2400 at 16.
        pixels.assign(static_cast<size_t>(w * h * bits / 8), 0x5A);
    }
    ~Fire() {
        CloseComponent(ci);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    // Fills the parameters for a band over the whole destination. They point into this object
    // (pixels, caps, desc) and at the caller's data, so they go stale once Resize reallocates the
    // pixels.
    CodecDecompressParams Params(const void* data, int32_t size, int32_t frame) {
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(const_cast<void*>(data));
        p.bufferSize = size;
        p.frameNumber = frame;
        p.capabilities = &caps;
        p.accuracy = 1023;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        // No padding between rows: 40 pixels at 32 bits give 160 bytes, at 16 bits 80.
        p.dstPixMap.rowBytes = static_cast<int16_t>(w * bits / 8);
        // Rect is ordered top, left, bottom, right, so the height comes before the width.
        p.dstPixMap.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
        p.dstRect = p.dstPixMap.bounds;
        return p;
    }
    // Runs one frame: pre-decompress, then the band with the same parameter block. Each call
    // advances the simulation by one step, even when the frame number repeats. The band's status
    // is returned for the caller to check, while a failure of the first call is reported here.
    VYStatus Band(const std::vector<uint8_t>& data, int32_t frame, int16_t mode = 0, int32_t condition = 0) {
        // An empty vector is passed as a null pointer with size 0, the case of an effect without a
        // description.
        CodecDecompressParams p = Params(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()), frame);
        p.transferMode = mode;
        p.conditionFlags = condition;
        EXPECT_EQ(ImageCodecPreDecompress(ci, &p), kErrNone);
        const VYStatus err = ImageCodecBandDecompress(ci, &p);
        EXPECT_EQ(p.needUpdateOnTimeChange, 1);
        return err;
    }
};

// An effect description with the given parameters: a value of 'data' children when `children`, else
// 4 bytes.
struct Value {
    OSType type;
    int32_t value;
    // When set, value is a number of children to create and not a number to store.
    bool children = false;
};
// Builds an atom container holding the effect type under 'what' and one atom with id 1 per
// parameter, then flattens it to the bytes a band receives. An empty list leaves just the 'what'
// atom, so the parameters all fall back to their defaults.
std::vector<uint8_t> Description(std::initializer_list<Value> values) {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    uint8_t b[4];
    StoreBE32(b, kFireEffectType);
    VYInsertChild(c, 0, FourCC("what"), 1, 0, 4, b, nullptr);
    for (const Value& v : values) {
        VYAtom atom = 0;
        if (v.children) {
            // The parent goes in without data and its offset comes back in atom, so that the
            // children can be hung below it. A value of 3 makes children 1, 2 and 3, themselves
            // empty: the number of them is the parameter.
            VYInsertChild(c, 0, v.type, 1, 0, 0, nullptr, &atom);
            for (int i = 0; i < v.value; ++i)
                VYInsertChild(c, atom, FourCC("data"), i + 1, 0, 0, nullptr, nullptr);
        } else {
            StoreBE32(b, static_cast<uint32_t>(v.value));
            VYInsertChild(c, 0, v.type, 1, 0, 4, b, nullptr);
        }
    }
    // Locked so the block stays put while its bytes are copied; the copy is taken before the
    // container is disposed of and does not depend on it.
    HLock(c);
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return out;
}

// The component's palettes, from its own resource.
struct Palettes {
    // Five bits a channel with the top bit clear, indexed by heat.
    uint16_t p16[256];
    // Alpha, red, green, blue from the top byte down, indexed by heat.
    uint32_t p32[256];
};
// Reads the resource through the open instance, so the expected colours follow the flame that
// ships with the component and need no copy in the tests. FireBuildPalettes, shared with the
// expectation here, has a test of its own.
Palettes OwnPalettes(ComponentInstance ci) {
    Palettes out{};
    Handle h = nullptr;
    EXPECT_EQ(GetComponentResource(ci, kVYFirePaletteResourceType, kFireResourceID, &h), kErrNone);
    // 256 entries of three 16-bit channels, 1536 bytes.
    EXPECT_EQ(GetHandleSize(h), 256 * 6);
    FireBuildPalettes(reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(GetHandleSize(h)), out.p16, out.p32);
    DisposeHandle(h);
    return out;
}

// The simulation run beside the component.
struct Beside {
    int w, h;
    // The random state. Both simulation calls take it and return its successor, so dropping one
    // result would repeat draws.
    uint32_t r;
    std::vector<uint8_t> heat;
    // The starting buffer must equal the one the component makes: coldest everywhere except the
    // bottom row. The initializers rely on w and h being declared before heat.
    Beside(int width, int height, uint32_t seed) : w(width), h(height), r(seed), heat(static_cast<size_t>(w * h), 255) {
        // For 40 x 30 this fills the 40 cells from index 1160 with 127.
        std::memset(heat.data() + static_cast<size_t>(h - 1) * w, 127, static_cast<size_t>(w));
    }
    // One frame: the heat as drawn (after the rise), then the feed.
    std::vector<uint8_t> Step(const FireParameters& p) {
        // The copy has to sit between the two calls. Fuel added by the feed is not part of this
        // frame's picture and shows after the next rise.
        r = FireRise(heat.data(), w, h, r, p);
        std::vector<uint8_t> drawn = heat;
        r = FireFeed(heat.data(), w, h, r, p);
        return drawn;
    }
};

// Turns heat into big-endian ARGB bytes. Onscreen the alpha is forced to 255, offscreen the
// palette's alpha stays: heat 255 with palette colour 0 becomes FF 00 00 00 in the first case and
// 00 00 00 00 in the second. The OR belongs to the onscreen branch alone.
std::vector<uint8_t> Opaque32(const std::vector<uint8_t>& heat, const Palettes& pal, bool offscreen) {
    std::vector<uint8_t> out(heat.size() * 4);
    for (size_t i = 0; i < heat.size(); ++i)
        StoreBE32(out.data() + 4 * i, offscreen ? pal.p32[heat[i]] : pal.p32[heat[i]] | 0xFF000000u);
    return out;
}

TEST(FireEffect, AnswersItsOwnTableAndNothingElse) {
    Fire f(64, 48);
    EXPECT_EQ(static_cast<UInt32>(CallComponentVersion(f.ci)), kFireEffectVersion);
    const struct {
        SInt16 selector;
        VYStatus can;
    } cases[] = {{-1, 1},  {-2, 1},   {-3, 1},   {-4, 1},   {-5, 0},   {-6, 1},   {0x0, 1},  {0x5, 1},
                 {0x6, 1}, {0x7, 1},  {0x8, 1},  {0x13, 0}, {0x17, 0}, {0x1B, 1}, {0x1C, 1}, {0x1D, 1},
                 {0x1E, 1}, {0x1F, 1}, {0x20, 1}, {0x23, 0}, {0x24, 1}};
    for (const auto& k : cases)
        EXPECT_EQ(CallComponentCanDo(f.ci, k.selector), k.can) << k.selector;
    EXPECT_EQ(CallComponentTarget(f.ci, f.ci), kErrNone);
    EXPECT_EQ(ImageCodecFlush(f.ci), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecGetCodecInfo(f.ci, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(f.ci, &info), kErrNone);
    int32_t size = 0;
    // The answer is the size passed in, so a null data pointer is enough.
    EXPECT_EQ(ImageCodecGetCompressedImageSize(f.ci, f.desc, nullptr, 1234, nullptr, &size), kErrNone);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(f.ci, f.desc, nullptr, 1234, nullptr, nullptr), kErrParam);
    // A Pascal string, length byte first. It starts non-empty so that the 0 checked below proves
    // the call cleared it.
    uint8_t error[4] = {3, 'b', 'a', 'd'};
    EXPECT_EQ(ImageCodecValidateParameters(f.ci, nullptr, 0, error), kErrNone);
    EXPECT_EQ(error[0], 0);
    Handle list = nullptr;
    EXPECT_EQ(ImageCodecGetParameterListHandle(f.ci, &list), kErrNone);
    EXPECT_GT(GetHandleSize(list), 0);
    // The list handle belongs to the caller.
    DisposeHandle(list);
    // Capabilities: 16 or 32 (else 32), one band; straight alpha asks for 0x10 below accuracy 4, else 32.
    const struct {
        int bits;
        int16_t mode;
        CodecQ accuracy;
        int wanted;
        int32_t flags;
    } pre[] = {{16, 0, 1023, 16, 0},     {24, 0, 1023, 32, 0},     {8, 0, 0, 32, 0},
               {16, 0x100, 3, 16, 0x10}, {16, 0x140, 4, 32, 0},    {32, 0x140, 0, 32, 0x10},
               {16, 0x24, 0, 16, 0}};
    // The rows show that 0x100 turns straight alpha on with or without 0x40, while 0x24 does not.
    // Accuracy 3 keeps a 16-bit destination at 16, accuracy 4 moves it to 32.
    for (const auto& k : pre) {
        // Set directly, without Resize: the pixels keep their 32-bit size, which is fine as no
        // band is drawn in this loop.
        f.bits = k.bits;
        CodecDecompressParams p = f.Params(nullptr, 0, 1);
        p.transferMode = k.mode;
        p.accuracy = k.accuracy;
        EXPECT_EQ(ImageCodecPreDecompress(f.ci, &p), kErrNone);
        EXPECT_EQ(f.caps.wantedPixelSize, k.wanted) << k.bits << " " << k.mode;
        EXPECT_EQ(f.caps.flags, k.flags) << k.bits << " " << k.mode;
        // The smallest band and its increment are both the full height, so the image comes as a
        // single band.
        EXPECT_EQ(f.caps.bandMin, 48);
        EXPECT_EQ(f.caps.bandInc, 48);
    }
}

TEST(FireEffect, PalettesFromTheResourceAndTheRedRamp) {
    uint8_t resource[256 * 6];
    // Multiplying by 257 repeats a byte in both halves (255 gives 65535). Blue climbs from 0x1234
    // to 8995, whose halves vary, so the expected values depend on the low bits being cut off and
    // not rounded.
    for (int i = 0; i < 256; ++i) {
        StoreBE16(resource + 6 * i, static_cast<uint16_t>(i * 257));
        StoreBE16(resource + 6 * i + 2, static_cast<uint16_t>((255 - i) * 257));
        StoreBE16(resource + 6 * i + 4, static_cast<uint16_t>(0x1234 + i * 17));
    }
    uint16_t p16[256];
    uint32_t p32[256];
    FireBuildPalettes(resource, sizeof resource, p16, p32);
    // Alpha stays 255 up to heat 64, then falls as 319 - i: 100 gives 219 and 254 gives 65. The
    // coldest entry leaves that line and drops straight to 0, which makes it fully transparent.
    const struct {
        int i;
        uint32_t alpha;
    } alphas[] = {{0, 255}, {64, 255}, {65, 254}, {100, 219}, {254, 65}, {255, 0}};
    for (const auto& k : alphas)
        EXPECT_EQ(p32[k.i] >> 24, k.alpha) << k.i;
    for (int i = 0; i < 256; ++i) {
        const uint32_t red = i * 257, green = (255 - i) * 257, blue = 0x1234 + i * 17;
        // For i = 255 red is 65535, green 0 and blue 8995: 0x7C00 | 0 | 4 gives 0x7C04, and the
        // 32-bit colour is 0xFF0023.
        EXPECT_EQ(p16[i], ((red >> 1) & 0x7C00) | ((green >> 6) & 0x03E0) | (blue >> 11)) << i;
        EXPECT_EQ(p32[i] & 0xFFFFFF, (red >> 8) << 16 | (green >> 8) << 8 | (blue >> 8)) << i;
    }
    // Without the resource (or with one too short): red and alpha both 255 - i.
    for (size_t size : {size_t{0}, sizeof resource - 1}) {
        // Size 0 goes with a null pointer and 1535 is one byte short; both must take the fallback
        // ramp.
        FireBuildPalettes(size != 0 ? resource : nullptr, size, p16, p32);
        for (uint32_t i : {0u, 1u, 2u, 3u, 100u, 254u, 255u}) {
            // For i = 100, 155 << 7 is 0x4D80, masked to 0x4C00; the 32-bit entry is 0x9B9B0000.
            EXPECT_EQ(p16[i], ((255 - i) << 7) & 0xFC00) << i;
            EXPECT_EQ(p32[i], (255 - i) << 24 | (255 - i) << 16) << i;
        }
    }
    // The component's own flame: white at the hottest, black at the coldest.
    Fire f(8, 8);
    const Palettes own = OwnPalettes(f.ci);
    EXPECT_EQ(own.p32[0], 0xFFFFFFFFu);
    EXPECT_EQ(own.p32[255], 0x00000000u);
    EXPECT_EQ(own.p16[0], 0x7FFF);
}

TEST(FireEffect, ParametersAreHeldToTheirRanges) {
    const struct {
        int32_t in, reset, spread, decay, water;
    } cases[] = {{0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}, {1000, 32, 255, 254, 256}, {-5, 0, 0, 1, 0},
                 {33, 32, 33, 33, 33}, {256, 32, 255, 254, 256}, {257, 32, 255, 254, 256}};
    // One input goes to all four parameters, so a row shows four limits at once: reset 0 to 32,
    // spread 0 to 255, decay 1 to 254, water 0 to 256. Water stops at 256 because 257 - water
    // serves as a divisor.
    for (const auto& k : cases) {
        const FireParameters p = FireHeldParameters(k.in, k.in, k.in, k.in);
        EXPECT_EQ(p.reset, k.reset) << k.in;
        EXPECT_EQ(p.spread, k.spread) << k.in;
        EXPECT_EQ(p.decay, k.decay) << k.in;
        EXPECT_EQ(p.water, k.water) << k.in;
    }
}

// The component against the simulation run beside it with the same seed and the held parameters read
// from the description: 4-byte values, 'data' child counts, defaults for missing atoms and for data
// under 9 bytes. Values that would divide by zero are held.
TEST(FireEffect, DrawsTheSimulationWithTheParametersRead) {
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        // What the component should end up using. FireHeldParameters takes reset, spread, decay,
        // water in that order; atoms a description omits appear as their defaults, such as decay 8
        // and water 1.
        FireParameters held;
    } cases[] = {
        {"no data", {}, FireParameters{}},
        {"8 bytes", std::vector<uint8_t>(8, 0), FireParameters{}},
        {"defaults", Description({}), FireParameters{}},
        {"4 bytes", Description({{kVYFireSpreadAtom, 200}, {kVYFireDecayAtom, 20}, {kVYFireResetAtom, 30}}),
         FireHeldParameters(30, 200, 20, 1)},
        {"children", Description({{kVYFireSpreadAtom, 3, true}, {kVYFireWaterAtom, 7, true}}),
         FireHeldParameters(0, 3, 8, 7)},
        {"held", Description({{kVYFireSpreadAtom, 1000}, {kVYFireDecayAtom, 0}, {kVYFireResetAtom, 33},
                              {kVYFireWaterAtom, 257}}),
         FireHeldParameters(33, 1000, 0, 257)},
        {"negative", Description({{kVYFireSpreadAtom, -5}, {kVYFireDecayAtom, -5}, {kVYFireResetAtom, -5},
                                  {kVYFireWaterAtom, -5}}),
         FireHeldParameters(-5, -5, -5, -5)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Same number as Beside below, and in place before the first band creates the buffer.
        Seed seed(0x1234567);
        Fire f(40, 30);
        const Palettes pal = OwnPalettes(f.ci);
        Beside b(40, 30, 0x1234567);
        // Frame numbers rise so the parameters are read again on each pass. Twelve frames also let
        // an extra or missing random draw surface, since the state carries over.
        for (int frame = 1; frame <= 12; ++frame) {
            ASSERT_EQ(f.Band(k.data, frame), kErrNone);
            ASSERT_EQ(f.pixels, Opaque32(b.Step(k.held), pal, false)) << "frame " << frame;
        }
    }
}

TEST(FireEffect, ParametersAreReadOncePerFrameNumber) {
    Seed seed(99);
    Fire f(40, 30);
    const Palettes pal = OwnPalettes(f.ci);
    const std::vector<uint8_t> hot = Description({{kVYFireSpreadAtom, 255}}), cold = Description({{kVYFireSpreadAtom, 0}});
    Beside b(40, 30, 99);
    const FireParameters p255 = FireHeldParameters(0, 255, 8, 1), p0 = FireHeldParameters(0, 0, 8, 1);
    const struct {
        const std::vector<uint8_t>* data;
        int32_t frame;
        const FireParameters* used;
    } steps[] = {{&hot, 1, &p255}, {&cold, 1, &p255}, {&cold, 2, &p0}, {&hot, 2, &p0}, {&hot, 3, &p255}};
    // Bands 2 and 4 repeat a frame number with a different description and must keep the earlier
    // parameters. The simulation still moves on for them, hence a Step on all five.
    for (const auto& s : steps) {
        ASSERT_EQ(f.Band(*s.data, s.frame), kErrNone);
        EXPECT_EQ(f.pixels, Opaque32(b.Step(*s.used), pal, false)) << "frame " << s.frame;
    }
}

TEST(FireEffect, AFreshBufferShowsNothingHot) {
    Seed seed(7);
    Fire f(48, 20);
    const Palettes pal = OwnPalettes(f.ci);
    // Inverts the palette, from opaque colour back to heat. This works only if the 256 colours are
    // distinct; a shared colour would make the map smaller than 256.
    std::map<uint32_t, int> heatOf;
    for (int i = 0; i < 256; ++i)
        heatOf[pal.p32[i] | 0xFF000000u] = i;
    ASSERT_EQ(heatOf.size(), 256u) << "the flame's colours tell the heat";
    // The first picture is taken after a rise but before any feed, so no fuel can be in it yet.
    ASSERT_EQ(f.Band({}, 1), kErrNone);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            // at() throws on a colour outside the palette, which fails the test too.
            const int heat = heatOf.at(LoadBE32(f.pixels.data() + 4 * (y * f.w + x)));
            if (y == f.h - 1)
                EXPECT_EQ(heat, 127) << x << "," << y;
            else
                EXPECT_GE(heat, 127) << x << "," << y;
        }
}

// The bottom row's fuel over many frames, the row made cold (or warm) before each feed.
TEST(FireEffect, IgnitionAndResetRates) {
    const int w = 20, h = 4;
    const struct {
        const char* name;
        FireParameters p;
        // Also selects what is counted: 255 counts fires lit in a cold row, any other value counts
        // rows put out.
        uint8_t fuel;
        int frames;
        double expected;  // the chance a frame, of a fire lit (cold fuel) or put out (warm fuel)
    } cases[] = {
        {"spread 255 ignites every frame", FireHeldParameters(0, 255, 8, 0), 255, 500, 1.0},
        {"spread 0 ignites 1 in 256", FireHeldParameters(0, 0, 8, 0), 255, 5000, 1.0 / 256},
        {"reset 32 puts out 1 in 25", FireHeldParameters(32, 0, 8, 0), 100, 5000, 1.0 / 25},
        {"reset 1 puts out 1 in 800", FireHeldParameters(1, 0, 8, 0), 100, 5000, 1.0 / 800},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> heat(static_cast<size_t>(w * h), 255);
        uint8_t* bottom = heat.data() + (h - 1) * w;
        // A fixed starting state makes the counts repeat from run to run.
        uint32_t r = 0x2468ACE1;
        int count = 0;
        for (int i = 0; i < k.frames; ++i) {
            // Refilled before each feed so that a fire lit or put out earlier does not count
            // again; just the random state carries over.
            std::memset(bottom, k.fuel, w);
            r = FireFeed(heat.data(), w, h, r, k.p);
            if (k.fuel == 255) {
                // Lower is hotter, so a minimum under 100 in a row filled with 255 means something
                // was lit.
                count += *std::min_element(bottom, bottom + w) < 100 ? 1 : 0;
            } else {
                count += std::all_of(bottom, bottom + w, [](uint8_t v) { return v == 255; }) ? 1 : 0;
            }
        }
        // Mean and standard deviation of a binomial count, with five deviations allowed. For 1 in
        // 25 over 5000 frames the mean is 200 and the deviation about 13.9, so 131 to 269 pass. At
        // a chance of 1 the deviation is 0 and the count must be exactly 500.
        const double mean = k.frames * k.expected, sd = std::sqrt(k.frames * k.expected * (1 - k.expected));
        EXPECT_LE(std::abs(count - mean), 5 * sd + 0.5) << count << " of " << k.frames;
    }
}

// A zero state draws 0 every time: no drift, no added cooling, columns 0-5 lit on every frame (and,
// since 0 mod (257 - water) is 0 as well, column 0 doused ten times). After the smoothing the row starts
// 255, 85, 29, 10, 4 on every frame.
TEST(FireEffect, AZeroRandomStateStaysZero) {
    const int w = 16, h = 6;
    // From the second column on, each value is a third of its left neighbour rounded up: 85 / 3
    // gives 29, 29 / 3 gives 10, 10 / 3 gives 4.
    const uint8_t row[5] = {255, 85, 29, 10, 4};
    std::vector<uint8_t> heat(static_cast<size_t>(w * h), 255);
    uint8_t* bottom = heat.data() + (h - 1) * w;
    std::memset(bottom, 127, w);
    uint32_t r = 0;
    // Fuel climbs one row a frame. The first feed's values need five rises to reach the top of six
    // rows, and nine follow it.
    for (int frame = 0; frame < 10; ++frame) {
        r = FireRise(heat.data(), w, h, r, FireParameters{});
        EXPECT_EQ(r, 0u);
        r = FireFeed(heat.data(), w, h, r, FireParameters{});
        EXPECT_EQ(r, 0u);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(bottom[x], row[x]) << "column " << x << " at frame " << frame;
    }
    // No drift: the heat rose straight up, so columns 1-4 hold the bottom's values all the way up.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < 5; ++x)
            EXPECT_EQ(heat[static_cast<size_t>(y * w + x)], row[x]) << x << "," << y;
    // Through the component: the debug key's 0 is the state; the second frame shows the first's fuel.
    Seed seed(0);
    Fire f(16, 6);
    const Palettes pal = OwnPalettes(f.ci);
    f.Band({}, 1);
    // The second rise lifts the first feed's fuel to row h - 2, the row checked below; the first
    // band's picture held none of it.
    f.Band({}, 2);
    for (int x = 1; x < 5; ++x)
        EXPECT_EQ(LoadBE32(f.pixels.data() + 4 * ((h - 2) * w + x)), pal.p32[row[x]] | 0xFF000000u) << x;
}

// Straight alpha: the cold cells (alpha 0) leave the destination as it was, the opaque ones replace it,
// the others blend; 32 and 16 bits against the formulas. Opaque drawing into an offscreen destination
// keeps the palette's alpha.
TEST(FireEffect, StraightAlphaAndOffscreenDrawing) {
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        Seed seed(4321);
        Fire f(40, 30, bits);
        // An uneven background, so that a mix-up of pixels or channels changes the result.
        for (size_t i = 0; i < f.pixels.size(); ++i)
            f.pixels[i] = static_cast<uint8_t>(i * 7);
        // Even bytes are the high halves of big-endian pixels; clearing their top bit leaves plain
        // 5-5-5 values.
        if (bits == 16)
            for (size_t i = 0; i < f.pixels.size(); i += 2)
                f.pixels[i] &= 0x7F;
        const Palettes pal = OwnPalettes(f.ci);
        Beside b(40, 30, 4321);
        // Must describe the same fire as the description below: spread 250, the rest at defaults.
        const FireParameters p = FireHeldParameters(0, 250, 8, 1);
        const std::vector<uint8_t> data = Description({{kVYFireSpreadAtom, 250}});
        int cold = 0, blended = 0;
        for (int frame = 1; frame <= 20; ++frame) {
            // Frames pile up in the same destination, so each one is blended over the previous
            // result and not over the first background.
            const std::vector<uint8_t> before = f.pixels;
            ASSERT_EQ(f.Band(data, frame, 0x140), kErrNone);
            const std::vector<uint8_t> heat = b.Step(p);
            for (size_t i = 0; i < heat.size(); ++i) {
                const uint32_t c = pal.p32[heat[i]], a = c >> 24;
                if (bits == 32) {
                    const uint8_t* was = before.data() + 4 * i;
                    // Starting from the old pixel covers alpha 0, where neither branch below
                    // applies.
                    uint8_t want[4] = {was[0], was[1], was[2], was[3]};
                    if (a == 255) StoreBE32(want, c | 0xFF000000u);
                    if (a != 0 && a != 255) {
                        want[0] = 0xFF;
                        // Blends a channel and cuts the fraction: flame 200 at alpha 219 over 100
                        // gives (43800 + 3600) / 255 = 185. The alpha byte of a blended pixel
                        // becomes 255.
                        for (int ch = 1; ch < 4; ++ch)
                            want[ch] = static_cast<uint8_t>((((c >> (24 - 8 * ch)) & 0xFF) * a + was[ch] * (255 - a)) / 255);
                    }
                    ASSERT_EQ(std::memcmp(want, f.pixels.data() + 4 * i, 4), 0) << i << " frame " << frame;
                } else {
                    const uint32_t was = LoadBE16(before.data() + 2 * i);
                    uint32_t want = was;
                    if (a == 255) want = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x1F);
                    if (a != 0 && a != 255) {
                        want = 0;
                        // The destination's 5 bits are widened by 3, and dividing by 2047 returns
                        // to 5 bits. Flame 255 at alpha 128 over 31 gives (32640 + 31496) / 2047 =
                        // 31. The sum stays below 255 * 255, so the quotient cannot pass 31 and
                        // spill into the next channel.
                        const int shifts[3] = {10, 5, 0}, from[3] = {16, 8, 0};
                        for (int ch = 0; ch < 3; ++ch)
                            want |= ((((c >> from[ch]) & 0xFF) * a + (((was >> shifts[ch]) & 0x1F) << 3) * (255 - a)) / 2047)
                                    << shifts[ch];
                    }
                    ASSERT_EQ(LoadBE16(f.pixels.data() + 2 * i), want) << i << " frame " << frame;
                }
                cold += a == 0 ? 1 : 0;
                blended += a != 0 && a != 255 ? 1 : 0;
            }
        }
        // Without these two counts the comparison could pass on opaque cells alone.
        EXPECT_GT(cold, 0);
        EXPECT_GT(blended, 0);
    }
    // Opaque into an offscreen destination (the condition flag): the palette's alpha is written.
    Seed seed(55);
    Fire f(40, 30);
    const Palettes pal = OwnPalettes(f.ci);
    Beside b(40, 30, 55);
    for (int frame = 1; frame <= 5; ++frame) {
        ASSERT_EQ(f.Band({}, frame, 0, kVYFireOffscreenCondition), kErrNone);
        ASSERT_EQ(f.pixels, Opaque32(b.Step(FireParameters{}), pal, true)) << frame;
    }
}

// The buffer (and its random state, drawn from the debug key at creation) is kept while the size, the
// format and the alpha mode stay, and made again when any changes.
TEST(FireEffect, TheBufferIsRebuiltOnAChange) {
    const struct {
        const char* name;
        int w, h, bits;
        int16_t mode;
        bool rebuilt;
    } cases[] = {{"same", 40, 30, 32, 0, false},   {"width", 41, 30, 32, 0, true},
                 {"height", 40, 31, 32, 0, true},  {"format", 40, 30, 16, 0, true},
                 {"alpha mode", 40, 30, 32, 0x100, true}, {"dither bit only", 40, 30, 32, 0x40, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Created outside the seed's scope, because the instance has to outlive the first seed.
        Fire f(40, 30);
        {
            Seed first(1111);
            for (int frame = 1; frame <= 3; ++frame)
                ASSERT_EQ(f.Band({}, frame), kErrNone);
        }
        // The first seed is gone by now. A kept buffer does not look at this one, a rebuilt buffer
        // starts from it, and that difference is what the pixels reveal.
        Seed second(2222);
        f.Resize(k.w, k.h, k.bits);
        ASSERT_EQ(f.Band({}, 4, k.mode), kErrNone);
        // Drawn again beside: a fresh buffer from the second seed, or the first buffer's fourth frame.
        Fire g(k.w, k.h, k.bits);
        // Replays the first three frames under the first seed. Leaving the block removes the key,
        // which no longer matters because g has its buffer by then.
        if (!k.rebuilt) {
            Seed first(1111);
            for (int frame = 1; frame <= 3; ++frame)
                g.Band({}, frame);
        }
        // Straight alpha lets the background show through cold cells, so g needs the same fill
        // that Resize gave f.
        g.pixels.assign(g.pixels.size(), 0x5A);
        ASSERT_EQ(g.Band({}, 4, k.mode), kErrNone);
        EXPECT_EQ(f.pixels, g.pixels);
    }
}

// Too narrow to ignite, empty, or reaching outside the pixel map: nothing drawn, no fault.
TEST(FireEffect, DestinationsThatDrawNothing) {
    const struct {
        const char* name;
        int w, h;
        Rect rect;
        bool draws;
    } cases[] = {{"5 wide", 5, 10, {0, 0, 10, 5}, false},     {"6 wide", 6, 10, {0, 0, 10, 6}, true},
                 {"empty", 10, 10, {0, 0, 0, 0}, false},      {"inverted", 10, 10, {5, 5, 0, 0}, false},
                 {"past the right", 10, 10, {0, 2, 10, 12}, false}, {"above", 10, 10, {-1, 0, 9, 10}, false},
                 {"one row", 10, 1, {0, 0, 1, 10}, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Fire f(k.w, k.h);
        // Built by hand instead of through Band, which would draw to the full bounds. No seed is
        // set, so the check is just whether any byte changed.
        CodecDecompressParams p = f.Params(nullptr, 0, 1);
        p.dstRect = k.rect;
        ASSERT_EQ(ImageCodecPreDecompress(f.ci, &p), kErrNone);
        // A refused rectangle is not an error: the status is the same whether or not the band
        // draws.
        EXPECT_EQ(ImageCodecBandDecompress(f.ci, &p), kErrNone);
        const bool untouched = std::all_of(f.pixels.begin(), f.pixels.end(), [](uint8_t v) { return v == 0x5A; });
        EXPECT_EQ(!untouched, k.draws);
    }
    // A part of the pixel map: only the rectangle is drawn.
    Fire f(20, 10);
    CodecDecompressParams p = f.Params(nullptr, 0, 1);
    // Rows 2 to 8 and columns 3 to 16; bottom and right are exclusive.
    p.dstRect = Rect{2, 3, 9, 17};
    ASSERT_EQ(ImageCodecPreDecompress(f.ci, &p), kErrNone);
    EXPECT_EQ(ImageCodecBandDecompress(f.ci, &p), kErrNone);
    // Opaque onscreen drawing writes 0xFF as the alpha byte, so a drawn pixel differs from the
    // fill whatever its heat.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = y >= 2 && y < 9 && x >= 3 && x < 17;
            EXPECT_EQ(std::memcmp(f.pixels.data() + 4 * (y * 20 + x), "\x5A\x5A\x5A\x5A", 4) != 0, inside) << x << "," << y;
        }
}

}  // namespace
