// List actions and the list data exchange through a standard controller: the actions on the
// movie's list, URL encoding against python3's urllib.parse, lists read from XML against the trees
// python3's xml.etree parses, exchanges through a test 'url ' data handler that records the URLs
// asked and serves canned replies, the replies as 'list' events to their own targets, and loads
// from "data:" URLs and from a handler that stalls or trickles, under the manual tick count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "bundle/bundle.h"
#include "controller/wired/lists/wired_lists.h"
#include "controller/wired/lists/wired_url_encode.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/data_sources.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

#include <cstring>

#include "controller/wired/engine/wired_engine.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/wired_builders.h"


namespace lists_test {


// How the test server reports the bytes that have arrived: all at once, half of them for good, or
// a number that grows with the asks.
enum class Serve { kWhole, kStall, kTrickle };

struct Server {
    std::map<std::string, std::string> replies;  // by URL up to its "?" (whole URL first)
    Serve mode = Serve::kWhole;
    int pollsPerByte = 300;  // kTrickle: a byte for every so many availability asks
    // Filled only when a connection finds its reply, so a URL with no reply is refused and never
    // appears here.
    std::vector<std::string> asked;
};
Server& TheServer();
Component RegisterServer();  // once per process

inline constexpr OSType kListMedia = 0x776C7374;  // 'wlst'
Component RegisterListMedia();

// What the 'list' events delivered, per track index of 'wlst' (1, 2): the event's "listName"
// text and the XML of its "list" element.
struct Reply {
    // Kept as stored in the event, with its terminating zero: "form" arrives as five bytes.
    std::string name;
    std::string listXML;
};
std::map<int, std::vector<Reply>>& Replies();
// The list of a 'wlst' track (its handler's).
VYListRef TrackList(Track track);



namespace {

// Gives a zero value when the call passed fewer parameters, so a missing pointer reads as null
// instead of running past the slots.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// A URL handle may or may not end in a zero. strnlen stops at the first zero or at the handle's
// size, whichever comes first.
std::string URLOf(Handle h) {
    if (!h) return {};
    return std::string(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
}

// The state of one open data handler. The body is copied from the server's table when the URL is
// set, and polls counts this connection's own asks, so two trickling connections do not speed each
// other up.
struct Connection {
    std::string url;
    std::string body;
    int polls = 0;
};

// "vytest:srv/form?a=1&b=x+y" has no entry of its own and falls back to "vytest:srv/form". Without
// a "?" the second lookup repeats the first. The result points into the server's table and is null
// when nothing matches.
const std::string* Find(const std::string& url) {
    auto& m = TheServer().replies;
    auto it = m.find(url);
    if (it == m.end()) it = m.find(url.substr(0, url.find('?')));
    return it == m.end() ? nullptr : &it->second;
}

// Entry point of the test data handler. A Connection is created at open, handed back as storage on
// each later call and deleted at close.
VYStatus ServerDispatch(ComponentParameters* p, void* storage) {
    auto* c = static_cast<Connection*>(storage);
    switch (p->what) {
        case kComponentOpenSelect:
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), new Connection);
            return kErrNone;
        case kComponentCloseSelect:
            delete c;
            return kErrNone;
        // rfind from position 0 tests for the prefix. Only "vytest:" URLs are claimed, so "data:"
        // and "file:" URLs are left to other handlers.
        case kDataHCanUseDataRefSelect:
            *Arg<SInt32*>(p, 1) = URLOf(Arg<Handle>(p, 0)).rfind("vytest:", 0) == 0 ? kDataHCanRead : 0;
            return kErrNone;
        // An unknown URL fails here, before it is recorded, which is how "vytest:missing" makes a
        // load fail.
        case kDataHSetDataRefSelect: {
            c->url = URLOf(Arg<Handle>(p, 0));
            const std::string* body = Find(c->url);
            if (!body) return kErrCantFindHandler;
            c->body = *body;
            TheServer().asked.push_back(c->url);
            return kErrNone;
        }
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
            return kErrNone;
        // The full size is told in each mode; only the available size below holds a reader back.
        case kDataHGetFileSizeSelect:
            *Arg<SInt32*>(p, 0) = static_cast<SInt32>(c->body.size());
            return kErrNone;
        // With a body of 1000 bytes kStall answers 500 for ever. kTrickle at 300 asks a byte
        // answers 0 for the first 299 asks and 1 from the 300th, and never more than the body's
        // size.
        case kDataHGetAvailableFileSizeSelect: {
            SInt32 n = static_cast<SInt32>(c->body.size());
            if (TheServer().mode == Serve::kStall) n = n / 2;
            if (TheServer().mode == Serve::kTrickle) n = std::min(n, ++c->polls / TheServer().pollsPerByte);
            *Arg<SInt32*>(p, 0) = n;
            return kErrNone;
        }
        // Copies size bytes of the body from offset to position at in the caller's handle. The
        // handle must already be large enough, since it is not grown here; a range outside the
        // body or the handle gives kErrParam.
        case kDataHGetDataSelect: {
            Handle h = Arg<Handle>(p, 0);
            const SInt32 at = Arg<SInt32>(p, 1), offset = Arg<SInt32>(p, 2), size = Arg<SInt32>(p, 3);
            if (offset < 0 || size < 0 || static_cast<size_t>(offset) + size > c->body.size() ||
                GetHandleSize(h) < at + size)
                return kErrParam;
            std::memcpy(*h + at, c->body.data() + offset, static_cast<size_t>(size));
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// What one 'wlst' track's handler owns: a list and a reference to its root, both made at open and
// released at close.
struct ListMedia {
    VYListRef list = nullptr;
    VYListElementRef root = nullptr;
    Track track = nullptr;
};

// The media handler behind the 'wlst' tracks. It does just enough to be a target: it owns a list,
// says it has actions, and answers each event with one harmless action.
VYStatus MediaDispatch(ComponentParameters* p, void* storage) {
    auto* m = static_cast<ListMedia*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto* fresh = new ListMedia;
            VYListNew(&fresh->list, 0, 0, &fresh->root);
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), fresh);
            return kErrNone;
        }
        // The root reference goes before the list it refers to. m is null if open never stored
        // anything.
        case kComponentCloseSelect:
            if (m) {
                VYListElementRefDispose(m->root);
                VYListDispose(m->list);
                delete m;
            }
            return kErrNone;
        case kMediaHandlerInitSelect:
            return kErrNone;
        // Claims the 'actn' characteristic and no other, which marks the track as one that has
        // wired actions.
        case kMediaHasCharacteristicSelect:
            if (auto* has = Arg<Boolean*>(p, 1)) *has = Arg<OSType>(p, 0) == FourCC("actn");
            return kErrNone;
        // Lends the root out. The reference stays the handler's, so a caller such as TrackList
        // must not dispose of it.
        case kMediaSTGetVYListRootElementSelect:
            *Arg<void**>(p, 0) = m->root;
            return kErrNone;
        // The event has to run some action, or the controller's filter would not be called while
        // the event and its list are current. The new container is handed to the caller, and its
        // actions lie at the top level.
        case kMediaGetActionsForVYEventSelect:
            // One action of the do-nothing band: the filter reads the event while it runs.
            *Arg<VYAtomContainer*>(p, 2) = vistrel::test::WBuild(
                {vistrel::test::WNode(FourCC("actn"), {vistrel::test::WLeaf(FourCC("whic"), vistrel::test::WBE32(0x1C10))})});
            *Arg<VYAtom*>(p, 3) = kParentAtomIsContainer;
            return kErrNone;
        case kMediaDisposeTargetRefConSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

Server& TheServer() {
    static Server s;
    return s;
}

// The function's static is filled by a lambda on the first call, so the component is registered
// once however many tests ask for it. It handles the 'url ' subtype, where the prefix test decides
// which URLs are its own.
Component RegisterServer() {
    static Component c = [] {
        ComponentRegistration reg{};
        reg.description = {kDataHandlerComponentType, FourCC("url "), FourCC("test"), 0, 0};
        reg.entry = ServerDispatch;
        reg.name = "List Test Server";
        return RegisterComponentWithEntry(reg);
    }();
    return c;
}

// Registered under the media type that SetUp gives its tracks, so that those tracks get this
// handler.
Component RegisterListMedia() {
    static Component c = [] {
        ComponentRegistration reg{};
        reg.description = {kMediaHandlerComponentType, kListMedia, FourCC("test"), 0, 0};
        reg.entry = MediaDispatch;
        reg.name = "List Test Media";
        return RegisterComponentWithEntry(reg);
    }();
    return c;
}

// Shared by the whole process, since the filter has no place of its own to write to; SetUp empties
// it before each test.
std::map<int, std::vector<Reply>>& Replies() {
    static std::map<int, std::vector<Reply>> m;
    return m;
}

// Goes from the track to its media, its handler and the handler's root element. Null if a step is
// missing or the handler does not know the call. The list still belongs to the handler.
VYListRef TrackList(Track track) {
    Media media = GetTrackMedia(track);
    ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
    void* root = nullptr;
    if (!h || MediaSTGetVYListRootElement(h, &root) != kErrNone) return nullptr;
    return VYListElementRefGetList(static_cast<VYListElementRef>(root));
}

}  // namespace lists_test

using namespace lists_test;
using namespace vistrel::test;

namespace {

// Takes the string by its length: zeros inside it are kept and no terminator is added.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
// Parameters are told apart by their number, here the atom's third argument. The text goes in
// without a final zero; the zero seen on stored values is added by the action.
WAtom Text(SInt32 index, const std::string& s) {
    return WLeaf(FourCC("parm"), Bytes(s), index);
}
WAtom Long(SInt32 index, SInt32 v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(v)), index);
}
// 'targ' { 'trty' 'wlst', 'trin' index }: the list test track of that index.
WAtom TrackTarget(SInt32 index) {
    return WNode(FourCC("targ"), {WLeaf(FourCC("trty"), WBE32(kListMedia)), WLeaf(FourCC("trin"), WBE32(index))});
}
// Puts 'whic' ahead of the given parts. No target is added, and the tests that pass none find
// their changes in the movie's own list.
WAtom Act(SInt32 code, std::vector<WAtom> kids) {
    kids.insert(kids.begin(), WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code))));
    return WNode(FourCC("actn"), std::move(kids));
}

// Gives a marker text for a wrong type or a failed lookup, so that a comparison fails with a
// readable message. The stored size counts the terminating zero: "xyz" comes back as four bytes.
std::string ElementText(VYListElementRef e) {
    UInt32 size = 0;
    OSType type = 0;
    if (VYListGetElementTypeAndSize(e, &type, &size) || type != kVYListTypeString) return "<not text>";
    std::string s(size, '\0');
    VYListCopyElementDataToPtr(e, size, s.data(), &size);
    return s;  // with its zero
}
// Writes children 1 to count, without the element itself, into a handle that starts empty. With no
// children nothing is written and the result is "".
std::string ChildrenXML(VYListElementRef e) {
    UInt32 count = 0;
    VYListCountChildElements(e, &count);
    Handle h = NewHandle(0);
    if (count) VYListWriteToXML(e, 1, count, h);
    std::string s(*h, static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return s;
}

// Runs python3 with the script; its standard output.
std::string Python(const std::string& script) {
    // The process number in the name keeps test programs that run at the same time from
    // overwriting each other's script.
    const std::string path = "/tmp/vistrel_lists_" + std::to_string(getpid()) + ".py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 starts.
    std::ofstream(path) << script;
    std::string out;
    // Only standard output is collected. If the command cannot be started the result is empty, and
    // the caller's comparison fails.
    if (FILE* f = popen(("python3 " + path).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    std::remove(path.c_str());
    return out;
}

struct Watch {
    StdPlayerInstance* r = nullptr;
    // Counted from 1 like the track targets; entry 0 stays null.
    Track tracks[3] = {};
    std::vector<std::string> posted;
};
// The filter is installed with a reference value of 0 and finds the running test through this
// pointer. Null means that no test is listening.
Watch* gWatch = nullptr;

// Watches the controller's actions and always returns false, so each one goes on to its normal
// handling.
Boolean Filter(ComponentInstanceRecord*, SInt16 action, void* params, RefConType) {
    Watch* w = gWatch;
    if (!w) return false;
    // The parameter is read as a length byte followed by the text, so one call can carry 255
    // characters at most.
    if (action == 68 && params) {
        const auto* p = static_cast<const UInt8*>(params);
        w->posted.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    // Counts only actions that run inside a 'list' event. An action started directly by Run has no
    // such event on top of the stack and is passed over.
    if (action == kMCActionExecuteOneActionForVYEvent) {
        WiredStackFrame top{nullptr, nullptr};
        if (localVariableStack_Top(w->r, &top) || !top.event || top.event->eventType != FourCC("list")) return false;
        // 1 or 2 for the two list tracks. An event for another track is filed under 0, so it
        // cannot pass for one of theirs.
        int index = 0;
        for (int i = 1; i <= 2; ++i)
            if (w->r->currentEventTrack == w->tracks[i]) index = i;
        // Both references belong to the event's own list and are released before returning. The
        // texts are copied into strings, because the tests read them long after the event is over.
        VYListElementRef root = nullptr, e = nullptr;
        VYListElementRefNew(top.eventList, &root, 0);
        VYListElementRefNew(top.eventList, &e, 0);
        Reply reply;
        if (VYListFindChildElementByPathName(root, "event.listName", e) == kErrNone) reply.name = ElementText(e);
        if (VYListFindChildElementByPathName(root, "event.list", e) == kErrNone) reply.listXML = ChildrenXML(e);
        VYListElementRefDispose(e);
        VYListElementRefDispose(root);
        Replies()[index].push_back(reply);
    }
    return false;
}

// Sets up a movie with two 'wlst' tracks under a standard controller that is being watched. Run
// starts an action directly; exchanges it leaves behind are finished by IdleUntilNoSources.
class WiredLists : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_NE(nullptr, RegisterServer());
        ASSERT_NE(nullptr, RegisterListMedia());
        // Server and replies live for the whole process, so they are emptied here or one test
        // would see another's URLs and events.
        TheServer() = Server{};
        Replies().clear();
        movie = NewMovie(0);
        // Two tracks, so a reply sent to the wrong target can be seen. Each holds 600 units of
        // media at 600 a second, which is one second.
        for (int i = 1; i <= 2; ++i) {
            Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
            Media media = t ? NewTrackMedia(t, kListMedia, 600, nullptr, 0) : nullptr;
            ASSERT_NE(nullptr, media);
            VYSetMediaDuration64(media, 600);
            InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
            watch.tracks[i] = t;
        }
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        watch.r = r;
        gWatch = &watch;
        // Installed after the movie is set, and after gWatch points at this test's record, so the
        // filter has somewhere to write from its first call.
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, 0));
        list = GetMovieVYList(movie);
        ASSERT_NE(nullptr, list);
        // A new reference with 0 starts at the list's root. root stays there, while e is moved by
        // each lookup and must not be relied on across one.
        ASSERT_EQ(kErrNone, VYListElementRefNew(list, &root, 0));
        ASSERT_EQ(kErrNone, VYListElementRefNew(list, &e, 0));
    }
    // The clock goes back to real time first, in case a test ended early. The references are
    // released while the movie still holds its list, and gWatch is cleared before the controller
    // closes, so nothing is recorded during shutdown.
    void TearDown() override {
        VYSetManualTickCount(false, 0);
        VYListElementRefDispose(e);
        VYListElementRefDispose(root);
        gWatch = nullptr;
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // Calls the engine directly. The action's container is gone when this returns, so an exchange
    // that is still pending cannot lean on its atoms.
    VYStatus Run(const WAtom& action) {
        VYAtomContainer c = WBuild({action});
        const VYStatus err = executeOneAction(r, c, WFind(c, {FourCC("actn")}));
        VYDisposeAtomContainer(c);
        return err;
    }
    // Names of the children of the element at the path (the root for "").
    std::vector<std::string> Names(const char* path) {
        VYListElementRef at = nullptr, k = nullptr;
        VYListElementRefNew(list, &at, 0);
        VYListElementRefNew(list, &k, 0);
        std::vector<std::string> out;
        if (!*path || VYListFindChildElementByPathName(root, path, at) == kErrNone) {
            UInt32 n = 0;
            VYListCountChildElements(at, &n);
            for (UInt32 i = 1; i <= n; ++i) {
                char name[256];
                VYListFindElementByIndex(at, i, k);
                VYListGetElementName(k, name, sizeof name, nullptr);
                out.push_back(name);
            }
        }
        VYListElementRefDispose(k);
        VYListElementRefDispose(at);
        return out;
    }
    // Also 0 when the path does not exist, so a test that expects 0 should know that the element
    // is there. Moves e.
    UInt32 Attributes(const char* path) {
        UInt32 n = 0;
        if (VYListFindChildElementByPathName(root, path, e) == kErrNone) VYListCountAttributes(e, &n);
        return n;
    }
    // Each exchange under way is a 'dsrc' atom in the controller's container; no container at all
    // counts as none.
    int PendingSources() {
        return r->dataSources ? VYCountChildrenOfType(r->dataSources, kParentAtomIsContainer, FourCC("dsrc")) : 0;
    }
    // Stops after 100 rounds, so an exchange that never ends makes the checks after it fail
    // instead of hanging the test run.
    void IdleUntilNoSources() {
        for (int i = 0; i < 100 && r->dataSources; ++i) WiredListsIdle(r);
    }

    Watch watch;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, e = nullptr;
};

// ---- The list actions --------------------------------------------------------------------

TEST_F(WiredLists, ElementsAndAttributesByTheTable) {
    // "a" and "b" are appended, then index 1 puts "first" ahead of them. With three children the
    // highest index accepted is 4, so 9 is refused and the list keeps its three names.
    EXPECT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "a")})));
    EXPECT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "b")})));  // index 0 appends
    EXPECT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 1), Text(3, "first")})));
    EXPECT_EQ(kErrParam, Run(Act(0x3400, {Text(1, ""), Long(2, 9), Text(3, "far")})));  // above the count + 1
    EXPECT_EQ((std::vector<std::string>{"first", "a", "b"}), Names(""));
    // The value is stored with its terminating zero.
    EXPECT_EQ(kErrNone, Run(Act(0x3402, {Text(1, "a"), Text(2, "xyz")})));
    ASSERT_EQ(kErrNone, VYListFindChildElementByPathName(root, "a", e));
    EXPECT_EQ(std::string("xyz\0", 4), ElementText(e));
    // An element parameter that names nothing: the lookup's status, nothing changed.
    EXPECT_EQ(kErrAtomNotFound, Run(Act(0x3402, {Text(1, "nope"), Text(2, "1")})));
    EXPECT_EQ(kErrAtomNotFound, Run(Act(0x3400, {Text(1, "nope"), Long(2, 0), Text(3, "c")})));
    EXPECT_EQ(3u, Names("").size());
    // Attributes: index 0 appends; 3..1 removes nothing; 1..3 removes all, last to first.
    for (const char* name : {"x", "y", "z"})
        EXPECT_EQ(kErrNone, Run(Act(0x3408, {Text(1, "a"), Long(2, 0), Text(3, name)})));
    // Addresses the attribute by name. Reading it back by index 3 below also confirms that x, y
    // and z were kept in the order they were appended.
    EXPECT_EQ(kErrNone, Run(Act(0x340A, {Text(1, "a"), Text(2, "z"), Text(3, "last")})));
    VYListAttributeRef at = nullptr;
    ASSERT_EQ(kErrNone, VYListAttributeRefNew(list, &at, 0));
    ASSERT_EQ(kErrNone, VYListFindChildElementByPathName(root, "a", e));
    ASSERT_EQ(kErrNone, VYListFindAttributeByIndex(e, 3, at));
    char buf[16] = {};
    VYListGetAttributeName(at, buf, sizeof buf, nullptr);
    EXPECT_STREQ("z", buf);
    VYListCopyAttributeDataToPtr(at, sizeof buf, buf, nullptr);
    EXPECT_STREQ("last", buf);
    VYListAttributeRefDispose(at);
    // From 3 to 1 is an empty range, not an error. From 1 to 3 then clears all three.
    EXPECT_EQ(kErrNone, Run(Act(0x3409, {Text(1, "a"), Long(2, 3), Long(3, 1)})));
    EXPECT_EQ(3u, Attributes("a"));
    EXPECT_EQ(kErrNone, Run(Act(0x3409, {Text(1, "a"), Long(2, 1), Long(3, 3)})));
    EXPECT_EQ(0u, Attributes("a"));
    // Remove elements 2..3; a code of the band that is not a list action.
    EXPECT_EQ(kErrNone, Run(Act(0x3401, {Text(1, ""), Long(2, 2), Long(3, 3)})));
    EXPECT_EQ((std::vector<std::string>{"first"}), Names(""));
    EXPECT_EQ(kErrParam, Run(Act(0x3100, {})));
}

TEST_F(WiredLists, TheEventsOwnListAndATracksList) {
    // Outside an event there is no event list: -50, nothing done.
    EXPECT_EQ(kErrParam, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "a"),
                                           WNode(FourCC("targ"), {WLeaf(FourCC("evpa"), {})})})));
    // A track's own list.
    EXPECT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "t2"), TrackTarget(2)})));
    // Read through references made on the track's own list, since root and e belong to the
    // movie's.
    VYListElementRef tr = nullptr, k = nullptr;
    ASSERT_EQ(kErrNone, VYListElementRefNew(TrackList(watch.tracks[2]), &tr, 0));
    ASSERT_EQ(kErrNone, VYListElementRefNew(TrackList(watch.tracks[2]), &k, 0));
    EXPECT_EQ(kErrNone, VYListFindChildElementByPathName(tr, "t2", k));
    VYListElementRefDispose(k);
    VYListElementRefDispose(tr);
    EXPECT_TRUE(Names("").empty());  // not the movie's
}

TEST_F(WiredLists, XMLReadIntoAListEqualsTheTreePythonParses) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    // Covers a two-byte UTF-8 character, an escaped ampersand, an empty attribute, nested elements
    // and an element with no content.
    const std::string xml =
        "<catalog kind=\"test\" n=\"2\"><item id=\"1\"><name>caf\xC3\xA9 &amp; bar</name><price>4.5</price></item>"
        "<item id=\"2\" empty=\"\"><name>two words</name><tags><tag>a</tag><tag>b</tag></tags></item>"
        "<note/></catalog>";
    // Parameter 2 is the element to read into, "" for the root, and 3 is the position: the catalog
    // becomes child 1.
    ASSERT_EQ(kErrNone, Run(Act(0x3403, {Text(1, xml), Text(2, ""), Long(3, 1)})));
    // 0x3404 sets matching values from another text: only existing names change.
    ASSERT_EQ(kErrNone, Run(Act(0x3404, {Text(1, "<catalog><item><price>5</price></item><none>1</none></catalog>"),
                                         Text(2, "")})));
    const std::string ours = ChildrenXML(root);
    std::string expected = xml;
    expected.replace(expected.find("4.5"), 3, "5");
    // Compares the parsed trees, not the characters, so attribute order, spacing and the way a
    // character is escaped do not matter. Text is compared only on elements without children.
    const std::string script = R"PY(
import xml.etree.ElementTree as ET
def dump(e, d=0):
    out = ["%s%s %s %r" % ("  " * d, e.tag, sorted(e.attrib.items()), (e.text or "").strip() if len(e) == 0 else "")]
    for c in e:
        out += dump(c, d + 1)
    return out
a = ET.fromstring(open("/tmp/vistrel_lists_a.xml", "rb").read())
b = ET.fromstring(open("/tmp/vistrel_lists_b.xml", "rb").read())
print("same" if dump(a) == dump(b) else "differ\n" + "\n".join(dump(a)) + "\n--\n" + "\n".join(dump(b)))
)PY";
    std::ofstream("/tmp/vistrel_lists_a.xml", std::ios::binary) << expected;
    std::ofstream("/tmp/vistrel_lists_b.xml", std::ios::binary) << ours;
    EXPECT_EQ("same\n", Python(script)) << ours;
    std::remove("/tmp/vistrel_lists_a.xml");
    std::remove("/tmp/vistrel_lists_b.xml");
    // Hostile text: a status, and the list unchanged.
    EXPECT_NE(kErrNone, Run(Act(0x3403, {Text(1, "<a><b></a>"), Text(2, ""), Long(3, 1)})));
    // The broken text opens elements correctly before it fails, so this shows that no half-read
    // tree was left in the list.
    EXPECT_EQ(ours, ChildrenXML(root));
}

// ---- Text routines -----------------------------------------------------------------------

Handle H(const std::string& s) {
    // Copies by length, so a zero inside the string reaches the handle.
    Handle h = nullptr;
    PtrToHand(s.data(), &h, static_cast<Size>(s.size()));
    return h;
}
// Takes the handle over: it is disposed of here and must not be used afterwards.
std::string S(Handle h) {
    std::string s(*h, static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return s;
}
// The input handle stays the caller's and is disposed of here, while the output is a new handle
// that S releases.
std::string Encode(const std::string& s, bool form) {
    Handle in = H(s), out = nullptr;
    EXPECT_EQ(kErrNone, encodeURLHandle(in, &out, form));
    DisposeHandle(in);
    return S(out);
}

TEST(WiredListText, EncodingAndWrapping) {
    struct Case {
        std::string in;
        bool form;
        std::string out;
    } cases[] = {
        {" &*", true, "+%26*"},
        {" &*", false, "%20%26*"},
        {"az-09./@_AZ", true, "az-09./@_AZ"},
        {"\xE9~\x01\x7F", false, "%E9%7E%01%7F"},
        // In form data a plus of the text is escaped (a "+" reads back as a space); elsewhere it is kept.
        {"1+1", true, "1%2B1"},
        {"1+1", false, "1+1"},
        {"", true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, Encode(c.in, c.form)) << c.in;
    // Six bytes with the final zero, which the wrapping drops: 8 for "<vylist>", 5 for the text
    // and 9 for "</vylist>" make 22.
    Handle xml = H(std::string("<a/>x\0", 6)), out = nullptr;
    ASSERT_EQ(kErrNone, wrapXMLString(xml, &out));
    EXPECT_EQ(22, GetHandleSize(out));
    EXPECT_EQ("<vylist><a/>x</vylist>", S(out));
    DisposeHandle(xml);
}

// The vector kernel writes exactly the plain kernel's bytes, on random bytes of every value and on
// text-like bytes, at odd sizes around its 16-byte blocks, and nothing past its slack.
TEST(WiredListText, VectorKernelEqualsThePlainOne) {
    const std::vector<URLEncodeKernel> vectors = URLEncodeVectorKernels();
    if (vectors.empty()) {
        SUCCEED() << "no vector kernel on this processor: the plain one is the only one";
        return;
    }
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(1860);
    static const char kText[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789<>/=&\"+*-._@~%";
    std::vector<size_t> sizes;
    // 0 to 70 passes through no block up to four whole blocks, with each possible remainder after
    // them; the larger sizes add long runs and odd tails.
    for (size_t n = 0; n <= 70; ++n) sizes.push_back(n);
    for (size_t n : {127, 128, 129, 1000, 4099, 65543}) sizes.push_back(n);
    for (size_t k = 0; k < vectors.size(); ++k) {
    const URLEncodeKernel vector = vectors[k];
    double plainSeconds = 0, vectorSeconds = 0;
    for (size_t n : sizes) {
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<uint8_t> in(n);
            // The second kind draws from text characters, where most bytes pass unchanged. The - 1
            // leaves out the array's terminating zero.
            for (uint8_t& b : in)
                b = kind ? static_cast<uint8_t>(kText[rng() % (sizeof kText - 1)]) : static_cast<uint8_t>(rng());
            for (bool form : {false, true}) {
                SCOPED_TRACE(testing::Message() << "kernel " << k << " n " << n << (kind ? " text" : " bytes") << (form ? " form" : ""));
                constexpr size_t kGuard = 32;
                // In the worst case each byte becomes three characters, so 70 bytes need 210 plus
                // the slack. Anything a kernel writes must end there.
                const size_t room = 3 * n + kURLEncodeSlack;
                std::vector<char> a(room + kGuard, '\x5A'), b(room + kGuard, '\x5A');
                const auto t0 = std::chrono::steady_clock::now();
                const size_t na = EncodeURLBytesPlain(in.data(), n, a.data(), form);
                const auto t1 = std::chrono::steady_clock::now();
                const size_t nb = vector(in.data(), n, b.data(), form);
                const auto t2 = std::chrono::steady_clock::now();
                // The times are only added up and printed. No check depends on them, so a slow
                // machine cannot fail the test.
                plainSeconds += std::chrono::duration<double>(t1 - t0).count();
                vectorSeconds += std::chrono::duration<double>(t2 - t1).count();
                ASSERT_EQ(na, nb);
                ASSERT_EQ(std::string(a.data(), na), std::string(b.data(), nb));
                // A kernel may scribble between its result and the end of the slack, but the guard
                // bytes after that must still hold their fill.
                for (size_t i = room; i < room + kGuard; ++i) ASSERT_EQ('\x5A', b[i]) << i;
            }
        }
    }
    std::printf("URL encoding kernels over the cases: plain %.1f us, vector %zu %.1f us\n", plainSeconds * 1e6, k,
                vectorSeconds * 1e6);
    }
}

TEST(WiredListText, EncodingMatchesPythonOnRandomBytes) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    std::mt19937 rng(186);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
    // Random bytes probably contain these characters anyway; adding them makes sure of the ones
    // treated specially.
    bytes += " + * ~ ";
    std::ofstream("/tmp/vistrel_lists_bytes.bin", std::ios::binary) << bytes;
    // Python leaves "~" as it is while the encoder writes %7E, so it is replaced afterwards. The
    // plus is in the second safe set only, matching the plain form, which keeps it. The form line
    // is printed first.
    const std::string out = Python(R"PY(
from urllib.parse import quote, quote_plus
b = open("/tmp/vistrel_lists_bytes.bin", "rb").read()
print(quote_plus(b, safe="*/@").replace("~", "%7E"))
print(quote(b, safe="*+/@").replace("~", "%7E"))
)PY");
    std::remove("/tmp/vistrel_lists_bytes.bin");
    // Each result is one line: a newline among the bytes has become %0A and cannot split it.
    std::istringstream lines(out);
    std::string form, plain;
    std::getline(lines, form);
    std::getline(lines, plain);
    EXPECT_EQ(form, Encode(bytes, true));
    EXPECT_EQ(plain, Encode(bytes, false));
}

// ---- Exchanges ---------------------------------------------------------------------------

TEST_F(WiredLists, FormFieldsQueryAndListDataInTheURL) {
    auto& server = TheServer();
    server.replies["vytest:srv/form"] = "<r><v>7</v></r>";
    // An empty reply still has to be entered, because a URL without an entry is refused.
    server.replies["vytest:srv/x"] = "";
    ASSERT_EQ(kErrNone, Run(Act(0x3403, {Text(1, "<form><a>1</a><b>x y</b><sub><c>2</c></sub></form>"), Text(2, ""),
                                         Long(3, 1), TrackTarget(1)})));
    // Form fields (children with children of their own are passed over), the reply as an event.
    ASSERT_EQ(kErrNone, Run(Act(0x3407, {Text(1, "vytest:srv/form"), Text(2, ""), Long(3, 0x2 | 0x4),
                                         Text(4, "form"), TrackTarget(1)})));
    // The query, then the list data.
    ASSERT_EQ(kErrNone, Run(Act(0x3407, {Text(1, "vytest:srv/x"), Text(2, "q=1"), Long(3, 0x1), Text(4, "form.sub"),
                                         TrackTarget(1)})));
    // Running the actions has only queued the exchanges; the idle calls carry them through and
    // free the container after the last.
    EXPECT_EQ(2, PendingSources());
    IdleUntilNoSources();
    EXPECT_EQ(nullptr, r->dataSources);
    ASSERT_EQ(2u, server.asked.size());
    // a and b become fields, with the space written as a plus. sub has a child of its own and is
    // left out.
    EXPECT_EQ("vytest:srv/form?a=1&b=x+y", server.asked[0]);
    const std::string& q = server.asked[1];
    // Tests for a prefix. The query given by the action comes first, then the list data, encoded
    // outside form rules so that slashes stay as they are.
    EXPECT_EQ(0u, q.find("vytest:srv/x?q=1&vylist=%3Cvylist%3E%3Cc%3E2%3C/c%3E%3C/vylist%3E")) << q;
    ASSERT_EQ(1u, Replies()[1].size());  // only the one that asked for an event
    EXPECT_EQ(std::string("form\0", 5), Replies()[1][0].name);
    EXPECT_EQ("<r><v>7</v></r>", Replies()[1][0].listXML);
}

// The trace callback has no parameter for a context, so it finds the test's vector through this
// pointer.
std::vector<std::string>* gTraced = nullptr;
void TraceSource(const char* reference, UInt32 received, VYStatus status) {
    if (gTraced) gTraced->push_back(std::string(reference) + " " + std::to_string(received) + " " + std::to_string(status));
}

TEST_F(WiredLists, TwoPendingExchangesReachTheirOwnTargets) {
    std::vector<std::string> traced;
    gTraced = &traced;
    VYSetDataSourceTrace(TraceSource);
    auto& server = TheServer();
    server.replies["vytest:one"] = "<first>1</first>";
    server.replies["vytest:two"] = "<second>2</second>";
    // The movie gets an "l" as well, so the exchange without a target below fails for want of a
    // target and not because its list is missing.
    ASSERT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "l")})));
    ASSERT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "l"), TrackTarget(1)})));
    ASSERT_EQ(kErrNone, Run(Act(0x3400, {Text(1, ""), Long(2, 0), Text(3, "l"), TrackTarget(2)})));
    ASSERT_EQ(kErrNone, Run(Act(0x3406, {Text(1, "vytest:one"), Text(2, "l"), TrackTarget(1)})));
    ASSERT_EQ(kErrNone, Run(Act(0x3406, {Text(1, "vytest:two"), Text(2, "l"), TrackTarget(2)})));
    // Without a target there is nowhere to deliver: -50, and no source is left behind.
    EXPECT_EQ(kErrParam, Run(Act(0x3406, {Text(1, "vytest:one"), Text(2, "l")})));
    // Still two, so the refused exchange was not left half made.
    EXPECT_EQ(2, PendingSources());
    IdleUntilNoSources();
    ASSERT_EQ(1u, Replies()[1].size());
    ASSERT_EQ(1u, Replies()[2].size());
    EXPECT_EQ("<first>1</first>", Replies()[1][0].listXML);
    EXPECT_EQ("<second>2</second>", Replies()[2][0].listXML);
    EXPECT_EQ(std::string("l\0", 2), Replies()[2][0].name);
    // Each posted its URL with the (empty) list: "?vylist=" and the wrapped text.
    EXPECT_EQ("vytest:one?vylist=%3Cvylist%3E%3C/vylist%3E", server.asked[0]);
    // Each request is traced once as it ends: the URL, the bytes received, the status.
    VYSetDataSourceTrace(nullptr);
    // The vector is local to the test, so the callback and this pointer are both cleared before it
    // goes.
    gTraced = nullptr;
    EXPECT_EQ((std::vector<std::string>{"vytest:one?vylist=%3Cvylist%3E%3C/vylist%3E 16 0",
                                        "vytest:two?vylist=%3Cvylist%3E%3C/vylist%3E 18 0"}),
              traced);
}

TEST_F(WiredLists, LongURLsArePostedIn255CharacterPieces) {
    // 7 characters of "vytest:" and 293 more make 300, which has to be split into 255 and 45.
    TheServer().replies["vytest:" + std::string(293, 'u')] = "";
    const std::string url = "vytest:" + std::string(293, 'u');
    ASSERT_EQ(300u, url.size());
    ASSERT_EQ(kErrNone, Run(Act(0x3407, {Text(1, url), Text(2, ""), Long(3, 0x8), Text(4, ""), TrackTarget(1)})));
    ASSERT_EQ(2u, watch.posted.size());
    EXPECT_EQ(255u, watch.posted[0].size());
    EXPECT_EQ(45u, watch.posted[1].size());
    EXPECT_EQ(url, watch.posted[0] + watch.posted[1]);
    // An empty URL does nothing.
    EXPECT_EQ(kErrNone, Run(Act(0x3407, {Text(1, ""), Text(2, ""), Long(3, 0x8), Text(4, ""), TrackTarget(1)})));
    EXPECT_EQ(2u, watch.posted.size());
    IdleUntilNoSources();
}

TEST_F(WiredLists, CloseWithExchangesPending) {
    TheServer().replies["vytest:one"] = "<a/>";
    ASSERT_EQ(kErrNone, Run(Act(0x3406, {Text(1, "vytest:one"), Text(2, ""), TrackTarget(1)})));
    EXPECT_EQ(1, PendingSources());
    CloseComponent(mc);  // the source goes with the controller (ASan sees any leak or reuse)
    // Keeps TearDown from closing the controller a second time. r points into the closed
    // controller from here on and must not be used.
    mc = nullptr;
    EXPECT_TRUE(Replies().empty());
}

// ---- Loads -------------------------------------------------------------------------------

TEST_F(WiredLists, LoadsFromDataURLsAndTheirBounds) {
    // "<a><b>1</b></a>" as a data: URL.
    ASSERT_EQ(kErrNone, Run(Act(0x3405, {Text(1, "data:text/xml;base64,PGE+PGI+MTwvYj48L2E+"), Text(2, "")})));
    // The load put "a" under the root, and the dotted path steps down to its child "b".
    ASSERT_EQ(kErrNone, VYListFindChildElementByPathName(root, "a.b", e));
    EXPECT_EQ(std::string("1\0", 2), ElementText(e));

    auto& server = TheServer();
    // Long enough that neither slow mode can finish: stalling stops at 500 bytes, and trickling at
    // a byte every 300 ticks has about 12 after 3600.
    server.replies["vytest:slow"] = std::string(1000, ' ');
    struct Case {
        Serve mode;
        UInt32 lowTicks, highTicks;
    } cases[] = {
        {Serve::kStall, 600, 620},      // no progress for 600 ticks
        {Serve::kTrickle, 3600, 3620},  // a byte every 300 ticks: the overall bound
    };
    for (const Case& c : cases) {
        server.mode = c.mode;
        // The count starts at 1000 under the test's control, so the load's time limits are reached
        // without waiting in real time. The ticks spent are read before the real clock is put
        // back.
        VYSetManualTickCount(true, 1000);
        EXPECT_EQ(kErrListLoadStalled, Run(Act(0x3405, {Text(1, "vytest:slow"), Text(2, "")})));
        const UInt32 spent = TickCount() - 1000;
        VYSetManualTickCount(false, 0);
        EXPECT_GE(spent, c.lowTicks);
        EXPECT_LE(spent, c.highTicks);
    }
    // A URL no handler serves.
    server.mode = Serve::kWhole;
    EXPECT_NE(kErrNone, Run(Act(0x3405, {Text(1, "vytest:missing"), Text(2, "")})));
}

// A movie opened from its file loads a list from a file only as its policy allows: files beside it
// and elsewhere only when it follows data references, never one a relative URL climbs out to.
TEST(WiredListLoads, FileURLsFollowTheMoviesPolicy) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    // The temporary folder's own name goes into the name of the file beside it, so runs with
    // different folders do not share that file.
    const std::string folder = dir.path().substr(dir.path().find_last_of('/') + 1);
    const std::string outside = dir.Join("../" + folder + "-outside.xml");
    const std::string xml = "<from>file</from>";
    ASSERT_TRUE(WriteBinaryFile(dir.Join("inside.xml"), reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    ASSERT_TRUE(WriteBinaryFile(outside, reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("lists.mov").c_str(), &ref));
    {
        // A real movie file is made first, because the policy depends on where the movie was
        // opened from. The storage is closed before the file is opened again below.
        DataHandler storage = nullptr;
        Movie built = nullptr;
        ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage,
                                               &built));
        ASSERT_EQ(kErrNone, AddMovieToStorage(built, storage));
        ASSERT_EQ(kErrNone, CloseMovieStorage(storage));
        DisposeMovie(built);
    }
    struct Case {
        std::string url;
        bool follow;
        VYStatus status;
    };
    const std::string absoluteOutside = "file://" + outside;
    const Case cases[] = {
        {absoluteOutside, false, kErrPermission},
        {"inside.xml", false, kErrPermission},  // another file than the movie's own
        {absoluteOutside, true, kErrNone},
        {"inside.xml", true, kErrNone},
        {"../" + folder + "-outside.xml", true, kErrPermission},  // climbs out even when following
        {"data:,%3Cfrom%3Edata%3C/from%3E", false, kErrNone},
    };
    // Each case opens its own movie and controller, so the list starts empty and no policy carries
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.follow ? " (following)" : ""));
        Movie movie = nullptr;
        ASSERT_EQ(kErrNone, NewMovieFromDataRef(&movie, 0, nullptr, ref, FourCC("url ")));
        VYSecurityPolicy policy = nullptr;
        ASSERT_EQ(kErrNone, VYGetMovieSecurityPolicy(movie, &policy));
        // Set before the controller runs the load. Releasing the policy gives back only the
        // reference taken here; the setting stays with the movie.
        VYSecurityPolicySetFollowDataReferences(policy, c.follow);
        VYReleaseSecurityPolicy(policy);
        ComponentInstance mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        VYAtomContainer a = WBuild({Act(0x3405, {Text(1, c.url), Text(2, "")})});
        EXPECT_EQ(c.status, executeOneAction(r, a, WFind(a, {FourCC("actn")})));
        VYDisposeAtomContainer(a);
        VYListElementRef root = nullptr;
        ASSERT_EQ(kErrNone, VYListElementRefNew(GetMovieVYList(movie), &root, 0));
        UInt32 count = 0;
        VYListCountChildElements(root, &count);
        // A permitted load adds the one <from> element. A refused one must leave the list empty,
        // not merely return an error.
        EXPECT_EQ(c.status == kErrNone ? 1u : 0u, count);
        VYListElementRefDispose(root);
        CloseComponent(mc);
        DisposeMovie(movie);
    }
    DisposeHandle(ref);
    // This file lies beside the temporary folder and not in it, so it has to be removed by hand.
    std::remove(outside.c_str());
}

}  // namespace
