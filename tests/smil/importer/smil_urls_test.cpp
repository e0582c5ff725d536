// The URLs of a presentation: absolute or relative, the document's base URL from each kind of
// reference, media URLs as data references (a local file becomes an alias), link URLs joined to
// the base and written as link texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bundle/bundle.h"
#include "common/names/file_utils.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/memory/memory.h"
#include "smil/importer/smil_urls.h"
#include "tests/support/data_handlers.h"

using namespace smil;

namespace {

Handle Text(const std::string& s) {
    Handle h = NewHandle(static_cast<Size>(s.size() + 1));
    std::memcpy(*h, s.c_str(), s.size() + 1);
    return h;
}

std::string TextOf(Handle h) {
    return std::string(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
}

}  // namespace

TEST(SMILURLs, AbsoluteOrRelative) {
    const struct {
        const char* url;
        bool absolute;
    } cases[] = {
        {"http://example.com/a.mov", true}, {"rtsp://h/x", true},  {"file:///tmp/a.mov", true},
        {"c++.v-1:x", true},                {"Zz:x", true},        {"HTTP://example.com/", false},
        {"Http://example.com/", false},     {":x", false},         {"a/b.mov", false},
        {"a b:x", false},                   {"", false},           {"#frag:x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAbsoluteURL(c.url), c.absolute) << c.url;
}

TEST(SMILURLs, LinksJoinedAndWrittenAsLinkTexts) {
    Handle base = Text("http://example.com/dir/");
    const struct {
        const char* href;
        UInt32 show;
        const char* target;
        const char* text;
    } cases[] = {
        {"next.smil", 0, nullptr, "<http://example.com/dir/next.smil> T<myself>"},
        {"#chapter2", 0, nullptr, "<#chapter2> T<myself>"},
        {"http://other.org/x", 1, nullptr, "<http://other.org/x> T<_blank>"},
        {"a.html", 1, "frame", "<http://example.com/dir/a.html> T<frame>"},
        {"HTTP://upper/", 2, nullptr, "http://example.com/dir/HTTP://upper/"},
    };
    for (const auto& c : cases) {
        Handle url = nullptr;
        ASSERT_EQ(ExpandURLIfRelative(c.href, base, &url), kErrNone);
        ASSERT_EQ(interpretShowForHREF(url, c.show, c.target), kErrNone);
        EXPECT_EQ(TextOf(url), c.text);
        EXPECT_EQ(GetHandleSize(url), static_cast<Size>(std::strlen(c.text) + 1));
        DisposeHandle(url);
    }
    Handle plain = nullptr;
    ASSERT_EQ(ExpandURLIfRelative("a.mov", nullptr, &plain), kErrNone);  // no base: as written
    EXPECT_EQ(TextOf(plain), "a.mov");
    DisposeHandle(plain);
    DisposeHandle(base);
}

TEST(SMILURLs, BaseURLOfEachReference) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const struct {
        const char* url;
        const char* base;
    } urls[] = {{"http://example.com/dir/doc.smil", "http://example.com/dir/"},
                {"http://example.com/dir/", "http://example.com/dir/"},
                {"doc.smil", "doc.smil"}};
    for (const auto& c : urls) {
        Handle ref = Text(c.url), base = nullptr;
        ASSERT_EQ(CreateBaseURLFromBaseDataRef(ref, FourCC("url "), &base), kErrNone);
        EXPECT_EQ(TextOf(base), c.base);
        DisposeHandle(base);
        DisposeHandle(ref);
    }
    // In memory: no URL, so relative media stay relative.
    Handle data = HandleWithBytes("<smil/>");
    Handle memory = MakeHandleDataRef(reinterpret_cast<RefConType>(data));
    Handle base = nullptr;
    ASSERT_EQ(CreateBaseURLFromBaseDataRef(memory, FourCC("hndl"), &base), kErrNone);
    EXPECT_EQ(TextOf(base), "");
    DisposeHandle(base);
    DisposeHandle(memory);
    DisposeHandle(data);

    // A file: its URL cut after the last slash; a relative media URL against it names a file
    // beside the document, as an alias.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "smil_urls_dir";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "doc.smil") << "<smil/>";
    std::ofstream(dir / "clip.mov") << "x";
    FSRef fsref{};
    FSSpec spec{};
    Boolean folder = false;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((dir / "doc.smil").c_str()), &fsref, &folder), kErrNone);
    ASSERT_EQ(FSMakeFSSpecFromRef(&fsref, &spec), kErrNone);
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
    ASSERT_EQ(CreateBaseURLFromBaseDataRef(alias, FourCC("alis"), &base), kErrNone);
    const std::string url = TextOf(base);
    EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
    EXPECT_NE(url.find("smil_urls_dir/"), std::string::npos) << url;
    EXPECT_EQ(url.back(), '/');

    Handle ref = nullptr;
    OSType type = 0;
    ASSERT_EQ(CreateDataRefFromURL("clip.mov", base, FourCC("url "), &ref, &type), kErrNone);
    EXPECT_EQ(type, FourCC("alis"));
    FSRef resolved{};
    Boolean changed = false;
    ASSERT_EQ(FSResolveAlias(nullptr, ref, &resolved, &changed), kErrNone);
    UInt8 path[1024] = {};
    ASSERT_EQ(FSRefMakePath(&resolved, path, sizeof path), kErrNone);
    EXPECT_EQ(std::filesystem::path(reinterpret_cast<char*>(path)), std::filesystem::canonical(dir / "clip.mov"));
    DisposeHandle(ref);
    // An absolute URL stays a 'url ' reference to its text, as does any URL without a base.
    for (Handle b : {base, static_cast<Handle>(nullptr)}) {
        const char* media = b ? "http://example.com/a.mov" : "clip.mov";
        ASSERT_EQ(CreateDataRefFromURL(media, b, FourCC("url "), &ref, &type), kErrNone);
        EXPECT_EQ(type, FourCC("url "));
        EXPECT_EQ(TextOf(ref), media);
        DisposeHandle(ref);
    }
    // A source longer than any URL naming a file is refused, not copied (a 100 MB attribute once took
    // 1.7 GB); one of the longest length is taken.
    const std::string longest(kVYLongestFileURLBytes, 'a');
    ASSERT_EQ(CreateDataRefFromURL(longest.c_str(), nullptr, FourCC("url "), &ref, &type), kErrNone);
    EXPECT_EQ(TextOf(ref), longest);
    DisposeHandle(ref);
    ref = nullptr;
    const std::string longer = longest + "a";
    EXPECT_EQ(CreateDataRefFromURL(longer.c_str(), base, FourCC("url "), &ref, &type), kErrBadName);
    EXPECT_EQ(ref, nullptr);
    DisposeHandle(base);
    DisposeHandle(alias);
    std::filesystem::remove_all(dir);
}
