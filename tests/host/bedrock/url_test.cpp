/*
 * Checks URLs from text to file-system path and back: escaping, resolving against a base,
 * splitting into components, editing the last component and converting to file references. A URL
 * keeps its text as given and, for relative text, its base; dots and escapes are worked out when
 * an absolute URL or a path is asked for. Many cases therefore expect a URL to be created and its
 * path to be refused afterwards. Results sit in Owned, and helpers turn a URL into text or an
 * error string so that tables can hold both. The last tests exercise the percent decoder directly.
 */
#include "host/bedrock/bkurl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/core/status.h"
#include "host/files/file_manager.h"

namespace {

// Owns one reference and releases it at the end of the scope.
template <typename T>
struct Owned {
    // May be null, since refused calls are wrapped too and the tests then check for that.
    T ref;
    explicit Owned(T r) : ref(r) {}
    ~Owned() { BKRelease(ref); }
    // Two owners of one reference would release it twice, so copying is ruled out. Helpers that
    // create something therefore return the bare reference, and the caller wraps it.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T get() const { return ref; }
    // Lets ASSERT_TRUE and EXPECT_FALSE test for null directly. Being explicit, it does not turn
    // an Owned into a number elsewhere.
    explicit operator bool() const { return ref != nullptr; }
};

// Passes a C string, so text after a NUL byte would be lost. The caller owns the result.
BKStringRef Str(const std::string& s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s.c_str(), kBKStringEncodingUTF8);
}

// Does not take over the reference, so a caller that passes a copied string still has to release
// it. Null and failed conversions come back as marker texts, which lets a comparison show them
// instead of crashing.
std::string Utf8(BKStringRef s) {
    if (!s) return "<null>";
    char buf[4096];
    return BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8) ? std::string(buf)
                                                                         : "<unconvertible>";
}

// The string is needed just for the call and is released on return. The URL belongs to the caller
// and is null for malformed text.
BKURLRef Url(const std::string& text, BKURLRef base = nullptr) {
    Owned<BKStringRef> s(Str(text));
    return BKURLCreateWithString(kBKAllocatorDefault, s.get(), base);
}

// The text is borrowed from abs, so it is copied into a std::string before abs is released on
// return.
std::string AbsoluteText(BKURLRef url) {
    Owned<BKURLRef> abs(BKURLCopyAbsoluteURL(url));
    return Utf8(BKURLGetString(abs.get()));
}

// The file-system path of a URL, or the status that refused it.
std::string PathOrStatus(BKURLRef url) {
    // Wrapped for release after the status check, when there is a path to own. An error becomes
    // "error " plus its number, which cannot be mistaken for a path because that would start with
    // '/'.
    BKStringRef path = nullptr;
    const VYStatus err = BKURLCreateFileSystemPath(url, &path);
    if (err != kErrNone) return "error " + std::to_string(err);
    Owned<BKStringRef> owned(path);
    return Utf8(path);
}

TEST(FileURLs, PathsRoundTripThroughURLs) {
    // Characters with a meaning in URLs, such as '#', '?', ';', '[' and '%', are escaped, while
    // "'()+@:=" stay as they are. Other characters are escaped byte by byte in UTF-8, so ü gives
    // %C3%BC. The directory flag adds a closing '/', but the root does not get a second one.
    struct {
        const char* path;
        bool isDirectory;
        const char* url;
    } cases[] = {
        {"/tmp/My Movie.mov", false, "file:///tmp/My%20Movie.mov"},
        {"/Volumes/Daten/Grüße/clip.mov", false, "file:///Volumes/Daten/Gr%C3%BC%C3%9Fe/clip.mov"},
        {"/映画/動画.mov", false, "file:///%E6%98%A0%E7%94%BB/%E5%8B%95%E7%94%BB.mov"},
        {"/a/100%/b", false, "file:///a/100%25/b"},
        {"/a/b#c?d;e[f]", false, "file:///a/b%23c%3Fd%3Be%5Bf%5D"},
        {"/a/it's (1)+@:=", false, "file:///a/it's%20(1)+@:="},
        {"/dir", true, "file:///dir/"},
        {"/", true, "file:///"},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.path);
        Owned<BKStringRef> path(Str(t.path));
        Owned<BKURLRef> url(BKURLCreateWithFileSystemPath(kBKAllocatorDefault, path.get(),
                                                          kBKURLPOSIXPathStyle, t.isDirectory));
        ASSERT_TRUE(url);
        EXPECT_EQ(Utf8(BKURLGetString(url.get())), t.url);
        EXPECT_EQ(BKURLHasDirectoryPath(url.get()) != 0, t.isDirectory);
        EXPECT_EQ(PathOrStatus(url.get()), t.path);
        // The same URL read back from its text names the same path.
        Owned<BKURLRef> reread(Url(t.url));
        EXPECT_EQ(PathOrStatus(reread.get()), t.path);
        // These are two separate objects, so this checks that equality goes by content and not by
        // identity.
        EXPECT_TRUE(BKEqual(reread.get(), url.get()));
        UInt8 bytes[256];
        // The same path as raw bytes, ended by a NUL, which the comparison as a C string relies
        // on.
        ASSERT_TRUE(BKURLGetFileSystemRepresentation(url.get(), true, bytes, sizeof bytes));
        EXPECT_STREQ(reinterpret_cast<char*>(bytes), t.path);
    }
}

TEST(FileURLs, URLsToPathsResolveDotsAsComponentsAndRefuseHiddenSeparators) {
    // Built the same way as in PathOrStatus, so a table row can name a path or a refusal in one
    // column.
    const std::string badName = "error " + std::to_string(kErrBadName);
    const std::string invalid = "error " + std::to_string(kErrInvalidURL);
    // Text is split at '/' before escapes are decoded. %2E%2E therefore becomes an ordinary ".."
    // component, while a decoded %2F would put a separator inside a name and is refused. In
    // "/a/b/../../../../etc/passwd" the first two ".." remove b and a, and the other two have
    // nothing left to remove.
    struct {
        const char* url;
        std::string path;
    } cases[] = {
        {"file:///a/b/../c", "/a/c"},
        {"file:///a//b/./c/", "/a/b/c"},
        {"file://localhost/Volume/a", "/Volume/a"},
        {"FILE:///x", "/x"},
        {"file:///a/b/../../../../etc/passwd", "/etc/passwd"},  // never above the root
        {"file:///a/%2E%2E/%2e%2e/x", "/x"},                    // escaped dots are still dots
        {"file:///a/My Movie.mov", "/a/My Movie.mov"},          // a raw space is escaped on the way in
        {"file:///a/b%2Fc", badName},                           // would turn one name into two
        {"file:///a/b%2f..%2f..%2fetc", badName},
        {"file:///a/b%00c", badName},
        {"file:///a/%FF%FE", badName},  // not UTF-8: no string for it
        {"http://example.com/a", invalid},
        {"file://otherhost/a", invalid},
        {"relative/only", invalid},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.url);
        Owned<BKURLRef> url(Url(t.url));
        // Rows that expect an error also get this far: the text is a valid URL, and the refusal
        // comes from the path conversion.
        ASSERT_TRUE(url);
        EXPECT_EQ(PathOrStatus(url.get()), t.path);
    }
    // The byte form has no UTF-8 requirement, but the same separator rule.
    Owned<BKURLRef> latin(Url("file:///a/%FF"));
    UInt8 bytes[16];
    ASSERT_TRUE(BKURLGetFileSystemRepresentation(latin.get(), true, bytes, sizeof bytes));
    // Index 3 follows "/a/", so the byte FF arrives unchanged although it is not valid UTF-8.
    EXPECT_EQ(bytes[3], 0xFF);
    Owned<BKURLRef> slash(Url("file:///a/b%2Fc"));
    EXPECT_FALSE(BKURLGetFileSystemRepresentation(slash.get(), true, bytes, sizeof bytes));
    // "/a/\xFF" is 4 bytes and the terminator makes 5, so a buffer of 4 is one short.
    EXPECT_FALSE(BKURLGetFileSystemRepresentation(latin.get(), true, bytes, 4));  // too small for "/a/\xFF"

    // An escape without two hex digits already fails when the URL is created, unlike %2F, which is
    // well formed and fails later.
    const char* malformed[] = {"file:///a/b%zz", "file:///a/b%4", "file:///a/%"};
    for (const char* text : malformed)
        EXPECT_EQ(Url(text), nullptr) << text;
}

TEST(FileURLs, RelativeURLsResolveAgainstTheirAnchor) {
    // The part of the anchor after its last '/' is dropped and the relative text put in its place.
    // For "../Media/clip one.mov" that gives /Movies/Project/../Media/clip one.mov, and ".." then
    // removes Project. A relative text with its own scheme or host ignores the anchor's path.
    struct {
        const char* anchor;
        const char* relative;
        std::string path;
    } cases[] = {
        {"file:///Movies/Project/main.mov", "clip.mov", "/Movies/Project/clip.mov"},
        {"file:///Movies/Project/main.mov", "../Media/clip%20one.mov", "/Movies/Media/clip one.mov"},
        {"file:///Movies/Project/main.mov", "../Media/clip one.mov", "/Movies/Media/clip one.mov"},
        {"file:///Movies/Project/main.mov", "../../../../x", "/x"},
        {"file:///Movies/Project/main.mov", "%2E%2E/%2E%2E/y", "/y"},
        {"file:///Movies/Project/main.mov", "/abs/y", "/abs/y"},
        {"file:///Movies/Project/main.mov", "sub/", "/Movies/Project/sub"},
        {"file:///Movies/Project/", "clip.mov", "/Movies/Project/clip.mov"},
        {"file:///Movies/Project", "clip.mov", "/Movies/clip.mov"},  // without '/' the anchor is a file
        {"file:///Movies/Project/main.mov", "//localhost/z", "/z"},
        {"file:///Movies/Project/main.mov", "file:///other/w", "/other/w"},
        {"file:///Movies/Project/main.mov", "a%2Fb", "error " + std::to_string(kErrBadName)},
        {"file:///Movies/Project/main.mov", "http://host/a", "error " + std::to_string(kErrInvalidURL)},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(std::string(t.anchor) + " + " + t.relative);
        Owned<BKURLRef> anchor(Url(t.anchor));
        Owned<BKURLRef> url(Url(t.relative, anchor.get()));
        ASSERT_TRUE(url);
        EXPECT_EQ(PathOrStatus(url.get()), t.path);
    }
    Owned<BKURLRef> anchor(Url("file:///Movies/Project/main.mov"));
    Owned<BKURLRef> rel(Url("clip.mov", anchor.get()));
    // Compares pointers: the URL reports the very anchor it was given. The result is borrowed and
    // so not wrapped in Owned.
    EXPECT_EQ(BKURLGetBaseURL(rel.get()), anchor.get());
    // The text stays as it was given; joining it with the anchor does not change it.
    EXPECT_EQ(Utf8(BKURLGetString(rel.get())), "clip.mov");
    Owned<BKURLRef> abs(Url("file:///x", anchor.get()));
    EXPECT_EQ(BKURLGetBaseURL(abs.get()), nullptr);  // an absolute text does not keep the anchor
}

// The reference resolution examples of RFC 3986, section 5.4.
TEST(URLs, ResolveAsTheStandardSays) {
    struct {
        const char* ref;
        const char* target;
    } cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    Owned<BKURLRef> base(Url("http://a/b/c/d;p?q"));
    for (auto& t : cases) {
        Owned<BKURLRef> url(Url(t.ref, base.get()));
        // Even the empty reference has to give a URL when there is a base.
        ASSERT_TRUE(url) << t.ref;
        EXPECT_EQ(AbsoluteText(url.get()), t.target) << t.ref;
    }
}

TEST(URLs, ComponentsAndPathEditing) {
    // Carries a user, a port, a query and a fragment, so the checks show that none of them leaks
    // into the host or the path.
    Owned<BKURLRef> url(Url("http://user@Example.COM:8080/dir/My%20File.txt?x=1#top"));
    Owned<BKStringRef> scheme(BKURLCopyScheme(url.get()));
    Owned<BKStringRef> host(BKURLCopyHostName(url.get()));
    Owned<BKStringRef> path(BKURLCopyPath(url.get()));
    Owned<BKStringRef> last(BKURLCopyLastPathComponent(url.get()));
    EXPECT_EQ(Utf8(scheme.get()), "http");
    // The host comes without user and port, and its capitals are kept.
    EXPECT_EQ(Utf8(host.get()), "Example.COM");
    // The path keeps its escapes, while the last component below is decoded into a name fit for
    // display.
    EXPECT_EQ(Utf8(path.get()), "/dir/My%20File.txt");
    EXPECT_EQ(Utf8(last.get()), "My File.txt");
    Owned<BKURLRef> noScheme(Url("just/a/path"));
    EXPECT_EQ(BKURLCopyScheme(noScheme.get()), nullptr);
    EXPECT_EQ(BKURLCopyHostName(noScheme.get()), nullptr);

    Owned<BKURLRef> folder(Url("file:///Movies/Project/"));
    // The name is plain text and not URL text, so its '%' is escaped to %25. A name with '/' would
    // add two components, and an empty one would add none, so both are refused.
    struct {
        const char* name;
        bool isDirectory;
        const char* want;  // null: refused
    } appends[] = {
        {"clip one.mov", false, "file:///Movies/Project/clip%20one.mov"},
        {"Grüße", true, "file:///Movies/Project/Gr%C3%BC%C3%9Fe/"},
        {"100%", false, "file:///Movies/Project/100%25"},
        {"a/b", false, nullptr},
        {"", false, nullptr},
    };
    for (auto& t : appends) {
        Owned<BKStringRef> name(Str(t.name));
        Owned<BKURLRef> appended(BKURLCreateCopyAppendingPathComponent(kBKAllocatorDefault, folder.get(),
                                                                       name.get(), t.isDirectory));
        if (!t.want) {
            EXPECT_FALSE(appended) << t.name;
            // Refused rows end here, as they have neither a URL to read nor an expected text to
            // compare.
            continue;
        }
        ASSERT_TRUE(appended) << t.name;
        EXPECT_EQ(Utf8(BKURLGetString(appended.get())), t.want);
        // Reading the last component undoes the escaping and skips the closing '/' of a directory,
        // so the original name returns.
        Owned<BKStringRef> back(BKURLCopyLastPathComponent(appended.get()));
        EXPECT_EQ(Utf8(back.get()), t.name);
    }
    // ".." appended is a component that the path conversion resolves, not text that escapes the folder.
    Owned<BKStringRef> up(Str(".."));
    Owned<BKURLRef> parent(
        BKURLCreateCopyAppendingPathComponent(kBKAllocatorDefault, folder.get(), up.get(), false));
    EXPECT_EQ(PathOrStatus(parent.get()), "/Movies");

    // Deleting leaves a directory URL with its closing '/', so the call can be repeated to climb
    // one level at a time. At the root it changes nothing.
    Owned<BKURLRef> file(Url("file:///Movies/Project/main.mov"));
    Owned<BKURLRef> dir(BKURLCreateCopyDeletingLastPathComponent(kBKAllocatorDefault, file.get()));
    EXPECT_EQ(Utf8(BKURLGetString(dir.get())), "file:///Movies/Project/");
    Owned<BKURLRef> dirUp(BKURLCreateCopyDeletingLastPathComponent(kBKAllocatorDefault, dir.get()));
    EXPECT_EQ(Utf8(BKURLGetString(dirUp.get())), "file:///Movies/");
    Owned<BKURLRef> root(Url("file:///"));
    Owned<BKURLRef> rootUp(BKURLCreateCopyDeletingLastPathComponent(kBKAllocatorDefault, root.get()));
    EXPECT_EQ(Utf8(BKURLGetString(rootUp.get())), "file:///");
}

TEST(FileURLs, RelativePathsAreTakenFromTheCurrentDirectory) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    Owned<BKStringRef> rel(Str("sub dir/../clip.mov"));
    Owned<BKURLRef> url(
        BKURLCreateWithFileSystemPath(kBKAllocatorDefault, rel.get(), kBKURLPOSIXPathStyle, false));
    ASSERT_TRUE(url);
    // The relative path is escaped but not yet resolved; "sub dir/.." drops out in the path
    // conversion. That works on the text alone, as the test creates no such directory.
    EXPECT_EQ(Utf8(BKURLGetString(url.get())), "sub%20dir/../clip.mov");
    // The root already ends in '/', so joining it like other directories would give "//clip.mov".
    std::string want = std::string(cwd) == "/" ? "/clip.mov" : std::string(cwd) + "/clip.mov";
    EXPECT_EQ(PathOrStatus(url.get()), want);

    Owned<BKStringRef> colon(Str("a:b.mov"));  // not a URL with scheme "a"
    Owned<BKURLRef> colonURL(
        BKURLCreateWithFileSystemPath(kBKAllocatorDefault, colon.get(), kBKURLPOSIXPathStyle, false));
    ASSERT_TRUE(colonURL);
    // The colon survives the round trip and the name is still taken relative to the current
    // directory, so "a" was not read as a scheme.
    EXPECT_EQ(PathOrStatus(colonURL.get()),
              std::string(cwd) == "/" ? "/a:b.mov" : std::string(cwd) + "/a:b.mov");

    Owned<BKStringRef> empty(Str(""));
    EXPECT_EQ(BKURLCreateWithFileSystemPath(kBKAllocatorDefault, empty.get(), kBKURLPOSIXPathStyle, false),
              nullptr);
}

TEST(FileURLs, FileReferencesRoundTrip) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dirTemplate[] = "/tmp/vistrel-url-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string file = dir + "/Mein Film #1 ü.mov";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before a reference to it is made.
    std::ofstream(file) << "moov";

    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, nullptr), kErrNone);
    Owned<BKURLRef> url(BKURLCreateFromFSRef(kBKAllocatorDefault, &ref));
    ASSERT_TRUE(url);
    // The directory name holds no characters that need escaping, so it can be put in as it stands.
    // The file name brings a space, '#' and ü.
    EXPECT_EQ(Utf8(BKURLGetString(url.get())), "file://" + dir + "/Mein%20Film%20%231%20%C3%BC.mov");
    FSRef back{};
    ASSERT_TRUE(BKURLGetFSRef(url.get(), &back));
    EXPECT_EQ(FSCompareFSRefs(&ref, &back), kErrNone);

    FSRef folder{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.c_str()), &folder, nullptr), kErrNone);
    Owned<BKURLRef> folderURL(BKURLCreateFromFSRef(kBKAllocatorDefault, &folder));
    // The call takes no directory flag, so the URL must have learned from the file system that the
    // reference is a folder.
    EXPECT_TRUE(BKURLHasDirectoryPath(folderURL.get()));

    Owned<BKStringRef> missingName(Str("not there.mov"));
    Owned<BKURLRef> missing(BKURLCreateCopyAppendingPathComponent(kBKAllocatorDefault, folderURL.get(),
                                                                  missingName.get(), false));
    // A URL may name a file that does not exist, but a file reference cannot be made for one.
    EXPECT_FALSE(BKURLGetFSRef(missing.get(), &back));
    EXPECT_EQ(BKURLCreateFromFSRef(kBKAllocatorDefault, nullptr), nullptr);
    // A reference that was not filled in names no file and is refused just like a null pointer.
    FSRef none{};
    EXPECT_EQ(BKURLCreateFromFSRef(kBKAllocatorDefault, &none), nullptr);

    // The file goes first, because rmdir removes a directory only when it is empty.
    unlink(file.c_str());
    rmdir(dir.c_str());
}

}  // namespace

namespace {

// The one percent decoder: the same text through both modes. A malformed '%' fails the strict
// mode and stays as it stands in the other.
TEST(PercentEscapes, DecodeStrictlyOrKeepingMalformedEscapes) {
    // Keeping a malformed '%' uses up that one character, and decoding goes on right after it: in
    // "%%41" the first '%' stays and %41 becomes 'A', giving "%A". Hex digits are taken in either
    // case.
    const struct {
        const char* text;
        const char* decoded;  // null: refused by the strict mode
        const char* kept;     // what the keeping mode gives
    } kCases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {"My%20Movie.mov", "My Movie.mov", "My Movie.mov"},
        {"a%3Ab%3a", "a:b:", "a:b:"},
        {"%E2%82%AC%ff", "\xE2\x82\xAC\xFF", "\xE2\x82\xAC\xFF"},
        {"%2525", "%25", "%25"},  // decoded once, not twice
        {"100%", nullptr, "100%"},
        {"a%4", nullptr, "a%4"},
        {"%G0x", nullptr, "%G0x"},
        {"%0G", nullptr, "%0G"},
        {"%%41", nullptr, "%A"},
    };
    for (const auto& c : kCases) {
        // A marker the strict mode must leave untouched when it refuses the text; the second check
        // looks for it. The keeping mode then reuses the same string and has to replace its
        // content, not add to it.
        std::string out = "kept";
        EXPECT_EQ(c.decoded != nullptr, VYPercentDecode(c.text, VYPercentDecoding::kStrict, &out)) << c.text;
        EXPECT_EQ(c.decoded ? c.decoded : "kept", out) << c.text;
        ASSERT_TRUE(VYPercentDecode(c.text, VYPercentDecoding::kKeepMalformed, &out)) << c.text;
        EXPECT_EQ(c.kept, out) << c.text;
    }
    // A NUL byte decodes like any other; the callers that must refuse it check the result.
    std::string out;
    ASSERT_TRUE(VYPercentDecode("a%00b", VYPercentDecoding::kStrict, &out));
    // The length is given because the literal would otherwise end at its NUL byte, and "a" alone
    // would be compared.
    EXPECT_EQ(std::string("a\0b", 3), out);
}

TEST(PercentEscapes, EscapeAtLooksOnlyAtTheBytesItIsGiven) {
    // The result is the byte value, 0 to 255, so -1 is free to mean that no complete escape starts
    // here. The length has to cover all three characters.
    EXPECT_EQ(0x2F, VYPercentEscapeAt("%2f", 3));
    EXPECT_EQ(-1, VYPercentEscapeAt("%2f", 2));  // the second digit lies past the length
    EXPECT_EQ(-1, VYPercentEscapeAt("x2f", 3));
    EXPECT_EQ(-1, VYPercentEscapeAt("", 0));
}

}  // namespace
