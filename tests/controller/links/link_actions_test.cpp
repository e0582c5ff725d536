// Links through a standard controller: the screen before anyone hears of a link (schemes compared
// without regard to case, a data handler for the schemes the list does not name, links off), what
// action 59 asks of the system (the launch record: player, default handler, file browser), chapter
// links on the ffmpeg chapter fixture against ffprobe's starts, and action 81 resolving relative
// links by the examples of RFC 3986 section 5.4.
#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/links/links.h"
#include "host/components/components.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/launch_requests.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_links.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// The tests drive a real standard controller with link text and judge each link from two sides: an
// action filter and recorder show who heard of it, and the queue of launch requests shows what
// would have been opened. The fixture opens a movie and controller for each test, and Link sends
// the text and resets the listeners. Link does not empty the launch queue, so a test must take the
// requests itself before they mix with those of the next link. Screening can also depend on a
// registered data handler, whose answer is steered by a global flag.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    // A call that passes fewer parameters gives T{}, such as a null handle, instead of reading
    // past the end of params.
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// A data handler for 'url ' references that reads the "vyx" scheme only (in any case), or with
// gClaimAll every URL.
bool gClaimAll = false;
// The flag is read at each call, so a test can change the answer without registering the component
// again.
VYStatus SchemeHandler(ComponentParameters* p, void*) {
    switch (p->what) {
        // Opening and closing must succeed, or there would be no instance to ask about a
        // reference.
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kDataHCanUseDataRefSelect: {
            // The size test comes before the comparison, so the four bytes compared lie inside the
            // handle. It also asks for something after the colon: "vyx:thing" is claimed, but
            // "vyx:" alone, at exactly 4 bytes, is not.
            Handle ref = Arg<Handle>(p, 0);
            auto* flags = Arg<SInt32*>(p, 1);
            *flags = gClaimAll || (ref && GetHandleSize(ref) > 4 && strncasecmp(*ref, "vyx:", 4) == 0) ? kDataHCanRead
                                                                                                        : 0;
            return kErrNone;
        }
        // The handler says only whether it can read a reference; it offers no way to fetch data.
        default:
            return kErrBadComponentSelector;
    }
}

// Lives in the fixture and is reached through the filter's refCon, so it must outlast the
// controller.
struct Seen {
    int links = 0;  // action 59 as the filter saw it
};

Boolean Filter(ComponentInstanceRecord*, SInt16 action, void*, RefConType refCon) {
    if (action == kMCActionLinkToURL) ++reinterpret_cast<Seen*>(refCon)->links;
    // False lets the controller carry on with the action; this filter only listens.
    return false;
}

// The controller and movie are released through the members, so a test that replaces either must
// store the new one back in the same member.
class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // Discards requests left in the queue by earlier tests in the same process.
        VYTakeLaunchRequests();
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/wired/metadata.mov").c_str(), 0));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        // Points into the controller's own storage and is good only while this mc stays open.
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(&seen)));
        recorder.Attach(mc);
    }
    // Runs even when an assertion in SetUp fails, hence the null checks. The controller goes first
    // because it still refers to the movie.
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        VYTakeLaunchRequests();
    }
    // Action 59 with the text; true when the filter heard it.
    bool Link(const std::string& text) {
        // The handle holds the bare text with no closing zero, so its size is the only mark of
        // where the text ends: "<vyx:thing>" makes 11 bytes.
        Handle h = NewHandle(static_cast<Size>(text.size()));
        std::memcpy(*h, text.data(), text.size());
        // Both records are cleared so that the answer is about this link alone.
        seen.links = 0;
        recorder.heard.clear();
        MCDoAction(mc, kMCActionLinkToURL, h);
        // The handle remains the caller's and is gone before a test looks at the launch requests,
        // so those cannot lean on it.
        DisposeHandle(h);
        return seen.links > 0;
    }
    // Looks only at what has been heard since the last call to Link, which empties the record.
    bool NotificationHeard(SInt16 action) const {
        for (const HeardAction& a : recorder.heard)
            if (a.action == action) return true;
        return false;
    }

    Seen seen;
    ActionRecorder recorder;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

// A refused link must be silent everywhere: not heard by the filter, not notified and not
// launched.
TEST_F(Links, TheScreen) {
    ComponentRegistration reg{};
    reg.description = {kDataHandlerComponentType, kURLDataRefType, FourCC("test"), 0, 0};
    reg.entry = SchemeHandler;
    reg.name = "vyx scheme";
    const struct {
        const char* link;
        bool urlLinksOff;
        int handler;  // 1: the "vyx" data handler registered; 2: one that claims every URL
        bool allowed;
    } cases[] = {
        // Whatever a data handler claims, these schemes are refused in any case.
        {"<JavaScript:alert(1)>", false, 2, false},
        {"<FTP://example.invalid/f>", false, 2, false},
        {"<Smb://server/share>", false, 2, false},
        {"<zzq:thing>", false, 2, true},
        {"<javascript:alert(1)>", false, 0, false},
        {"<JavaScript:alert(1)>", false, 0, false},
        {"<ftp://example.invalid/f>", false, 0, false},
        {"<FTP://example.invalid/f>", false, 0, false},
        {"<smb://server/share>", false, 0, false},
        {"<SMB://server/share>", false, 0, false},
        {"<http://example.invalid/a.mov>", false, 0, true},
        {"<HTTPS://example.invalid/a.mov>", false, 0, true},
        {"<file:///tmp/none.mov>", false, 0, true},
        {"<data:text/plain,hi>", false, 0, true},
        {"<rtsp://example.invalid/s>", false, 0, true},
        {"<vyx:thing>", false, 0, false},
        {"<vyx:thing>", false, 1, true},
        {"<VYX:thing>", false, 1, true},
        {"<zzq:thing>", false, 1, false},
        {"<example.invalid/page>", false, 0, true},  // no scheme
        {"<http://example.invalid/a.mov>", true, 0, false},
        {"C<Last>", true, 0, true},  // links off: a link without a URL still goes
        {"<unclosed", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.urlLinksOff ? " (links off)" : "") + (c.handler ? " (handler)" : ""));
        // Set before the link is sent, because the handler consults it while the link is being
        // screened.
        gClaimAll = c.handler == 2;
        // Registered for one row only. If it stayed, "<vyx:thing>" could no longer be shown to be
        // refused without a handler.
        Component handler = c.handler ? RegisterComponentWithEntry(reg) : nullptr;
        r->noURLLinks = c.urlLinksOff;
        EXPECT_EQ(c.allowed, Link(c.link));
        EXPECT_EQ(c.allowed, NotificationHeard(kMCActionLinkToURL));
        // Taken for allowed rows too, so that the request from one row is not counted against a
        // refused row after it. Allowed rows are not checked for a launch, since a chapter link
        // such as "C<Last>" opens nothing.
        const auto requests = VYTakeLaunchRequests();
        if (!c.allowed) {
            EXPECT_TRUE(requests.empty());
        }
        // The checks above do not end the test when they fail, so the flag and the registration
        // are undone for every row.
        r->noURLLinks = 0;
        if (handler) UnregisterComponent(handler);
    }
}

TEST_F(Links, WhatALinkAsksOfTheSystem) {
    ScopedTempDir dir;
    const std::string file = dir.Join("shown.mov");
    // The file has to exist for its link to be followed, but a single byte is enough; it need not
    // be a movie.
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    struct Case {
        std::string link;
        std::vector<VYLaunchRequest> expected;
    };
    const std::vector<Case> cases = {
        {"<http://example.invalid/a.mov> T<VistrelPlayer>",
         {{VYLaunchKind::kOpenInPlayer, "http://example.invalid/a.mov", 0, 0, ""}}},
        {"<http://example.invalid/a.mov> T<vistrelplayer>",
         {{VYLaunchKind::kOpenInPlayer, "http://example.invalid/a.mov", 0, 0, ""}}},
        {"<http://example.invalid/a.mov> T<_blank>",
         {{VYLaunchKind::kOpenWithDefaultHandler, "http://example.invalid/a.mov", 0, 0, ""}}},
        {"<example.invalid/page>", {{VYLaunchKind::kOpenWithDefaultHandler, "http://example.invalid/page", 0, 0, ""}}},
        {"<file://" + file + ">",
         {{VYLaunchKind::kFileBrowserEvent, "", FourCC("misc"), FourCC("actv"), ""},
          {VYLaunchKind::kFileBrowserEvent, "", FourCC("misc"), FourCC("mvis"), file}}},
        {"<file:///no/such/file.mov>", {}},  // no file reference: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Holds for the missing file as well: the link passes the screen and is heard, and only
        // then comes to nothing.
        EXPECT_TRUE(Link(c.link));
        const auto got = VYTakeLaunchRequests();
        // Stops here on a different count, since the loop below indexes both lists.
        ASSERT_EQ(c.expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.expected[i].kind, got[i].kind);
            EXPECT_EQ(c.expected[i].url, got[i].url);
            EXPECT_EQ(c.expected[i].eventClass, got[i].eventClass);
            EXPECT_EQ(c.expected[i].eventID, got[i].eventID);
            EXPECT_EQ(c.expected[i].file, got[i].file);
        }
    }
}

TEST_F(Links, ChapterLinksLandOnFfprobesStarts) {
    std::ifstream in(TestDataPath("/wired/metadata.txt"));
    std::string line;
    std::vector<std::pair<SInt64, std::string>> chapters;
    while (std::getline(in, line)) {
        if (line.rfind("chapter|", 0) != 0) continue;
        // The added 6 and 10 are the lengths of "start=" and "tag:title=". The number ends at the
        // first character that is not a digit, but the title runs to the end of the line and so
        // must be its last field.
        chapters.emplace_back(std::stoll(line.substr(line.find("start=") + 6)),
                              line.substr(line.find("tag:title=") + 10));
    }
    ASSERT_EQ(3u, chapters.size());
    const SInt64 scale = GetMovieTimeScale(movie);
    // Out of order, so that the movie has to jump backward as well as forward.
    for (size_t i : {2u, 0u, 1u}) {
        SCOPED_TRACE(chapters[i].second);
        EXPECT_TRUE(Link("C<" + chapters[i].second + ">"));
        // Starts are in thousandths of a second. Multiplying before dividing keeps the fraction:
        // 1500 at a time scale of 600 gives 900, where dividing first would give 600.
        EXPECT_EQ(chapters[i].first * scale / 1000, GetMovieTime(movie, nullptr));
    }
    // A time other than zero, so that a wrong jump to the start would show.
    SetMovieTimeValue(movie, 10);
    EXPECT_TRUE(Link("C<No such chapter>"));
    EXPECT_EQ(10, GetMovieTime(movie, nullptr));
    EXPECT_TRUE(VYTakeLaunchRequests().empty());  // a chapter link opens nothing
}

// RFC 3986 5.4.1 and 5.4.2: references resolved against "http://a/b/c/d;p?q".
TEST_F(Links, ContainersResolveAsRfc3986Says) {
    // A null second member means that nothing may be opened. For "../g" the last segment of the
    // base is dropped, leaving /b/c/, and one step up gives /b/g. Steps beyond the root stop
    // there, so "../../../g" still gives /g.
    const std::pair<const char*, const char*> examples[] = {
        {"g:h", nullptr},  // a scheme no one reads: refused
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},  // the base itself
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
    };
    const char* base = "http://a/b/c/d;p?q";
    for (const auto& [ref, expected] : examples) {
        SCOPED_TRACE(ref);
        VYAtomContainer c = nullptr;
        ASSERT_EQ(kErrNone, VYNewAtomContainer(&c));
        const std::string text = std::string("<") + ref + ">";
        // The link text and the base are sibling atoms at the top of the container, each stored
        // with its closing zero, hence the size plus 1. The empty reference is sent as "<>".
        ASSERT_EQ(kErrNone, VYInsertChild(c, kParentAtomIsContainer, kLinkTextAtomType, 1, 0,
                                          static_cast<int32_t>(text.size() + 1), text.c_str(), nullptr));
        ASSERT_EQ(kErrNone, VYInsertChild(c, kParentAtomIsContainer, kLinkBaseURLAtomType, 1, 0,
                                          static_cast<int32_t>(std::strlen(base) + 1), base, nullptr));
        MCDoAction(mc, kMCActionLinkToURLExtended, c);
        // The action leaves this atom in the container it was given, for the refused "g:h" too.
        EXPECT_NE(0, VYFindChildByID(c, kParentAtomIsContainer, FourCC("rhrf"), 1, nullptr));
        VYDisposeAtomContainer(c);
        const auto got = VYTakeLaunchRequests();
        if (!expected) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(VYLaunchKind::kOpenWithDefaultHandler, got[0].kind);
        EXPECT_EQ(expected, got[0].url);
    }
}

// A link the movie itself follows (here through the go-to-URL action) is taken against where the
// movie is: its file's anchor, asked of the file's data handler as a URL.
TEST_F(Links, ARelativeLinkIsTakenAgainstTheMoviesFile) {
    ScopedTempDir dir;
    const std::string path = dir.Join("here.mov"), next = dir.Join("next.mov");
    {
        // The movie is copied so that its directory is known and next.mov can stand beside it.
        // Both must exist, as a link to a missing file asks for nothing.
        std::ifstream in(TestDataPath("/wired/metadata.mov"), std::ios::binary);
        ASSERT_TRUE(WriteFileBytes(path, std::string(std::istreambuf_iterator<char>(in), {})));
        ASSERT_TRUE(WriteFileBytes(next, "x"));
    }
    // The filter, the recorder and r belonged to this controller. None of them follows the new
    // one, so the test relies on launch requests alone.
    CloseComponent(mc);
    DisposeMovie(movie);
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
    mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    VYAtomContainer c = WBuild({WNode(FourCC("actn"), {WLeaf(FourCC("whic"), WBE32(0x1802)),
                                                        WLeaf(FourCC("parm"), {'n', 'e', 'x', 't', '.', 'm', 'o', 'v'})})});
    // The spec only refers to the container and the place of the action atom in it, so the
    // container is disposed after the action has run.
    MCResolvedEventSpec spec{c, WFind(c, {FourCC("actn")}), nullptr, 0};
    VYTakeLaunchRequests();
    MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec);
    VYDisposeAtomContainer(c);
    const auto got = VYTakeLaunchRequests();
    // The first request brings the file browser forward and the second names the file, so the path
    // is looked for in got[1].
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(VYLaunchKind::kFileBrowserEvent, got[1].kind);
    EXPECT_EQ(next, got[1].file);
}

// A filter that rewrites the link's text after the screen does not get the rewritten text opened.
Boolean Rewriter(ComponentInstanceRecord*, SInt16 action, void* params, RefConType) {
    if (action == kMCActionLinkToURL && params) {
        const char bad[] = "<javascript:alert(1)>";
        Handle h = static_cast<Handle>(params);
        // Resizing can move the block, so *h is read again afterwards. The handle is the sender's
        // own and shrinks from 30 bytes to 21, without a closing zero.
        SetHandleSize(h, sizeof bad - 1);
        std::memcpy(*h, bad, sizeof bad - 1);
    }
    return false;
}

TEST_F(Links, TheScreenedLinkIsTheOneFollowed) {
    // This filter takes the place of the fixture's, so nothing is counted in seen and the result
    // of Link is not checked.
    ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Rewriter, 0));
    Link("<http://example.invalid/a.mov>");
    const auto got = VYTakeLaunchRequests();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("http://example.invalid/a.mov", got[0].url);
}

}  // namespace
