// The pixel-format registry, worlds over memory in formats this layer does not draw, gamma and row bytes of
// pixel maps, and the image compression manager's pixel-format helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/icm_pixels.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

// Each row drives two lookups that must agree on one format. A row with 0 bits marks a format that
// is not registered: the size reads as 0 and the record lookup fails with kErrParam.
TEST(PixelFormats, SizesOfTheKnownFormats) {
    struct Case {
        OSType format;
        int16_t bits;
        uint32_t planes;
    };
    const Case cases[] = {
        {1, 1, 0},
        {2, 2, 0},
        {4, 4, 0},
        {8, 8, 0},
        {16, 16, 0},
        {24, 24, 0},
        {32, 32, 0},
        {33, 1, 0},
        {34, 2, 0},
        {36, 4, 0},
        {40, 8, 0},
        {FourCC("2vuy"), 16, 0},
        {FourCC("yuvs"), 16, 0},
        {FourCC("yuvu"), 16, 0},
        {FourCC("v408"), 32, 0},
        {FourCC("r408"), 32, 0},
        {FourCC("y420"), 8, 3},
        {FourCC("syv9"), 16, 3},
        {FourCC("b16g"), 16, 0},
        {FourCC("b32a"), 32, 0},
        {FourCC("b48r"), 48, 0},
        {FourCC("b64a"), 64, 0},
        {FourCC("cmyk"), 32, 0},
        {FourCC("BGRA"), 32, 0},
        {FourCC("ABGR"), 32, 0},
        {FourCC("RGBA"), 32, 0},
        {FourCC("24BG"), 24, 0},
        {FourCC("L555"), 16, 0},
        {FourCC("L565"), 16, 0},
        {FourCC("5551"), 16, 0},
        {FourCC("zzzz"), 0, 0},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.format));
        EXPECT_EQ(VYGetPixelSize(c.format), c.bits);
        ICMPixelFormatInfo info{};
        // The caller states its record's size before the call, because the lookup fills no more
        // than that many bytes.
        info.size = sizeof info;
        const VYStatus err = ICMGetPixelFormatInfo(c.format, &info);
        EXPECT_EQ(err, c.bits ? kErrNone : kErrParam);
        if (err == kErrNone) {
            // The mask is needed because the same word carries other flags: format 32 has the
            // drawable flag set and still counts 0 planes.
            EXPECT_EQ(info.formatFlags & kVYFormatInfoPlaneMask, c.planes);
        }
    }
    ICMPixelFormatInfo syv9{};
    syv9.size = sizeof syv9;
    ASSERT_EQ(ICMGetPixelFormatInfo(FourCC("syv9"), &syv9), kErrNone);
    EXPECT_EQ(syv9.horizontalSubsampling[1], 4);
    EXPECT_EQ(syv9.verticalSubsampling[2], 4);
    // A caller that asks for less gets less: bytes past its size stay as they were.
    ICMPixelFormatInfo small;
    // The pattern makes untouched bytes recognisable. It has to come before the size is set, since
    // it covers that field too.
    std::memset(&small, 0xAB, sizeof small);
    // Eight bytes take in formatFlags but stop short of bitsPerPixel, so the first must be filled
    // and the second must keep its pattern.
    small.size = 8;
    ASSERT_EQ(ICMGetPixelFormatInfo(32, &small), kErrNone);
    EXPECT_EQ(small.formatFlags & kVYFormatInfoDrawable, kVYFormatInfoDrawable);
    // Without the cast, a signed 16-bit field holding this pattern would promote to a negative int
    // and never equal 0xABAB.
    EXPECT_EQ(static_cast<uint16_t>(small.bitsPerPixel[0]), 0xABAB);
}

// Nothing here takes a registration back, so 'tst1' and 'tst2' stay known to whatever runs later
// in the same process. 'tst3' must stay unregistered, as the checks at the end depend on it.
TEST(PixelFormats, RegistrationAddsReplacesAndRefuses) {
    const OSType kTest = FourCC("tst1");
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    info.formatFlags = 2;  // two planes
    info.bitsPerPixel[0] = 8;
    info.bitsPerPixel[1] = 16;
    info.horizontalSubsampling[1] = 2;
    info.defaultGammaLevel = 0x1CCCC;
    ASSERT_EQ(ICMSetPixelFormatInfo(kTest, &info), kErrNone);
    // The pixel size of a format in planes is that of plane 0: 8 here, not 8 + 16.
    EXPECT_EQ(VYGetPixelSize(kTest), 8);
    info.bitsPerPixel[0] = 12;
    ASSERT_EQ(ICMSetPixelFormatInfo(kTest, &info), kErrNone);  // codecs register again at every open
    EXPECT_EQ(VYGetPixelSize(kTest), 12);
    ICMPixelFormatInfo back{};
    back.size = sizeof back;
    ASSERT_EQ(ICMGetPixelFormatInfo(kTest, &back), kErrNone);
    // The whole record is compared, size field included, which works because both were zeroed and
    // given the same size.
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);

    // A record that only fills the planes' bits (older callers): the rest reads as 0.
    ICMPixelFormatInfo brief{};
    // 36 is the shortest length taken; the table below shows 35 being refused.
    brief.size = 36;
    brief.bitsPerPixel[0] = 32;
    brief.defaultGammaLevel = 0x7777;  // past the size: not taken
    ASSERT_EQ(ICMSetPixelFormatInfo(FourCC("tst2"), &brief), kErrNone);
    // back still holds the 0x1CCCC read for 'tst1', so a gamma of 0 shows that the call wrote the
    // field and did not skip it.
    ASSERT_EQ(ICMGetPixelFormatInfo(FourCC("tst2"), &back), kErrNone);
    EXPECT_EQ(back.defaultGammaLevel, 0);

    struct Refused {
        const char* what;
        OSType format;
        int32_t size;
        uint32_t flags;
        int16_t bits;
    };
    const Refused refused[] = {
        {"a drawn depth keeps its meaning", 32, 100, 0, 24},
        {"format 0", 0, 100, 0, 8},
        {"record too short", FourCC("tst3"), 35, 0, 8},
        {"more planes than the record holds", FourCC("tst3"), 100, 15, 8},
        {"no bits", FourCC("tst3"), 100, 0, 0},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        ICMPixelFormatInfo bad{};
        bad.size = r.size;
        bad.formatFlags = r.flags;
        bad.bitsPerPixel[0] = r.bits;
        EXPECT_EQ(ICMSetPixelFormatInfo(r.format, &bad), kErrParam);
    }
    // A refused call must leave no trace: 'tst3' gained no entry from its three attempts, and 32
    // did not become 24 bits deep.
    EXPECT_EQ(VYGetPixelSize(FourCC("tst3")), 0);
    EXPECT_EQ(VYGetPixelSize(32), 32);
    EXPECT_EQ(ICMSetPixelFormatInfo(FourCC("tst3"), nullptr), kErrParam);
}

TEST(PixelFormats, WorldsOverMemoryInFormatsNotDrawnHere) {
    // A '2vuy' world is a container: its pixel size comes from the registry, CopyBits refuses it.
    PixelWorld yuv(FourCC("2vuy"), 32, 4, 64);
    // This must stop the test on failure, as the lines below dereference the world's pixel map.
    ASSERT_NE(yuv.world, nullptr);
    PixMapHandle pm = yuv.pm();
    EXPECT_EQ((*pm)->pixelSize, 16);
    EXPECT_EQ((*pm)->pixelFormat, FourCC("2vuy"));
    EXPECT_EQ(VYGetPixMapHandleRowBytes(pm), 64);
    // The two worlds get different fill bytes, so that pixels copied in either direction would
    // change one of the counts below.
    std::fill(yuv.bytes.begin(), yuv.bytes.end(), 0x5A);
    PixelWorld argb(32, 32, 4, 128);
    std::fill(argb.bytes.begin(), argb.bytes.end(), 0x11);
    const Rect r{0, 0, 4, 32};
    CopyBits(pm, argb.pm(), &r, &r, kSrcCopyMode, nullptr);
    // CopyBits returns no status, so the refusal is read through PWError after each call. Both
    // directions are tried because the format must be refused as source and as destination.
    EXPECT_EQ(PWError(), kErrColorDepth);
    CopyBits(argb.pm(), pm, &r, &r, kSrcCopyMode, nullptr);
    EXPECT_EQ(PWError(), kErrColorDepth);
    EXPECT_EQ(std::count(argb.bytes.begin(), argb.bytes.end(), 0x11), 128 * 4);
    EXPECT_EQ(std::count(yuv.bytes.begin(), yuv.bytes.end(), 0x5A), 64 * 4);

    // Its rows need only exist (a capture buffer is described before its pixels arrive); no rows do not.
    std::vector<uint8_t> mem(64);
    GWorldPtr w = nullptr;
    // Two rows of 100 pixels at 16 bits would need 200 bytes each, yet 32 bytes a row is accepted
    // below.
    const Rect wide{0, 0, 2, 100};
    EXPECT_EQ(VYNewGWorldFromPtr(&w, FourCC("2vuy"), &wide, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(mem.data()), 32),
              kErrNone);
    DisposeGWorld(w);
    EXPECT_EQ(VYNewGWorldFromPtr(&w, FourCC("2vuy"), &wide, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(mem.data()), 0),
              kErrParam);
    EXPECT_EQ(VYNewGWorldFromPtr(&w, FourCC("nope"), &wide, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(mem.data()), 32),
              kErrColorDepth);
    // Made by the host: cleared to 0, with the format's default gamma.
    ASSERT_EQ(VYNewGWorld(&w, FourCC("r408"), &r, nullptr, nullptr, 0), kErrNone);
    PixMapHandle made = GetGWorldPixMap(w);
    // 32 pixels of 32 bits make 128 bytes a row.
    EXPECT_EQ((*made)->rowBytes, 128);
    const auto* px = reinterpret_cast<const uint8_t*>((*made)->baseAddr);
    EXPECT_EQ(std::count(px, px + 128 * 4, 0), 128 * 4);
    EXPECT_EQ(VYGetPixMapHandleGammaLevel(made), 0x00023333);
    // The level and the requested level get different values, so storing both in one place would
    // show. Setting through the handle and reading through the pointer must reach the same map.
    VYSetPixMapHandleGammaLevel(made, 0x1CCCC);
    VYSetPixMapHandleRequestedGammaLevel(made, 0x10000);
    EXPECT_EQ(VYGetPixMapPtrGammaLevel(*made), 0x1CCCC);
    EXPECT_EQ(VYGetPixMapHandleRequestedGammaLevel(made), 0x10000);
    // 0x10000 would read back as 0 if it were cut to 16 bits. Only the description changes, not
    // the pixels, and the true value is put back before the world is disposed.
    VYSetPixMapPtrRowBytes(*made, 0x10000);  // a full 32-bit value
    EXPECT_EQ(VYGetPixMapPtrRowBytes(*made), 0x10000);
    VYSetPixMapPtrRowBytes(*made, 128);
    DisposeGWorld(w);
    EXPECT_EQ(VYGetPixMapHandleRowBytes(nullptr), 0);
}

TEST(PixelFormats, WantedFormatsAppendedForACodec) {
    struct Case {
        OSType produced, preferred;
        std::vector<OSType> want;
    };
    // A drawable preference moves to the front without being listed twice: 32 with 16 preferred
    // gives 16, 32, 8, 40. A produced format that is not drawn here stands alone, whatever is
    // preferred.
    const Case cases[] = {
        {32, 0, {32, 16, 8, 40}},
        {32, 32, {32, 16, 8, 40}},
        {32, 16, {16, 32, 8, 40}},
        {32, FourCC("BGRA"), {32, 16, 8, 40}},  // not a format the host draws into
        {FourCC("2vuy"), 0, {FourCC("2vuy")}},
        {FourCC("2vuy"), 32, {FourCC("2vuy")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.produced) + " " + FourCCString(c.preferred));
        // The filler marks slots that were never written.
        std::vector<OSType> list(33, 0xEEEEEEEE);
        list[0] = FourCC("b64a");  // what the codec wrote before
        // The position is both input and output: writing starts there, and the call moves it past
        // the last entry added. With four formats it ends at slot 5.
        OSType* position = list.data() + 1;
        ASSERT_EQ(ICMListWantedPixelFormats(c.produced, &position, c.preferred), kErrNone);
        ASSERT_EQ(static_cast<size_t>(position - list.data()), 1 + c.want.size());
        EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), list.begin() + 1));
        // The slot at the new position must still hold filler, so nothing was written beyond what
        // was counted.
        EXPECT_EQ(list[1 + c.want.size()], 0xEEEEEEEEu);
        EXPECT_LE(c.want.size(), static_cast<size_t>(kVYWantedPixelFormatsMax));
    }
    EXPECT_EQ(ICMListWantedPixelFormats(32, nullptr, 0), kErrParam);
}

TEST(PixelFormats, ProfileColourSpaceSuitsFormat) {
    // Builds just enough of a profile header for the check: big-endian total size at 0, colour
    // space at 16, signature at 36. Below 128 bytes none of them is written, so the "short" case
    // is 100 zero bytes.
    auto profile = [](OSType space, uint32_t size, OSType signature) {
        std::vector<uint8_t> p(std::max<uint32_t>(size, 4), 0);
        if (size >= 128) {
            StoreBE32(p.data(), size);
            StoreBE32(p.data() + 16, space);
            StoreBE32(p.data() + 36, signature);
        }
        return p;
    };
    const OSType acsp = FourCC("acsp");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        OSType format;
        bool suits;
    };
    const Case cases[] = {
        {"RGB for 32-bit", profile(FourCC("RGB "), 132, acsp), 32, true},
        {"RGB for 24-bit", profile(FourCC("RGB "), 132, acsp), 24, true},
        {"RGB for grey", profile(FourCC("RGB "), 132, acsp), 40, false},
        {"grey for grey", profile(FourCC("GRAY"), 128, acsp), 40, true},
        {"grey for 16-bit grey", profile(FourCC("GRAY"), 128, acsp), FourCC("b16g"), true},
        {"grey for colour", profile(FourCC("GRAY"), 128, acsp), 32, false},
        {"CMYK for cmyk", profile(FourCC("CMYK"), 200, acsp), FourCC("cmyk"), true},
        {"RGB for cmyk", profile(FourCC("RGB "), 200, acsp), FourCC("cmyk"), false},
        {"no signature", profile(FourCC("RGB "), 132, FourCC("xxxx")), 32, false},
        {"short", profile(FourCC("RGB "), 100, acsp), 32, false},
        {"declared size past the data",
         [&] {
             // This differs from the accepted first row only in its declared size, 5000 against
             // 132 bytes held, so that alone must cause the refusal.
             auto p = profile(FourCC("RGB "), 132, acsp);
             StoreBE32(p.data(), 5000);
             return p;
         }(),
         32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle h = HandleOf(c.bytes);
        // Starting from the opposite answer makes a call that never writes its result fail the
        // test.
        Boolean suits = !c.suits;
        // A profile that does not suit is an answer, not an error: the status stays kErrNone and
        // the verdict comes back in suits.
        EXPECT_EQ(ICMCheckHuelinkProfileColorSpace(h, 0, c.format, &suits), kErrNone);
        EXPECT_EQ(suits, c.suits);
        DisposeHandle(h);
    }
    Boolean suits = true;
    // A missing profile counts as unsuitable, while a missing place for the answer is a parameter
    // error.
    EXPECT_EQ(ICMCheckHuelinkProfileColorSpace(nullptr, 0, 32, &suits), kErrNone);
    EXPECT_FALSE(suits);
    EXPECT_EQ(ICMCheckHuelinkProfileColorSpace(nullptr, 0, 32, nullptr), kErrParam);
}

}  // namespace
