// Colour spaces over ICC profiles: the named spaces, spaces from profile bytes (hostile ones refused),
// equality and descriptions, and the matching cube.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/colour/colour_space.h"
#include "host/core/status.h"

namespace {

// Checks colour spaces made by name and from ICC profile bytes, and the cube that maps one space
// into another. Each test makes its own spaces, so none depends on another having run. The Rec.
// 709 space supplies the good profile: it is read back into an equal space, then copied and
// damaged one way at a time. Descriptions are compared as C++ strings, where a null reference or a
// failed conversion counts as an empty string, so a missing description fails the comparison
// instead of crashing.
std::string Text(BKStringRef s) {
    char buffer[256] = {};
    if (s == nullptr || !BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8)) return {};
    return buffer;
}

TEST(ColourSpaces, NamedSpacesAreDistinctAndDescribed) {
    struct Case {
        BKStringRef name;
        const char* description;
    };
    const Case cases[] = {{kZGColorSpaceSRGB, "sRGB IEC61966-2.1"},
                          {kZGColorSpaceITUR_709, "HDTV Rec. ITU-R BT.709"},
                          {kZGColorSpaceGenericRGB, "Generic RGB Profile"}};
    // Earlier spaces stay alive here so each new one is compared with those before it: three cases
    // give 0 + 1 + 2 = 3 checks, one per pair.
    std::vector<ZGColorSpaceRef> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ZGColorSpaceRef a = ZGColorSpaceCreateWithName(c.name), b = ZGColorSpaceCreateWithName(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(ZGColorSpaceIsColorSpace(a));
        EXPECT_TRUE(ZGColorSpaceEqual(a, b));
        BKStringRef d = ZGColorSpaceCopyProfileDescription(a);
        EXPECT_EQ(Text(d), c.description);
        if (d != nullptr) BKRelease(d);
        for (ZGColorSpaceRef other : made)
            EXPECT_FALSE(ZGColorSpaceEqual(a, other));
        made.push_back(a);
        BKRelease(b);
    }
    BKStringRef unknown =
        BKStringCreateWithCString(nullptr, "kZGColorSpaceAdobeRGB1998", kBKStringEncodingASCII);
    EXPECT_EQ(ZGColorSpaceCreateWithName(unknown), nullptr);
    BKRelease(unknown);
    for (ZGColorSpaceRef s : made)
        BKRelease(s);
}

TEST(ColourSpaces, ProfilesReadBackAndHostileBytesAreRefused) {
    ZGColorSpaceRef rec709 = ZGColorSpaceCreateWithName(kZGColorSpaceITUR_709);
    BKDataRef profile = ZGColorSpaceCopyICCProfile(rec709);
    ASSERT_NE(profile, nullptr);
    ZGColorSpaceRef again = ZGColorSpaceCreateWithICCProfile(profile);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(ZGColorSpaceEqual(again, rec709));
    BKRelease(again);

    // These bytes belong to profile, so the damaged variants are built from a copy.
    const UInt8* bytes = BKDataGetBytePtr(profile);
    const BKIndex n = BKDataGetLength(profile);
    std::vector<UInt8> copy(bytes, bytes + n);
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
    };
    std::vector<Case> cases;
    // Keeps the 128-byte ICC header and the start of the tag table, while the header still
    // declares the full size. The profile must hold at least 200 bytes for this range to be valid.
    cases.push_back({"truncated", std::vector<UInt8>(copy.begin(), copy.begin() + 200)});
    cases.push_back({"header only", std::vector<UInt8>(copy.begin(), copy.begin() + 128)});
    auto badSize = copy;
    badSize[0] = 0x7F;  // a declared size far past the bytes
    cases.push_back({"size past the end", badSize});
    auto noSignature = copy;
    noSignature[36] = 'x';
    cases.push_back({"no signature", noSignature});
    auto grey = copy;
    // Bytes 16 to 19 hold the colour space signature; copying exactly four characters leaves out
    // the terminator, which would overwrite byte 20.
    std::copy_n("GRAY", 4, grey.begin() + 16);
    cases.push_back({"not RGB", grey});
    auto badTags = copy;
    for (size_t i = 128; i < 132; ++i)
        badTags[i] = 0xFF;  // a tag count no profile could hold
    cases.push_back({"tag count past the end", badTags});
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BKDataRef d = BKDataCreate(nullptr, c.bytes.data(), static_cast<BKIndex>(c.bytes.size()));
        ZGColorSpaceRef s = ZGColorSpaceCreateWithICCProfile(d);
        // An expectation rather than an assertion, so a wrongly accepted case still releases its
        // objects and the remaining cases run.
        EXPECT_EQ(s, nullptr);
        if (s != nullptr) BKRelease(s);
        BKRelease(d);
    }
    // Other objects are not spaces.
    SInt32 v = 3;
    BKNumberRef number = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
    EXPECT_FALSE(ZGColorSpaceIsColorSpace(number));
    EXPECT_EQ(ZGColorSpaceCopyICCProfile(number), nullptr);
    BKRelease(number);
    BKRelease(profile);
    BKRelease(rec709);
}

TEST(ColourSpaces, CubeOfASpaceIntoItselfIsTheGrid) {
    ZGColorSpaceRef srgb = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
    ZGColorSpaceRef generic = ZGColorSpaceCreateWithName(kZGColorSpaceGenericRGB);
    std::vector<float> cube;
    ASSERT_EQ(ZGColorSpaceBakeCube(srgb, srgb, 5, &cube), kErrNone);
    ASSERT_EQ(cube.size(), 5u * 5 * 5 * 3);
    for (size_t i = 0; i < 125; ++i) {
        // Red varies fastest, then green, then blue. Entry 37 is 37 % 5 = 2, 7 % 5 = 2 and 37 / 25
        // = 1, so (0.5, 0.5, 0.25).
        const float want[3] = {float(i % 5) / 4, float(i / 5 % 5) / 4, float(i / 25) / 4};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(cube[i * 3 + k], want[k], 1e-3) << i;
    }
    // Into another space: grey stays grey (both white points are D65), the corners stay in range.
    ASSERT_EQ(ZGColorSpaceBakeCube(srgb, generic, 3, &cube), kErrNone);
    // Entry 13 of the 27 is the grid's centre: 13 % 3, 13 / 3 % 3 and 13 / 9 are all 1, which is
    // mid grey.
    EXPECT_NEAR(cube[13 * 3], cube[13 * 3 + 1], 2e-3);
    EXPECT_NEAR(cube[13 * 3 + 1], cube[13 * 3 + 2], 2e-3);
    for (float v : cube) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    // A single sample per axis would make the grid's divisor, size - 1, zero.
    for (int size : {1, 65})
        EXPECT_EQ(ZGColorSpaceBakeCube(srgb, generic, size, &cube), kErrParam);
    EXPECT_EQ(ZGColorSpaceBakeCube(srgb, nullptr, 8, &cube), kErrParam);
    BKRelease(srgb);
    BKRelease(generic);
}

}  // namespace
