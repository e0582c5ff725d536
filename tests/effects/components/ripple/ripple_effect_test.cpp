// The ripple component called directly: its answers, the three sample forms drawn against a sprite run
// beside it, hit tests, the sprite and mask kept once made, mask pictures made by ImageMagick, and
// hostile records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/ripple/ripple_effect.h"
#include "effects/components/ripple/sprite.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/test_data.h"

namespace {

// Checks the ripple component, called through its component interface, against a sprite driven
// directly. Ripple owns a component instance, an image description and a pixel buffer; Model owns
// a sprite and a buffer filled with the same starting pattern. One Band on the first and one Step
// on the second advance each by a frame, so tests must pair the calls before comparing the buffers
// byte for byte. Each redraw reads the pixels left by the one before, so a difference in one frame
// carries into the next. The environment initialises the host before the first test runs.
class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
// Registration runs during static initialisation, before the tests start. GoogleTest takes
// ownership of the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new Registered);

// A file that cannot be opened gives an empty vector, not an error, which is why the mask picture
// test asserts a size above 10 before going on.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A picture whose every pixel differs from its neighbours.
std::vector<uint8_t> Pattern(int w, int h, int bits) {
    const int b = bits / 8;
    std::vector<uint8_t> v(static_cast<size_t>(w * h * b));
    // Adds 37 per pixel, 11 per row and 3 per byte within a pixel, wrapping at 256. At 64 pixels
    // wide and 32 bits, pixel 0 starts with 1, pixel 1 with 38, and the first pixel of row 1 with
    // 2380 mod 256 = 76.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>((i / b) * 37 + (i / b) / w * 11 + i % b * 3 + 1);
    return v;
}

// One ripple instance drawing into a buffer of w x h pixels.
struct Ripple {
    // The destructor closes this instance, so a Ripple must not be copied: both copies would close
    // it.
    ComponentInstance ci = nullptr;
    ImageDescriptionHandle desc = nullptr;
    CodecCapabilities caps{};
    int w, h, bits;
    std::vector<uint8_t> pixels;
    Ripple(int width, int height, int depth = 32) : w(width), h(height), bits(depth) {
        // EXPECT is used because ASSERT returns from the function and cannot compile in a
        // constructor. A failed open is therefore reported and construction goes on.
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kRippleEffectType, &ci), kErrNone);
        EXPECT_EQ(ICMMakeImageDescriptionForEffect(kRippleEffectType, &desc), kErrNone);
        // The description's fields are big-endian whatever the machine, so the size is written as
        // bytes at the field offsets and not through the struct.
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(w));
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(h));
        pixels = Pattern(w, h, bits);
    }
    ~Ripple() {
        CloseComponent(ci);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    // The block points into this object (description, caps, pixels), so it is valid only while the
    // Ripple lives and pixels is not reallocated. The map covers the whole buffer even when dst is
    // smaller.
    CodecDecompressParams Params(const void* data, int32_t size, Rect dst) {
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.data = reinterpret_cast<Ptr>(const_cast<void*>(data));
        p.bufferSize = size;
        p.capabilities = &caps;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = w * bits / 8;
        p.dstPixMap.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
        p.dstRect = dst;
        return p;
    }
    VYStatus Band(const void* data, int32_t size) {
        return Band(data, size, Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)});
    }
    VYStatus Band(const void* data, int32_t size, Rect dst) {
        CodecDecompressParams p = Params(data, size, dst);
        // Both calls share one parameter block, so what the first call sets in it is there for the
        // second. The block starts zeroed, so needUpdateOnTimeChange can be true only if one of
        // the two set it.
        EXPECT_EQ(ImageCodecPreDecompress(ci, &p), kErrNone);
        const VYStatus err = ImageCodecBandDecompress(ci, &p);
        EXPECT_TRUE(p.needUpdateOnTimeChange);
        return err;
    }
    // Takes x before y, while Point holds the vertical coordinate first. The result starts at 0,
    // so a call that leaves it alone reads as a miss.
    int32_t Hit(int x, int y, int32_t flags) {
        int32_t hit = 0;
        EXPECT_EQ(
            ImageCodecHitTestDataWithFlags(
                ci, desc, nullptr, 0, Point{static_cast<int16_t>(y), static_cast<int16_t>(x)}, &hit, flags),
            kErrNone);
        return hit;
    }
};

// The same drawing by a sprite of its own: each step the depths, the counter, the offsets, the redraw
// (only where `mask` says, when given: one flag per pixel of the sprite).
struct Model {
    RippleSprite* s;
    std::vector<uint8_t> pixels;
    int w, h, bits;
    // The sprite takes its size from r, the buffer from width and height. They may differ: a 32 x
    // 24 sprite in a 64 x 48 buffer leaves the rest of the pattern as it was.
    Model(Rect r, int width, int height, int depth = 32)
        : s(NewRippleSprite(r)), pixels(Pattern(width, height, depth)), w(width), h(height), bits(depth) {}
    ~Model() { KillRippleSprite(s); }
    void Step(const std::vector<bool>* mask = nullptr) {
        // The depths use the counter before it is raised, so the first step draws frame 0. A wave
        // started between two steps records the raised counter and is drawn at age 0 by the next
        // one. A failed ASSERT leaves only Step, not the calling test.
        ASSERT_EQ(InitializeDepthArrayWithACircularRipple(s, s->frameCounter), 0);
        ++s->frameCounter;
        ASSERT_EQ(InitializePixelOffsetsFromDepth(s), 0);
        // Drawing goes into a copy without any mask, and the wanted pixels are then copied back.
        // The expected picture thus never passes through the masked drawers it is used to judge.
        std::vector<uint8_t> drawn = pixels;
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(drawn.data());
        pm.rowBytes = w * bits / 8;
        pm.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        pm.pixelSize = static_cast<int16_t>(bits);
        // The sprite is placed at the top left of the map. A null mask draws all of it.
        ComputeFromPixelDepths(s, pm, 0, 0, nullptr);
        const int b = bits / 8;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The mask is indexed by the sprite's width, not the buffer's, so the two size
                // checks must come first to keep the index in range.
                const bool on = !mask || (y < s->height && x < s->width &&
                                          (*mask)[static_cast<size_t>(y * s->width + x)]);
                if (on)
                    std::memcpy(&pixels[static_cast<size_t>((y * w + x) * b)],
                                &drawn[static_cast<size_t>((y * w + x) * b)], b);
            }
        }
    }
};

// Edges come in the order top, left, bottom, right. The casts let callers pass plain ints.
Rect R(int t, int l, int b, int r) {
    return Rect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b),
                static_cast<int16_t>(r)};
}

// Lays out the four edges as big-endian 16-bit words, 8 bytes in all, then the mask bytes
// unchanged. A negative edge keeps its bit pattern: -32768 is stored as 80 00.
std::vector<uint8_t> RawRecord(Rect r, const std::vector<uint8_t>& mask = {}) {
    std::vector<uint8_t> v(8);
    StoreBE16(v.data(), static_cast<uint16_t>(r.top));
    StoreBE16(v.data() + 2, static_cast<uint16_t>(r.left));
    StoreBE16(v.data() + 4, static_cast<uint16_t>(r.bottom));
    StoreBE16(v.data() + 6, static_cast<uint16_t>(r.right));
    v.insert(v.end(), mask.begin(), mask.end());
    return v;
}

// An effect description of the ripple, with a mask picture when given.
std::vector<uint8_t> Description(const std::vector<uint8_t>* picture) {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    uint8_t b[4];
    StoreBE32(b, kRippleEffectType);
    VYInsertChild(c, 0, FourCC("what"), 1, 0, 4, b, nullptr);
    if (picture)
        VYInsertChild(c, 0, kVYRippleMaskAtom, 1, 0, static_cast<int32_t>(picture->size()), picture->data(),
                      nullptr);
    // The lock keeps the block in place while raw pointers into it are in use. The bytes are
    // copied out before the container is disposed of.
    HLock(c);
    std::vector<uint8_t> v(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return v;
}

TEST(RippleEffect, AnswersItsOwnTableAndNothingElse) {
    Ripple r(161, 121);
    EXPECT_EQ(static_cast<UInt32>(CallComponentVersion(r.ci)), kRippleEffectVersion);
    const struct {
        SInt16 selector;
        VYStatus can;
    } cases[] = {{-1, 1},   {-2, 1},   {-3, 1},   {-4, 1},   {-6, 1},   {-5, 0},   {0x0, 1},  {0x1, 0},
                 {0x5, 1},  {0x6, 1},  {0x7, 1},  {0x8, 1},  {0x9, 0},  {0x13, 1}, {0x17, 0}, {0x1B, 1},
                 {0x1C, 1}, {0x20, 1}, {0x23, 1}, {0x24, 1}, {0x25, 0}, {0x300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CallComponentCanDo(r.ci, c.selector), c.can) << c.selector;
    EXPECT_EQ(ImageCodecFlush(r.ci), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecGetCodecInfo(r.ci, nullptr), kErrParam);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(r.ci, &info), kErrNone);
    // The name is a Pascal string at the start of the structure, so the comparison skips its
    // length byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info) + 1, 6), "Ripple");
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(r.ci, r.desc, nullptr, 0, nullptr, nullptr), kErrParam);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(r.ci, r.desc, nullptr, 0, nullptr, &size), kErrNone);
    // Width and height are halved and rounded up: 161 gives 81 and 121 gives 61, so the size is
    // 24705.
    EXPECT_EQ(size, 81 * 61 * 5);
    Boolean hit = 0;
    EXPECT_EQ(ImageCodecHitTestData(r.ci, r.desc, nullptr, 0, Point{3, 4}, &hit), kErrNone);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(ImageCodecBusy(r.ci, 0), kErrNone);
    Handle list = nullptr;
    EXPECT_EQ(ImageCodecGetParameterListHandle(r.ci, &list), kErrNone);
    EXPECT_NE(list, nullptr);
    DisposeHandle(list);
    // Starts as a five-character Pascal string, so a length of 0 afterwards shows that the call
    // itself cleared the message.
    uint8_t error[8] = {5, 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(ImageCodecValidateParameters(r.ci, nullptr, 0, error), kErrNone);
    EXPECT_EQ(error[0], 0);
    // Depths 8, 16 and 32 are kept, while 24 and 1 ask for 16. Changing bits alters only the map
    // that Params describes; the buffer is not remade, so this loop must stop at the predecompress
    // call and draw nothing.
    for (auto [depth, wanted] : {std::pair<int, int>{8, 8}, {16, 16}, {32, 32}, {24, 16}, {1, 16}}) {
        r.bits = depth;
        CodecDecompressParams p = r.Params(nullptr, 0, R(0, 0, 121, 161));
        // Cleared on each pass so that values left by the previous depth cannot satisfy the
        // checks. The block already points at caps, so resetting it after Params still takes
        // effect.
        r.caps = CodecCapabilities{};
        EXPECT_EQ(ImageCodecPreDecompress(r.ci, &p), kErrNone);
        EXPECT_EQ(r.caps.wantedPixelSize, wanted) << depth;
        EXPECT_EQ(r.caps.flags, kVYRippleCapabilityFlags);
        // Both band values equal the destination height, so the picture is asked for as a single
        // band.
        EXPECT_EQ(r.caps.bandMin, 121);
        EXPECT_EQ(r.caps.bandInc, 121);
    }
}

// Each sample form ripples the rectangle it names, step for step as a sprite of that rectangle does.
TEST(RippleEffect, SampleFormsRippleTheirRectangle) {
    const std::vector<uint8_t> description = Description(nullptr);
    // Confirms that the built bytes carry the root type at offset 16, so the first case below
    // really tests the description form.
    ASSERT_EQ(LoadBE32(description.data() + 16), kVYEffectDescriptionRootType);
    const std::vector<uint8_t> eight = RawRecord(R(5, 7, 33, 47));  // 40 x 28 wherever it lies
    const uint8_t five[5] = {0, 0, 0, 9, 9};
    // The sprite column is the rectangle each form should lead to. Only the 8-byte record names
    // its own; the others fall back to the 64 x 48 destination. The record's corner (5, 7) does
    // not move the drawing, which starts at the destination's corner.
    const struct {
        const char* name;
        const void* data;
        int32_t size;
        Rect sprite;
    } cases[] = {
        {"an effect description without a mask", description.data(), static_cast<int32_t>(description.size()),
         R(0, 0, 48, 64)},
        {"a raw record of exactly 8 bytes", eight.data(), 8, R(0, 0, 28, 40)},
        {"no data", nullptr, 0, R(0, 0, 48, 64)},
        {"fewer than 8 bytes", five, 5, R(0, 0, 48, 64)},
    };
    for (int bits : {8, 16, 32}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bits: " << c.name);
            // A new pair for each case, because an instance keeps its first sprite and would carry
            // it into the next form.
            Ripple r(64, 48, bits);
            Model m(c.sprite, 64, 48, bits);
            for (int step = 0; step < 3; ++step) {
                EXPECT_EQ(r.Band(c.data, c.size), kErrNone);
                m.Step();
                ASSERT_EQ(r.pixels, m.pixels) << "step " << step;
            }
        }
    }
}

TEST(RippleEffect, HitTestsStartWavesOnceTheSpriteExists) {
    Ripple r(64, 48);
    Model m(R(0, 0, 48, 64), 64, 48);
    // Before the first band: a hit, but no wave.
    EXPECT_EQ(r.Hit(10, 10, kVYRippleHitStartsWave), 1);
    r.Band(nullptr, 0);
    m.Step();
    // A wave started by the early hit would show here, since the model has none.
    EXPECT_EQ(r.pixels, m.pixels);
    // Without flag 8 nothing starts; with it a wave starts at the sprite's counter.
    EXPECT_EQ(r.Hit(30, 20, 4), 1);
    EXPECT_EQ(r.Hit(30, 20, kVYRippleHitStartsWave | 1), 1);
    StartRippleWave(m.s, 30, 20);
    // The wave began at counter 1, which is also the first frame drawn here, so the four steps
    // cover ages 0 to 3.
    for (int step = 0; step < 4; ++step) {
        r.Band(nullptr, 0);
        m.Step();
        ASSERT_EQ(r.pixels, m.pixels) << step;
    }
}

TEST(RippleEffect, TheSpriteIsMadeOnceFromTheFirstRectangle) {
    Ripple r(64, 48);
    Model m(R(0, 0, 24, 32), 64, 48);
    r.Band(nullptr, 0, R(0, 0, 24, 32));
    m.Step();
    EXPECT_EQ(r.pixels, m.pixels);
    // The destination grows: the old sprite is drawn, at the new rectangle's place.
    r.Band(nullptr, 0, R(0, 0, 48, 64));
    // The model still draws 32 x 24 pixels at the same corner. Had the component made a new sprite
    // for the larger rectangle, the pixels beyond that area would change and the comparison fail.
    m.Step();
    EXPECT_EQ(r.pixels, m.pixels);
}

// ImageMagick's black pixels of the picture (0 in its grey levels).
std::vector<bool> MagickMask(const std::string& name, int w, int h) {
    const std::vector<uint8_t> grey = ReadAll(TestDataPath("/effects/ripple_mask_", name, ".gray"));
    EXPECT_EQ(grey.size(), static_cast<size_t>(w * h));
    std::vector<bool> v(static_cast<size_t>(w * h));
    // Bounded by both sizes, so a short file leaves the remaining flags false instead of being
    // read past its end.
    for (size_t i = 0; i < v.size() && i < grey.size(); ++i)
        v[i] = grey[i] == 0;
    return v;
}

// A mask picture limits the ripple to its set pixels: drawn into a 1-bit world, compressed by the
// Animation compressor at depth 1 and decoded by the masked drawers, the pixels drawn are exactly
// ImageMagick's black ones. The mask is built once and kept when the description changes.
TEST(RippleEffect, MaskPicturesRippleExactlyTheirBlackPixels) {
    // This must match the size of the stored pictures. A width of 70 is four groups of 16 pixels
    // and 6 more, so the partial last group is tested too.
    const int w = 70, h = 44;
    for (const char* name : {"shapes", "checks"}) {
        for (int bits : {8, 16, 32}) {
            SCOPED_TRACE(testing::Message() << name << " at " << bits << " bits");
            const std::vector<uint8_t> picture = ReadAll(TestDataPath("/effects/ripple_mask_", name, ".pic"));
            ASSERT_GT(picture.size(), 10u);
            const std::vector<bool> mask = MagickMask(name, w, h);
            Ripple r(w, h, bits);
            Model m(R(0, 0, h, w), w, h, bits);
            const std::vector<uint8_t> with = Description(&picture);
            EXPECT_EQ(r.Band(with.data(), static_cast<int32_t>(with.size())), kErrNone);
            m.Step(&mask);
            ASSERT_EQ(r.pixels, m.pixels);
            // The second frame's description has no mask, yet the model still applies it: only a
            // component that kept the first mask can match.
            const std::vector<uint8_t> without = Description(nullptr);
            r.Band(without.data(), static_cast<int32_t>(without.size()));
            m.Step(&mask);
            ASSERT_EQ(r.pixels, m.pixels);
        }
    }
}

// A raw record with a compressed mask (two lines: the first 16 pixels of row 0, then a repeated word).
TEST(RippleEffect, RawRecordsCarryTheirCompressedMask) {
    // The first four bytes give the total size, 16, and the zero word after them means no header.
    // 0x0001 skips nothing and takes one literal word, 0xFFFF. In 0x80FE the top bit starts the
    // next line and the code -2 repeats 0xA5A5 twice, for 32 pixels. 0x8000 ends the mask.
    const std::vector<uint8_t> mask = {0,    0,    0,    16,   0,    0,    0x00, 0x01,
                                       0xFF, 0xFF, 0x80, 0xFE, 0xA5, 0xA5, 0x80, 0x00};
    const std::vector<uint8_t> record = RawRecord(R(0, 0, 10, 40), mask);
    std::vector<bool> bits(40 * 10, false);
    for (int x = 0; x < 16; ++x)
        bits[static_cast<size_t>(x)] = true;
    // The leftmost pixel is a word's highest bit: 0xA5A5 starts 1010, so pixels 0 and 2 of row 1
    // are set and 1 and 3 are not.
    for (int x = 0; x < 32; ++x)
        bits[static_cast<size_t>(40 + x)] = (0xA5A5 >> (15 - x % 16)) & 1;
    Ripple r(40, 10);
    Model m(R(0, 0, 10, 40), 40, 10);
    r.Band(record.data(), static_cast<int32_t>(record.size()));
    m.Step(&bits);
    EXPECT_EQ(r.pixels, m.pixels);
}

TEST(RippleEffect, HostileSamplesDrawNothingOutside) {
    // The size word claims 30 bytes but only 26 follow from its start, so even the whole record
    // promises more than it holds. The header makes the lines start at row 1.
    const std::vector<uint8_t> mask = {0,    0,    0,    30,   0,    8,    0,    1,    0,
                                       0,    0,    0,    0,    0,    0x01, 0x02, 0xFF, 0xFF,
                                       0x12, 0x34, 0x80, 0xFD, 0xA5, 0xA5, 0x80, 0x00};
    const std::vector<uint8_t> record = RawRecord(R(0, 0, 30, 50), mask);
    for (size_t n = 0; n <= record.size(); ++n) {
        Ripple r(50, 30, 16);
        // Allocated at exactly n bytes so that a memory checker catches a read even one byte past
        // the end. Length 0 still passes a real pointer, unlike the null data used elsewhere.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
        std::memcpy(bytes.get(), record.data(), n);
        EXPECT_EQ(r.Band(bytes.get(), static_cast<int32_t>(n)), kErrNone);
        // The second frame runs with the sprite already made by the first, a different path
        // through the component.
        EXPECT_EQ(r.Band(bytes.get(), static_cast<int32_t>(n)), kErrNone);
    }
    // Rectangles that make no sprite draw nothing.
    for (Rect bad : {R(0, 0, 0, 10), R(10, 0, 5, 10), R(0, 20, 10, 3), R(0, 0, 8193, 10),
                     R(-32768, -32768, 32767, 32767)}) {
        // In turn these have no height, a bottom above the top, a right edge left of the left one,
        // a height one over the limit of 8192, and a span of 65535, which does not fit in a signed
        // 16-bit value.
        Ripple r(32, 24);
        const std::vector<uint8_t> before = r.pixels;
        const std::vector<uint8_t> raw = RawRecord(bad);
        EXPECT_EQ(r.Band(raw.data(), 8), kErrNone);
        EXPECT_EQ(r.pixels, before);
    }
    // Mask pictures cut short at many lengths draw what they hold, and read nothing past it (ASan).
    const std::vector<uint8_t> picture = ReadAll(TestDataPath("/effects/ripple_mask_shapes.pic"));
    // The first length is 0, which still adds a mask atom, only an empty one.
    for (size_t n = 0; n < picture.size(); n += 37) {
        const std::vector<uint8_t> cut(picture.begin(), picture.begin() + static_cast<ptrdiff_t>(n));
        const std::vector<uint8_t> d = Description(&cut);
        Ripple r(70, 44, 32);
        EXPECT_EQ(r.Band(d.data(), static_cast<int32_t>(d.size())), kErrNone);
    }
    // A destination rectangle past the pixel map, and one that begins before it.
    Ripple r(32, 24);
    // The sprite is 50 x 40 but just 12 x 4 of its pixels fall on the 32 x 24 map.
    EXPECT_EQ(r.Band(nullptr, 0, R(20, 20, 60, 70)), kErrNone);
    Ripple s(32, 24);
    CodecDecompressParams p = s.Params(nullptr, 0, R(0, 0, 24, 32));
    // The map keeps its 32 x 24 size and only its origin moves, so the destination begins 5 rows
    // above and 6 columns left of the first pixel in memory. Band builds its own block, so the two
    // calls are made by hand here.
    p.dstPixMap.bounds = R(5, 6, 29, 38);  // the rectangle starts above and left of the map
    EXPECT_EQ(ImageCodecPreDecompress(s.ci, &p), kErrNone);
    EXPECT_EQ(ImageCodecBandDecompress(s.ci, &p), kErrNone);
}

}  // namespace
