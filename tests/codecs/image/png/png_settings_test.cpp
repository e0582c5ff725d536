// The PNG compressor's settings container: what SetSettings takes and ignores, the profile atom, the
// container's checks, a copy from one instance to another, and the settings as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "codecs/image/png/png_compress_routines.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/png_encode_fixture.h"

namespace {

using namespace png_test;

// Drives a PNG compressor instance's settings in and out and compares what comes back. Atoms go in
// through Set, which builds a container handle, passes it to ImageCodecSetSettings and disposes of
// it; Settings reads the instance back through ImageCodecGetSettings and extractPNGSettings. The
// fixture opens a new instance for each test, so tests start from the defaults, but within a test
// the instance keeps its settings from call to call, and the rows of a case table build on the
// rows above them. The last test calls substituteAndAppend directly and leaves the instance alone.
class PNGSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("png "), &codec_));
    }
    void TearDown() override { CloseComponent(codec_); }

    // The instance's settings read back through GetSettings: interlace, filter, profile bytes.
    struct Read {
        // 99 is none of the values the tests expect, so an output that extractPNGSettings leaves
        // unwritten fails the comparison instead of passing as 0.
        uint32_t interlace = 99;
        OSType filter = 99;
        Bytes profile;
        bool hasProfile = false;
    };
    // The checks in here are EXPECT, because gtest's ASSERT macros need a function that returns
    // void.
    Read Settings(ComponentInstance codec) {
        Read r;
        Handle h = NewHandle(0);
        EXPECT_EQ(kErrNone, ImageCodecGetSettings(codec, h));
        // Stays null when the settings carry no profile, which is how hasProfile is decided. When
        // it is set, the handle belongs to this function and is disposed of once its bytes are
        // copied.
        Handle profile = nullptr;
        EXPECT_EQ(kErrNone, extractPNGSettings(h, &r.interlace, &r.filter, &profile));
        if (profile) {
            r.hasProfile = true;
            r.profile.assign(reinterpret_cast<uint8_t*>(*profile),
                             reinterpret_cast<uint8_t*>(*profile) + GetHandleSize(profile));
            DisposeHandle(profile);
        }
        DisposeHandle(h);
        return r;
    }
    // The handle is gone before the caller reads the settings back, so whatever Settings then
    // finds must be held by the instance itself.
    VYStatus Set(const std::vector<SettingAtom>& atoms) {
        Handle h = SettingsOf(atoms);
        const VYStatus err = ImageCodecSetSettings(codec_, h);
        DisposeHandle(h);
        return err;
    }

    ComponentInstance codec_ = nullptr;
};

TEST_F(PNGSettingsTest, ValuesTakenAndIgnored) {
    const Read defaults = Settings(codec_);
    EXPECT_EQ(0u, defaults.interlace);
    EXPECT_EQ(FourCC("bflt"), defaults.filter);
    EXPECT_FALSE(defaults.hasProfile);
    struct Case {
        std::vector<SettingAtom> atoms;
        uint32_t interlace;
        OSType filter;
    };
    // The rows run in order on one instance and state the result so far. The row with 2 still
    // expects interlace 1 from the row before it, and 'xflt' and the three-byte atom leave the
    // 'aflt' set earlier. Inserting or moving a row changes what the later ones should expect.
    const Case cases[] = {
        {{{FourCC("ilac"), BE32Bytes(1)}}, 1, FourCC("bflt")},
        {{{FourCC("ilac"), BE32Bytes(2)}}, 1, FourCC("bflt")},  // 2 is ignored
        {{{FourCC("pngf"), BE32Bytes(4)}}, 1, 4},
        {{{FourCC("pngf"), BE32Bytes(5)}}, 1, 4},  // 5 is ignored
        {{{FourCC("pngf"), BE32Bytes(FourCC("aflt"))}, {FourCC("ilac"), BE32Bytes(0)}}, 0, FourCC("aflt")},
        {{{FourCC("pngf"), BE32Bytes(FourCC("xflt"))}}, 0, FourCC("aflt")},
        {{{FourCC("pngf"), {0, 0, 1}}}, 0, FourCC("aflt")},  // too short to read
        {{{FourCC("pngf"), BE32Bytes(0)}, {FourCC("zzzz"), BE32Bytes(1)}}, 0, 0},
    };
    for (const Case& c : cases) {
        // An ignored value or an unknown atom such as 'zzzz' is no error: the call still returns
        // kErrNone, and only the read-back shows what was taken.
        EXPECT_EQ(kErrNone, Set(c.atoms));
        const Read r = Settings(codec_);
        EXPECT_EQ(c.interlace, r.interlace);
        EXPECT_EQ(c.filter, r.filter);
    }
}

TEST_F(PNGSettingsTest, HandlesAndContainerChecks) {
    // Both values differ from the defaults (0 and 'bflt'), so a rejected container that reset the
    // settings would be noticed at the end, as well as one that was applied.
    ASSERT_EQ(kErrNone, Set({{FourCC("ilac"), BE32Bytes(1)}, {FourCC("pngf"), BE32Bytes(2)}}));
    // No handle, or an empty one: nothing changes.
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(codec_, nullptr));
    Handle empty = NewHandle(0);
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(codec_, empty));
    DisposeHandle(empty);
    // Fewer than the 20 bytes that reach the root's type (none read past the handle), or a root
    // that is not 'sean': -50, nothing changes.
    for (Size size : {10, 16, 19}) {
        Handle few = NewHandleClear(size);
        EXPECT_EQ(kErrParam, ImageCodecSetSettings(codec_, few)) << size;
        DisposeHandle(few);
    }
    Handle other = SettingsOf({{FourCC("ilac"), BE32Bytes(0)}});
    // The container is well formed apart from the four bytes at offset 16, the root's type. It
    // carries interlace 0, so applying it in spite of the error would turn the 1 below into 0.
    StoreBE32(reinterpret_cast<uint8_t*>(*other) + 16, FourCC("xean"));
    EXPECT_EQ(kErrParam, ImageCodecSetSettings(codec_, other));
    DisposeHandle(other);
    const Read r = Settings(codec_);
    EXPECT_EQ(1u, r.interlace);
    EXPECT_EQ(2u, r.filter);
    // Null is treated differently in the two directions: SetSettings accepts it as nothing to do,
    // GetSettings has nowhere to write and returns kErrParam.
    EXPECT_EQ(kErrParam, ImageCodecGetSettings(codec_, nullptr));
}

TEST_F(PNGSettingsTest, ProfileAtomSetsAndRemoves) {
    // Nine bytes is not a multiple of two or four, so any padding returned with the profile would
    // break the equality.
    const Bytes profile = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(kErrNone, Set({{FourCC("iccp"), profile}}));
    Read r = Settings(codec_);
    ASSERT_TRUE(r.hasProfile);
    EXPECT_EQ(profile, r.profile);
    // Another atom without 'iccp' keeps the profile; an empty 'iccp' removes it.
    ASSERT_EQ(kErrNone, Set({{FourCC("ilac"), BE32Bytes(1)}}));
    EXPECT_TRUE(Settings(codec_).hasProfile);
    ASSERT_EQ(kErrNone, Set({{FourCC("iccp"), {}}}));
    EXPECT_FALSE(Settings(codec_).hasProfile);
}

TEST_F(PNGSettingsTest, CopiedToAnotherInstance) {
    // A length of 300 does not fit in one byte, so the copy also depends on the wider part of the
    // size being right.
    const Bytes profile(300, 0x42);
    ASSERT_EQ(kErrNone, Set({{FourCC("ilac"), BE32Bytes(1)},
                          {FourCC("pngf"), BE32Bytes(FourCC("aflt"))},
                          {FourCC("iccp"), profile}}));
    Handle h = NewHandle(0);
    ASSERT_EQ(kErrNone, ImageCodecGetSettings(codec_, h));
    ComponentInstance other = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("png "), &other));
    // What GetSettings wrote goes in untouched, which requires the writer and the reader to agree
    // on the container's layout.
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(other, h));
    const Read r = Settings(other);
    EXPECT_EQ(1u, r.interlace);
    EXPECT_EQ(FourCC("aflt"), r.filter);
    EXPECT_EQ(profile, r.profile);
    DisposeHandle(h);
    CloseComponent(other);
}

TEST_F(PNGSettingsTest, SettingsAsText) {
    struct Case {
        std::vector<SettingAtom> atoms;
        std::string text;
    };
    // These rows accumulate too. The empty container in the first changes nothing and shows the
    // defaults; the third still says Adam7 because of the second, until the fourth sets interlace
    // back to 0.
    const Case cases[] = {
        {{}, "Interlace: none\rFilter: best\r"},
        {{{FourCC("ilac"), BE32Bytes(1)}}, "Interlace: Adam7\rFilter: best\r"},
        {{{FourCC("pngf"), BE32Bytes(FourCC("aflt"))}}, "Interlace: Adam7\rFilter: adaptive\r"},
        {{{FourCC("pngf"), BE32Bytes(0)}, {FourCC("ilac"), BE32Bytes(0)}}, "Interlace: none\rFilter: none\r"},
        {{{FourCC("pngf"), BE32Bytes(4)}}, "Interlace: none\rFilter: Paeth\r"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kErrNone, Set(c.atoms));
        Handle text = nullptr;
        ASSERT_EQ(kErrNone, ImageCodecGetSettingsAsText(codec_, &text));
        ASSERT_NE(nullptr, text);
        // The length comes from the handle's size, so a terminating zero counted in the text would
        // make the strings differ.
        EXPECT_EQ(c.text, std::string(*text, static_cast<size_t>(GetHandleSize(text))));
        DisposeHandle(text);
    }
    EXPECT_EQ(kErrParam, ImageCodecGetSettingsAsText(codec_, nullptr));
}

TEST_F(PNGSettingsTest, SubstitutionFromTheSecondCharacter) {
    // Builds a Pascal string: a length byte, then the characters. One byte of length limits the
    // cases to 255 characters.
    auto pascal = [](const std::string& s) {
        Bytes b{static_cast<uint8_t>(s.size())};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    struct Case {
        std::string string;
        const char* substitute;
        std::string text;
    };
    // The search starts at index 1. In "^0 and ^0" the mark at index 0 is passed over and the one
    // at index 7 replaced; in "a^0^0" the mark at index 1 is replaced and the next one stays. A
    // carriage return is added in every case, also where nothing is substituted.
    const Case cases[] = {
        {"Filter: ^0", "Paeth", "Filter: Paeth\r"},
        {"^0 first", "x", "^0 first\r"},   // not from the first character
        {"^0 and ^0", "y", "^0 and y\r"},  // the first one found from the second character on
        {"a^0^0", "z", "az^0\r"},          // only the first
        {"no mark", "z", "no mark\r"},
        {"kept ^0", nullptr, "kept ^0\r"},
    };
    for (const Case& c : cases) {
        Handle text = NewHandle(0);
        const Bytes s = pascal(c.string);
        // Held in a local so that the bytes outlive the call below, which takes a bare pointer. A
        // null substitute is passed on as null and leaves the mark in the text.
        const Bytes sub = c.substitute ? pascal(c.substitute) : Bytes{};
        ASSERT_EQ(kErrNone, substituteAndAppend(s.data(), c.substitute ? sub.data() : nullptr, text));
        EXPECT_EQ(c.text, std::string(*text, static_cast<size_t>(GetHandleSize(text))));
        DisposeHandle(text);
    }
}

}  // namespace
