// The reader's foundations: the tile and level helpers, the byte helpers, the names, the draw place and the
// spatial info's stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <string>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Steps are integer halvings until the value is at most 64. Halving drops the remainder, so 129
// becomes 64 in one step while 130 becomes 65 and needs a second. The count is both returned and
// stored, and the output pointer may be null.
TEST(FPXHelpers, StepsLevelsAndMultiplesOf64) {
    const struct {
        UInt32 v, steps;
    } steps[] = {{0, 0}, {64, 0}, {65, 1}, {128, 1}, {129, 1}, {130, 2}, {4096, 6}, {0xFFFFFFFF, 26}};
    for (const auto& c : steps) {
        UInt32 out = 99;
        EXPECT_EQ(GetStepsInto64(c.v, &out), c.steps) << c.v;
        EXPECT_EQ(out, c.steps) << c.v;
    }
    EXPECT_EQ(GetStepsInto64(100, nullptr), 1u);
    // A 4096 x 3072 image has 7 resolution levels.
    EXPECT_EQ(1 + std::max(GetStepsInto64(4096, nullptr), GetStepsInto64(3072, nullptr)), 7u);

    const struct {
        UInt32 full, target, n;
    } logs[] = {{1024, 600, 1}, {1024, 512, 2}, {1024, 100, 4}, {1024, 1, 11}, {1024, 0, 11}, {1, 0, 1}, {0xFFFFFFFF, 0, 32}, {0xFFFFFFFF, 1, 32}};
    // Counts halvings until the value is below the target or reaches zero. Equality does not stop
    // it: 1024 against 512 goes on to 256 and gives 2. Zero ends the count for a target of 0,
    // which nothing can be below, so 1024 gives 11.
    for (const auto& c : logs) EXPECT_EQ(FPXShlb_GetLogTwo(c.full, c.target), c.n) << c.full << " " << c.target;

    const struct {
        UInt32 v, smaller, bigger;
    } multiples[] = {{0, 0, 64},        {1, 0, 64},         {63, 0, 64},       {64, 64, 64},
                     {65, 64, 128},     {128, 128, 128},    {130, 128, 192},   {6399936, 6399872, 6399936},
                     {0xFFFFFFFF, 6399872, 6399936}};
    // Exact multiples stay as they are, except that 0 rounds up to 64, so the bigger result is
    // never empty. Results are capped at 99999 tiles, 6399936, and the smaller one stops a tile
    // below that, at 6399872, even for an input of exactly 6399936.
    for (const auto& c : multiples) {
        EXPECT_EQ(FPXShlb_ToMultiplyOf64Smaller(c.v), c.smaller) << c.v;
        EXPECT_EQ(FPXShlb_ToMultiplyOf64Bigger(c.v), c.bigger) << c.v;
    }
    EXPECT_EQ(FPXShlb_GetLength(3, 4), 5.0f);
    EXPECT_EQ(FPXShlb_GetBigger(2.5, 2.5), 2.5);
    EXPECT_EQ(FPXShlb_GetBigger(-1, 3), 3);
    EXPECT_EQ(FPXShlb_CloseEnough(1.0f, 1.05f, 0.1f), 1);
    EXPECT_EQ(FPXShlb_CloseEnough(1.0f, 1.2f, 0.1f), 0);
    EXPECT_EQ(FPXShlb_CloseEnough(1.0f, 1.1f, 0.1f), 0) << "below the tolerance only";
}

// One 16-byte array feeds every reader, so the results can be compared. Bytes 4 to 7 are two
// separate 16-bit fields in a class identifier, C154 and 11CE, but a single 32-bit number in a
// file time, 11CEC154.
TEST(FPXHelpers, LittleEndianNumbersAndClassIdentifiers) {
    const UInt8 bytes[16] = {0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                             0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};
    EXPECT_EQ(GetLittleEndianWORD(bytes + 4), 0xC154);
    EXPECT_EQ(FPXShlb_GetLittleEndianULONG(bytes), 0x56616700u);
    CLSID id;
    GetCLSID(&id, bytes);
    EXPECT_EQ(id.data1, 0x56616700u);
    EXPECT_EQ(id.data2, 0xC154);
    EXPECT_EQ(id.data3, 0x11CE);
    UInt32 w[4];
    GetCLSIDWords(id, w);
    EXPECT_EQ(w[0], 0x56616700u);
    EXPECT_EQ(w[1], 0xC15411CEu);
    // The last eight bytes of the identifier are not a little-endian number; they are packed in
    // the order they are stored, 85 53 00 AA.
    EXPECT_EQ(w[2], 0x855300AAu);
    EXPECT_EQ(w[3], 0x00A1F95Bu);
    CLSID other = id;
    EXPECT_TRUE(CLSIDsAreEqual(id, other));
    // Flips one bit in the very last byte, so a comparison that stopped short of the end would be
    // caught.
    other.data4[7] ^= 1;
    EXPECT_FALSE(CLSIDsAreEqual(id, other));
    FILETIME t;
    GetFILETIME(&t, bytes);
    EXPECT_EQ(t.dwLowDateTime, 0x56616700u);
    EXPECT_EQ(t.dwHighDateTime, 0x11CEC154u);

    UInt8 b0 = 0, b1 = 0, b3 = 0;
    // Bytes come out lowest first, and a null output is skipped without shifting the others: 0x22
    // is dropped and b3 still gets 0x11.
    BreakULONGToBYTEs(0x11223344, &b0, &b1, nullptr, &b3);
    EXPECT_EQ(b0, 0x44);
    EXPECT_EQ(b1, 0x33);
    EXPECT_EQ(b3, 0x11);
    EXPECT_EQ(GetHiWordFromLong(0xABCD1234), 0xABCDu);
    EXPECT_EQ(GetLowWordFromLong(0xABCD1234), 0x1234u);
    EXPECT_EQ(HighBitSet(0x8000), 1);
    EXPECT_EQ(HighBitSet(0x7FFF), 0);
    EXPECT_TRUE(ThreeWORDsAreEqual(7, 7, 7));
    EXPECT_FALSE(ThreeWORDsAreEqual(7, 7, 8));
}

TEST(FPXHelpers, Names) {
    // One buffer is reused for all the names, so each builder must also write its own terminator
    // or the tail of a longer earlier name would show.
    char b[kVYFPXNameBufferSize];
    const struct {
        void (*build)(char*, SInt32);
        SInt32 n;
        const char* want;
    } numbered[] = {
        {GetResolutionName, 3, "Resolution 0003"},
        {GetSubImageHdrName, 0, "Subimage 0000 Header"},
        {GetSubImageDataName, 0, "Subimage 0000 Data"},
        {GetICCProfileName, 1, "ICC Profile 0001"},
        {GetImageDescName, 1, "\x05" "Data Object 000001"},
        {GetImageStoreName, 12, "Data Object Store 000012"},
        {GetTransformName, 2, "\x05" "Transform 000002"},
    };
    for (const auto& c : numbered) {
        c.build(b, c.n);
        EXPECT_STREQ(b, c.want);
        c.build(nullptr, c.n);  // left alone
    }
    const struct {
        void (*build)(char*);
        const char* want;
    } plain[] = {
        {GetSummaryInfoName, "\x05SummaryInformation"},
        {GetImageContentName, "\x05Image Contents"},
        {GetImageInfoName, "\x05Image Info"},
        {GetGlobalInfoName, "\x05Global Info"},
    };
    for (const auto& c : plain) {
        c.build(b);
        EXPECT_STREQ(b, c.want);
    }
}

// The rows are wider than the image on purpose: 400 bytes hold 100 pixels while the bounds are 90
// wide, so stride and width cannot be confused.
TEST(FPXDrawPlace, UpdateFromThePixelMap) {
    std::vector<char> pixels(100 * 400);
    PixMap pm{};
    pm.baseAddr = pixels.data();
    pm.rowBytes = 0xC000 | 400;  // the two flag bits on top
    pm.pixelSize = 32;
    pm.pixelFormat = k32ARGBPixelFormat;
    FPXDrawPlace dp{};
    const Rect bounds{0, 0, 100, 90};
    ASSERT_EQ(FPXShlb_UpdateDrawPlace(nullptr, pm, bounds, &dp), kErrNone);
    EXPECT_EQ(dp.rowBytes, 400);
    EXPECT_EQ(dp.pixelSize, 32);
    EXPECT_EQ(dp.height, 100);
    EXPECT_EQ(dp.width, 90);
    // What remains of a row after one tile of 64 four-byte pixels: 400 - 256 = 144, the distance
    // from the end of one tile row to the start of the next. The padding below is the same idea
    // for the whole width, 400 - 360 = 40.
    EXPECT_EQ(dp.tileRowSkip, 400 - 256);
    EXPECT_EQ(dp.rowPadding, 400 - 360);
    EXPECT_EQ(dp.bufferStart, pixels.data());
    EXPECT_EQ(dp.writePtr, pixels.data());
    EXPECT_EQ(dp.bufferEnd, pixels.data() + 100 * 400);
    EXPECT_EQ(dp.intersection.bottom, 100);
    OSType format = 0;
    ASSERT_EQ(GetDrawPlacePixFormat(&dp, &format), kErrNone);
    EXPECT_EQ(format, k32ARGBPixelFormat);
    EXPECT_EQ(GetDrawPlacePixFormat(nullptr, &format), kErrParam);
    EXPECT_EQ(GetDrawPlacePixFormat(&dp, nullptr), kErrParam);
    EXPECT_EQ(SetDrawPlacePixFormat(kVYFPXPixelFormatAYCC, nullptr), kErrParam);
    ASSERT_EQ(SetDrawPlacePixFormat(kVYFPXPixelFormatAYCC, &dp), kErrNone);
    EXPECT_EQ(dp.pixMap.pixelFormat, kVYFPXPixelFormatAYCC);
}

// The colour type selects the pixel format and the depth selects the pixel size, with 24 bits
// stored in 32. An unknown type is no error: its depth is still applied and the format is left
// alone. A depth of 16 or 0 is refused.
TEST(FPXDrawPlace, DepthAndPixelFormatFromTheColourDescription) {
    const struct {
        OSType type;
        SInt16 depth;
        VYStatus status;
        SInt16 pixelSize;
        OSType format;  // kept: 0x1234
    } cases[] = {
        {kVYFPXColour8Alpha, 8, kErrNone, 8, k8IndexedPixelFormat},
        {8, 8, kErrNone, 8, k8IndexedPixelFormat},
        {24, 24, kErrNone, 32, k32ARGBPixelFormat},
        {kVYFPXColourGreyAlpha, 32, kErrNone, 32, k32ARGBPixelFormat},
        {kVYFPXColourRGBA, 32, kErrNone, 32, k32ARGBPixelFormat},
        {kVYFPXColourPhotoYCC, 24, kErrNone, 32, kVYFPXPixelFormatAYCC},
        {kVYFPXColourPhotoYCCA, 32, kErrNone, 32, kVYFPXPixelFormatAYCC},
        {FourCC("XXXX"), 24, kErrNone, 32, 0x1234},
        {24, 16, kErrParam, 77, 0x1234},
        {24, 0, kErrParam, 77, 0x1234},
    };
    for (const auto& c : cases) {
        FPXDrawPlace dp{};
        // Marker values that no accepted row yields for the size, so a refused row that still
        // reads 77 and 0x1234 proves that nothing was written before the depth was checked.
        dp.pixelSize = 77;
        dp.pixMap.pixelFormat = 0x1234;
        EXPECT_EQ(SetDrawPlaceDepthAndPixFormat(FPXColorDescription{c.type, 0, 0, c.depth}, &dp), c.status);
        EXPECT_EQ(dp.pixelSize, c.pixelSize) << std::hex << c.type;
        EXPECT_EQ(dp.pixMap.pixelFormat, c.format) << std::hex << c.type;
    }
    EXPECT_EQ(SetDrawPlaceDepthAndPixFormat(FPXColorDescription{24, 0, 0, 24}, nullptr), kErrParam);
}

// Pins the byte offsets of the stored form, which is written into image descriptions and must not
// follow the compiler's layout. Array fields are checked at their ends: roi[3] at 52 puts the
// array's start at 40, and affine[15] at 116 puts that one's start at 56.
TEST(FPXOverviewRecord, StoredBigEndianFieldByField) {
    FPXOverview o{};
    o.height = 3072;
    o.width = 4096;
    o.numResolutions = 7;
    o.numLevels = 7;
    o.displayWidth = 1.5f;
    o.contrast = -2.0f;
    o.hasROI = 1;
    o.roi[3] = 1.0f;
    o.affine[15] = 0.25f;
    o.colorTwist[0] = 3.0f;
    o.colorDesc = {kVYFPXColourPhotoYCCA, 0, 1, 32};
    o.hasColorTwist = 1;
    UInt8 stored[kVYFPXOverviewStoredSize];
    FPXOverviewStore(o, stored);
    EXPECT_EQ(LoadBE32(stored + 0), 3072u);
    EXPECT_EQ(LoadBE32(stored + 4), 4096u);
    EXPECT_EQ(LoadBE32(stored + 16), 0x3FC00000u);  // 1.5
    EXPECT_EQ(LoadBE32(stored + 32), 0xC0000000u);  // -2.0
    EXPECT_EQ(stored[36], 1);
    EXPECT_EQ(LoadBE32(stored + 52), 0x3F800000u);   // roi height
    EXPECT_EQ(LoadBE32(stored + 116), 0x3E800000u);  // affine[15]
    EXPECT_EQ(LoadBE32(stored + 120), 0x40400000u);  // twist[0]
    EXPECT_EQ(LoadBE32(stored + 184), kVYFPXColourPhotoYCCA);
    EXPECT_EQ(stored[189], 1);
    EXPECT_EQ(LoadBES16(stored + 190), 32);
    EXPECT_EQ(stored[192], 1);
    FPXOverview back{};
    FPXOverviewLoad(stored, &back);
    // Compares the whole record, so the fields left at zero must survive the round trip as well.
    EXPECT_EQ(0, std::memcmp(&back, &o, sizeof o));
}

// A constructor cannot return a status, so the object records it in its flag and the creator reads
// it afterwards.
struct Refuses : TFPXBasicObject {
    explicit Refuses(VYStatus s) { SetConstructorFlag(s); }
};

TEST(FPXBasicObject, CreatorDeletesARefusedObject) {
    // A non-null marker that must never be followed: finding null after the refusal proves that
    // the creator cleared the pointer itself. After a success the caller owns the object and
    // deletes it.
    Refuses* r = reinterpret_cast<Refuses*>(1);
    EXPECT_EQ(FPXCreateChecked(&r, VYStatus{-50004}), -50004);
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(FPXCreateChecked(&r, VYStatus{0}), kErrNone);
    EXPECT_EQ(r->GetConstructorFlag(), 0);
    delete r;
}

}  // namespace
