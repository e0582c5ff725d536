/*
 * Checks conversions between file names, file URLs, colon-separated paths, aliases and string
 * handles, mostly from tables of inputs and expected results. Text passes through C strings,
 * BKString references and handles, and small helpers turn the last two back into std::string for
 * comparing. The alias tests need a real folder, so they work in a temporary one and compare
 * targets by file reference and not by alias bytes. Strings and handles that a test creates or
 * receives are released by that test.
 */
#include "common/names/file_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

// The length is the handle's size, since text handles have no terminator. For a handle that does
// have one, the zero byte would be part of the result.
std::string HandleText(Handle h) {
    return std::string(*h, static_cast<size_t>(GetHandleSize(h)));
}

// The caller owns the returned reference and must give it to BKRelease.
BKStringRef Str(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

// The text and its terminator must fit in 512 bytes, otherwise the expectation fails.
std::string ToStd(BKStringRef s) {
    char buf[512];
    EXPECT_TRUE(BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8));
    return buf;
}

// Slashes turn into colons, so a colon decoded from %3A has to become a slash to stay distinct
// from a separator. An absolute path starts with the volume name and no colon, "./" vanishes, and
// "../" leaves a leading colon. The scheme and localhost match in any letter case, and the
// ";type=i" part is dropped.
TEST(FileURLToPath, ConvertsURLsToColonPaths) {
    struct Case {
        const char* url;
        bool requireAbsolute;
        VYStatus err;
        bool absolute;
        // Null where an error is expected; the handle's contents are then not examined.
        const char* path;
    } cases[] = {
        {"file:///Volume/Folder/My%20Movie.mov", true, kErrNone, true, "Volume:Folder:My Movie.mov"},
        {"file://localhost/Volume/a", true, kErrNone, true, "Volume:a"},
        {"FILE://LOCALHOST/V/a", true, kErrNone, true, "V:a"},
        {"<URL:file:///V/a%3Ab>", true, kErrNone, true, "V:a/b"},  // an encoded ':' becomes '/'
        {"../clip.mov", false, kErrNone, false, ":clip.mov"},
        {"./a/b;type=i", false, kErrNone, false, "a:b"},
        {"file:///V/%4a%4B", true, kErrNone, true, "V:JK"},
        {"file:///V/50%", true, kErrNone, true, "V:50%"},  // a lone '%' is copied
        {"clip.mov", true, kErrParam, false, nullptr},
        {"http://host/a", false, kErrParam, true, nullptr},
    };
    for (const Case& c : cases) {
        Handle h = NewHandle(0);
        // Starts as the opposite of the expected answer, so a call that leaves it alone fails. The
        // rows with an error expect it to be set as well.
        Boolean absolute = !c.absolute;
        EXPECT_EQ(c.err, FileURLToPath(c.url, h, c.requireAbsolute, &absolute)) << c.url;
        EXPECT_EQ(c.absolute, absolute) << c.url;
        if (c.path) {
            EXPECT_EQ(c.path, HandleText(h)) << c.url;
        }
        DisposeHandle(h);
    }
}

// The extension is put in upper case and filled with spaces to four characters, so "mov" gives
// 'MOV '. Zero stands for no code: with no dot, with more than four characters, or with the file
// type 'MooV'. A character outside ASCII becomes '?', and none of these cases is an error.
TEST(FileNameExtension, ExtractsFourCharCodes) {
    struct Case {
        const char* name;
        OSType fileType;
        OSType code;
    } cases[] = {
        {"clip.mov", FourCC("MooV"), 0},
        {"clip.mov", FourCC("TEXT"), FourCC("MOV ")},
        {"clip.mov", 0, FourCC("MOV ")},
        {"photo.jpeg", FourCC("????"), FourCC("JPEG")},
        {"a.mpeg4", 0, 0},  // more than four characters
        {"noext", 0, 0},
        {"dot.", 0, FourCC("    ")},  // a lone dot gives four spaces
        {"caf\xC3\xA9.\xC3\xA9x", 0, FourCC("?X  ")},
    };
    for (const Case& c : cases) {
        BKStringRef s = Str(c.name);
        // Starts as neither zero nor a real code, so an expected 0 has to be written by the call.
        OSType code = 1;
        EXPECT_EQ(kErrNone, VYGetFileNameExtensionBKString(s, c.fileType, &code));
        EXPECT_EQ(FourCCString(c.code), FourCCString(code)) << c.name;
        BKRelease(s);
    }
}

// The limit counts the whole name with its new extension: "clip.mpeg" has 9 characters, so it fits
// in 9 but not in 8, where the name stays as it was. Trailing spaces or a zero in the code don't
// reach the name.
TEST(FileNameExtension, UpdatesWithinTheLengthLimit) {
    struct Case {
        const char* name;
        OSType code;
        BKIndex maxLength;
        bool fits;
        const char* result;
    } cases[] = {
        {"clip.avi", FourCC("mov "), 63, true, "clip.mov"},
        {"clip.avi", 0, 63, true, "clip"},  // code 0 removes the extension
        {"clip", FourCC("mp4\0"), 63, true, "clip.mp4"},
        {"clip.avi", FourCC("mpeg"), 8, false, "clip.avi"},
        {"clip.avi", FourCC("mpeg"), 9, true, "clip.mpeg"},
    };
    for (const Case& c : cases) {
        BKStringRef src = Str(c.name);
        // The update edits the string in place, so it needs a mutable copy; the 0 sets no limit on
        // its length.
        BKMutableStringRef s = BKStringCreateMutableCopy(kBKAllocatorDefault, 0, src);
        // Taken before the update, because it tells the call which part of the name to replace.
        const BKRange given = VYParseFileNameExtensionBKString(s);
        Boolean fits = !c.fits;
        const BKRange r = VYUpdateFileNameExtensionBKString(s, given, c.code, c.maxLength, &fits);
        EXPECT_EQ(c.fits, fits) << c.name;
        EXPECT_EQ(c.result, ToStd(s)) << c.name;
        if (!c.fits) {
            EXPECT_EQ(given.location, r.location);
            EXPECT_EQ(given.length, r.length);
        } else {
            EXPECT_EQ(given.location, r.location);
            // The returned range runs from the old start to the end of the new name. Bytes can be
            // counted as characters here because the names are ASCII.
            EXPECT_EQ(static_cast<BKIndex>(ToStd(s).size()) - given.location, r.length);
        }
        BKRelease(s);
        BKRelease(src);
    }
}

// Both calls change the code in place, and the second works on the result of the first, so the 'm'
// that was small at the start and the 'P' that was not both end up small. The digit and the
// underscore stay.
TEST(OSTypeCase, ChangesOnlyLetters) {
    OSType t = FourCC("mP4_");
    OSTypeUpcase(&t);
    EXPECT_EQ(FourCC("MP4_"), t);
    OSTypeDowncase(&t);
    EXPECT_EQ(FourCC("mp4_"), t);
    EXPECT_TRUE(VYIsGenericFileType(FourCC("BIN ")));
    EXPECT_FALSE(VYIsGenericFileType(FourCC("MooV")));
}

TEST(StringHandles, ConvertWithAndWithoutLoss) {
    BKStringRef s = Str("caf\xC3\xA9");
    Handle h = nullptr;
    ASSERT_TRUE(VYBKStringGetCStringHandle(s, kBKStringEncodingUTF8, &h));
    // Five bytes of UTF-8, since the accented letter takes two, and the terminator.
    EXPECT_EQ(6, GetHandleSize(h));
    EXPECT_EQ(std::string("caf\xC3\xA9", 5), std::string(*h, 5));
    EXPECT_EQ(0, (*h)[5]);
    BKStringRef back = VYBKStringCreateWithCStringHandle(kBKAllocatorDefault, h, kBKStringEncodingUTF8);
    EXPECT_TRUE(BKEqual(s, back));
    BKRelease(back);
    DisposeHandle(h);

    // The accented letter has no ASCII form, so the exact conversion fails. h still held the old
    // pointer, so the null shows that a failure clears it; the lossy call puts '?' in its place.
    EXPECT_FALSE(VYBKStringGetTextHandle(s, kBKStringEncodingASCII, &h));
    EXPECT_EQ(nullptr, h);
    ASSERT_TRUE(VYBKStringGetTextHandleLossy(s, kBKStringEncodingASCII, &h));
    EXPECT_EQ("caf?", HandleText(h));
    DisposeHandle(h);

    // The string has four characters, and a range of 5 from index 2 would end at 7.
    EXPECT_FALSE(VYBKStringGetTextHandleWithRange(s, 2, 5, kBKStringEncodingUTF8, &h));  // past the end
    ASSERT_TRUE(VYBKStringGetCharacterHandleWithRange(s, 1, 3, &h));
    // Three characters of 16 bits each, with no terminator.
    EXPECT_EQ(6, GetHandleSize(h));
    BKStringRef chars = VYBKStringCreateWithCharacterHandle(kBKAllocatorDefault, h);
    EXPECT_EQ("af\xC3\xA9", ToStd(chars));
    BKRelease(chars);
    DisposeHandle(h);

    // A C-string handle without its terminator is read only up to its end.
    Handle unterminated = NewHandle(3);
    BlockMoveData("abc", *unterminated, 3);
    BKStringRef abc =
        VYBKStringCreateWithCStringHandle(kBKAllocatorDefault, unterminated, kBKStringEncodingUTF8);
    EXPECT_EQ("abc", ToStd(abc));
    BKRelease(abc);
    DisposeHandle(unterminated);
    BKRelease(s);
}

// Each test gets its own fixture object and so its own temporary folder, which keeps the files of
// one test out of the other.
class AliasURLTest : public ::testing::Test {
  protected:
    FSRef Folder() {
        FSRef ref{};
        EXPECT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.path().c_str()), &ref, nullptr));
        return ref;
    }
    ScopedTempDir dir_;
};

TEST_F(AliasURLTest, ExistingAndMissingFilesRoundTrip) {
    ASSERT_TRUE(WriteFileBytes(dir_.Join("movie one.mov"), "x"));
    const FSRef folder = Folder();
    // Only the first of the two names exists on disk. Both must give an alias that can be used.
    for (const char* name : {"movie one.mov", "not yet.mov"}) {
        BKStringRef n = Str(name);
        AliasHandle alias = nullptr;
        Boolean isDirectory = true;
        const VYStatus made = VYFSNewAliasMinimalBKString(&folder, n, &alias, &isDirectory);
        // A missing file may be reported as not found, yet the alias is still made, which the next
        // check requires.
        EXPECT_TRUE(made == kErrNone || made == kErrFileNotFound) << made;
        ASSERT_NE(nullptr, alias);

        Handle url = nullptr;
        ASSERT_EQ(kErrNone, VYAliasToURL(alias, &url)) << name;
        // Reads up to a zero byte, so this relies on the URL handle being terminated.
        const std::string text(*url);
        EXPECT_EQ(0u, text.rfind("file://", 0)) << text;
        // The space has to be escaped: "movie one.mov" must appear as "movie%20one.mov".
        const std::string escaped = std::string(name).replace(std::string(name).find(' '), 1, "%20");
        EXPECT_NE(std::string::npos, text.find(escaped)) << text;

        // Back to a path and to an alias naming the same target.
        Handle path = NewHandle(0);
        ASSERT_EQ(kErrNone, FileURLToPath(text.c_str(), path, true, nullptr));
        EXPECT_NE(std::string::npos, HandleText(path).find(name));
        DisposeHandle(path);

        AliasHandle again = nullptr;
        ASSERT_EQ(kErrNone, VYURLToAlias(url, &again));
        FSRef parentA{}, parentB{};
        KFSUniStr255 nameA{}, nameB{};
        // Resolves to the parent folder and a name instead of the target itself, which also works
        // for the file that doesn't exist.
        ASSERT_EQ(kErrNone, VYFSResolveAliasUnicode(nullptr, alias, &parentA, &nameA, nullptr));
        ASSERT_EQ(kErrNone, VYFSResolveAliasUnicode(nullptr, again, &parentB, &nameB, nullptr));
        EXPECT_EQ(kErrNone, FSCompareFSRefs(&parentA, &parentB));
        EXPECT_EQ(kErrNone, FSCompareFSRefs(&parentA, &folder));
        EXPECT_EQ(nameA.length, nameB.length);
        DisposeHandle(again);
        DisposeHandle(url);
        DisposeHandle(alias);
        BKRelease(n);
    }
}

TEST_F(AliasURLTest, RelativeURLOnAnchorLandsInTheAnchorsFolder) {
    ASSERT_TRUE(WriteFileBytes(dir_.Join("anchor.mov"), "a"));
    ASSERT_TRUE(WriteFileBytes(dir_.Join("media.dat"), "m"));
    const FSRef folder = Folder();
    BKStringRef n = Str("anchor.mov");
    AliasHandle anchor = nullptr;
    ASSERT_EQ(kErrNone, VYFSNewAliasMinimalBKString(&folder, n, &anchor, nullptr));
    Handle rel = nullptr;
    // Nine characters and the terminator make the size 10.
    ASSERT_EQ(kErrNone, PtrToHand("media.dat", &rel, 10));
    AliasHandle alias = nullptr;
    // The URL is taken relative to the folder that holds anchor.mov, so the result is the file
    // beside it.
    ASSERT_EQ(kErrNone, VYURLToAliasOnAnchor(anchor, rel, &alias));
    FSRef target{}, expected{};
    ASSERT_EQ(kErrNone, FSResolveAlias(nullptr, alias, &target, nullptr));
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.Join("media.dat").c_str()), &expected,
                                   nullptr));
    EXPECT_EQ(kErrNone, FSCompareFSRefs(&target, &expected));

    // Other schemes are refused; a missing folder is a parameter error.
    Handle http = nullptr;
    ASSERT_EQ(kErrNone, PtrToHand("http://example.com/a.mov", &http, 25));
    AliasHandle none = nullptr;
    EXPECT_EQ(kErrParam, VYURLToAlias(http, &none));
    Handle missing = nullptr;
    const std::string missingURL = "file://" + dir_.Join("no/such/dir/a.mov");
    ASSERT_EQ(kErrNone, PtrToHand(missingURL.c_str(), &missing, static_cast<Size>(missingURL.size() + 1)));
    // A missing file in an existing folder was accepted in the test above; here the folder itself
    // is missing, and that is refused.
    EXPECT_EQ(kErrParam, VYURLToAlias(missing, &none));
    EXPECT_EQ(nullptr, none);
    DisposeHandle(missing);
    // A URL longer than any that can name a file is refused before it is converted.
    const std::string tooLong = "file://" + dir_.path() + "/" + std::string(kVYLongestFileURLBytes, 'a');
    Handle longURL = nullptr;
    ASSERT_EQ(kErrNone, PtrToHand(tooLong.c_str(), &longURL, static_cast<Size>(tooLong.size() + 1)));
    EXPECT_EQ(kErrBadName, VYURLToAlias(longURL, &none));
    EXPECT_EQ(nullptr, none);
    DisposeHandle(longURL);
    DisposeHandle(http);
    DisposeHandle(alias);
    DisposeHandle(rel);
    DisposeHandle(anchor);
    BKRelease(n);
}

}  // namespace
