// System actions through a standard controller: conditionals and loops (the loop's bound), going
// to a URL (links off, the launch record), the messages to the application, compressed action
// lists from python's zlib (tests/data/wired/make_compressed_lists.py) run as their uncompressed
// container runs, hostile list sizes, the decompressor kept per subtype, the seed and consuming.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/actions/wired_actions.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/endian.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/launch_requests.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

using Heard = std::vector<std::pair<SInt16, SInt64>>;

// Unlike a filter that checks the nesting depth, this one records a watched action at whatever
// depth it arrives. Actions inside conditionals, loops and lists are therefore heard too.
const std::set<SInt16> kWatched = {kMCActionSetVolume,        kMCActionStep,     kMCActionShowMessageString,
                                   kMCActionShowStatusString, kMCActionDoSpecialAction,
                                   kMCActionAppMessageReceived};

// Run replaces the whole record, so heard and texts both belong to the latest action.
struct Watch {
    Heard heard;
    std::vector<std::string> texts;  // the messages' texts
};

Boolean Filter(ComponentInstanceRecord*, SInt16 action, void* params, RefConType refCon) {
    auto* w = reinterpret_cast<Watch*>(refCon);
    // Comes before any read of params, whose layout is known just for the actions in the set.
    if (!kWatched.count(action)) return false;
    // Volume, step and the application message carry the number itself in the pointer. The cases
    // below replace it where params is an address.
    SInt64 v = reinterpret_cast<intptr_t>(params);
    switch (action) {
        case kMCActionShowMessageString: {
            auto* s = static_cast<const UInt8*>(params);
            // A Pascal string: s[0] is the length and the characters follow. The value becomes 0,
            // since an address could not be compared.
            w->texts.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
            v = 0;
            break;
        }
        case kMCActionShowStatusString: {
            auto* rec = static_cast<const MCStatusStringRecord*>(params);
            // The text here is a C string, and the flags beside it serve as the recorded value.
            w->texts.emplace_back(rec->text);
            v = rec->flags;
            break;
        }
        case kMCActionDoSpecialAction: {
            auto* words = static_cast<const SInt32*>(params);
            v = words[0];
            // The record starts with a 32-bit number, followed by two text pointers at the first
            // pointer-aligned offset. With 8-byte pointers they sit at bytes 8 and 16.
            const char* const* texts = reinterpret_cast<const char* const*>(static_cast<const char*>(params) + sizeof(void*));
            w->texts.emplace_back(texts[0]);
            w->texts.emplace_back(texts[1]);
            break;
        }
        default:
            break;
    }
    w->heard.emplace_back(action, v);
    return false;
}

// The id matters where several actions share a parent. All start as 1 here, and TestOf renumbers
// them.
WAtom Action(SInt32 code, std::vector<WAtom> parts = {}, SInt32 id = 1) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (auto& p : parts)
        kids.push_back(std::move(p));
    return WNode(FourCC("actn"), std::move(kids), id);
}
WAtom Parm(SInt32 index, std::vector<uint8_t> data) {
    return WLeaf(FourCC("parm"), std::move(data), index);
}
// Just the characters, with no length byte and no terminator, so the parameter's size gives the
// length. Message strings (0x1804) take WPascal instead.
WAtom TextParm(SInt32 index, const std::string& s) {
    return Parm(index, std::vector<uint8_t>(s.begin(), s.end()));
}
// 'test' { 'expr' constant, 'list' { actions } }
WAtom TestOf(float condition, std::vector<WAtom> actions, SInt32 id) {
    // Siblings of one type need distinct ids in an atom container, and the actions come in with id
    // 1 each. They become 1, 2, 3 in list order.
    for (size_t i = 0; i < actions.size(); ++i)
        actions[i].id = static_cast<SInt32>(i + 1);
    return WNode(FourCC("test"), {WOperandExpr(WConst(condition)), WNode(FourCC("list"), std::move(actions))}, id);
}

// Yields an empty vector if the file can't be opened, which the callers rule out with
// ASSERT_FALSE.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// A compressed list's parameter: subtype, decompressed size, bytes.
std::vector<uint8_t> ListData(OSType subType, UInt32 size, const std::vector<uint8_t>& packed) {
    // Both header words are big-endian and together take 8 bytes, the least a list parameter can
    // have. The size is whatever the caller claims, so tests can make it disagree with the data.
    std::vector<uint8_t> d = WBE32(subType);
    const auto s = WBE32(size);
    d.insert(d.end(), s.begin(), s.end());
    d.insert(d.end(), packed.begin(), packed.end());
    return d;
}

// Every test gets a fresh movie and controller, so changes to the controller's storage or to
// wiredHandler don't reach the next test.
class SystemActions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewWiredMovie(600);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(&watch)));
        // Taking the requests also empties their list, which belongs to no controller. Anything
        // left from earlier would be counted by the URL test.
        VYTakeLaunchRequests();
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        VYTakeLaunchRequests();
    }
    VYStatus Run(const WAtom& action) {
        // Both lists start empty for each action.
        watch = Watch{};
        VYAtomContainer c = WBuild({action});
        EXPECT_NE(nullptr, c);
        // The spec points into the container, so the container is disposed of after the action has
        // run, not before.
        MCResolvedEventSpec spec{c, WFind(c, {FourCC("actn")}), nullptr, 0};
        const auto status = static_cast<VYStatus>(MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec));
        VYDisposeAtomContainer(c);
        return status;
    }

    // Has to exist for as long as the movie uses it: TearDown disposes of the movie before the
    // members are destroyed.
    WiredMediaHandler wiredHandler;
    Watch watch;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(SystemActions, ConditionalsAndLoops) {
    const auto parm = [](std::vector<WAtom> tests) { return WNode(FourCC("parm"), std::move(tests), 1); };
    struct Case {
        const char* what;
        WAtom action;
        VYStatus status;
        Heard heard;
    };
    // A conditional (0x1800) runs the list of its first true test and looks no further. In the
    // first row test 1 is 0 and test 2 is 1, so just the step of -1 is heard. A missing parameter
    // or a parameter without tests is kErrInvalidMedia, while no test being true is a normal
    // result. A loop (0x1801) whose true test has no list ends at once with kErrNone and does not
    // run up to its bound.
    const std::vector<Case> cases = {
        {"the second test only", Action(0x1800, {parm({TestOf(0, {Action(0x407)}, 1), TestOf(1, {Action(0x408)}, 2)})}),
         kErrNone, {{kMCActionStep, -1}}},
        {"a true test with no actions stops there",
         Action(0x1800, {parm({TestOf(1, {}, 1), TestOf(1, {Action(0x407)}, 2)})}), kErrNone, {}},
        {"no test true", Action(0x1800, {parm({TestOf(0, {Action(0x407)}, 1)})}), kErrNone, {}},
        {"no parameter", Action(0x1800), kErrInvalidMedia, {}},
        {"no tests", Action(0x1800, {parm({})}), kErrInvalidMedia, {}},
        {"a loop false from the start", Action(0x1801, {parm({TestOf(0, {Action(0x407)}, 1)})}), kErrNone, {}},
        {"a loop without its list",
         Action(0x1801, {parm({WNode(FourCC("test"), {WOperandExpr(WConst(1))}, 1)})}), kErrNone, {}},
        {"a loop without tests", Action(0x1801, {parm({})}), kErrInvalidMedia, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, Run(c.action));
        EXPECT_EQ(c.heard, watch.heard);
    }
}

// A condition that stays true: the loop stops after 65,536 passes with -50 instead of holding the
// thread for ever.
TEST_F(SystemActions, ALoopThatNeverEndsIsBounded) {
    int passes = 0;
    ActionRecorder recorder;
    recorder.onHear = [&](SInt16 action, UInt32 flags) -> UInt32 {
        // Each wired action is run through this controller action, and counting the notification
        // before it gives one count per action run.
        if (action == kMCActionExecuteOneActionForVYEvent && (flags & kMCNotifyBefore)) ++passes;
        return 0;
    };
    recorder.Attach(mc, kMCNotifyBefore);
    // One action per pass, so the number of actions equals the number of passes. The constant
    // condition 1 leaves the bound as the one way out.
    const WAtom loop = Action(0x1801, {WNode(FourCC("parm"), {TestOf(1, {Action(0x1C10)}, 1)}, 1)});
    EXPECT_EQ(kErrParam, Run(loop));
    EXPECT_EQ(65536 + 1, passes);  // the loop's own action and each pass's
}

TEST_F(SystemActions, GoingToAURL) {
    r->controllerFlags |= 0x4000;
    // The action has no parameter at all, yet the error is the one for links being off. That shows
    // which check comes first.
    EXPECT_EQ(kErrLinksOff, Run(Action(0x1802)));  // refused before its parameter is read
    r->controllerFlags &= ~0x4000u;
    // The URL is stored in angle brackets, and the launch record holds it without them.
    EXPECT_EQ(kErrNone, Run(Action(0x1802, {TextParm(1, "<http://example.invalid/next.mov>")})));
    auto got = VYTakeLaunchRequests();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("http://example.invalid/next.mov", got[0].url);
    // A refused scheme is dropped quietly: the status is kErrNone and no launch request is made.
    EXPECT_EQ(kErrNone, Run(Action(0x1802, {TextParm(1, "<javascript:void(0)>")})));
    EXPECT_TRUE(VYTakeLaunchRequests().empty());  // screened like any link
}

TEST_F(SystemActions, MessagesReachTheApplication) {
    EXPECT_EQ(kErrNone, Run(Action(0x1804, {Parm(1, WPascal("debug words"))})));
    EXPECT_EQ((Heard{{kMCActionShowMessageString, 0}}), watch.heard);
    EXPECT_EQ(std::vector<std::string>{"debug words"}, watch.texts);
    // Parameter 1 is the text and parameter 2 the flags, which Filter reports as the value.
    EXPECT_EQ(kErrNone, Run(Action(0x1809, {TextParm(1, "status"), Parm(2, WBE32(6))})));
    EXPECT_EQ((Heard{{kMCActionShowStatusString, 6}}), watch.heard);
    // A number and two texts. The texts are compared in order, so a swap of parameters 2 and 3
    // would show.
    EXPECT_EQ(kErrNone, Run(Action(0x180E, {Parm(1, WBE32(7)), TextParm(2, "one"), TextParm(3, "two")})));
    EXPECT_EQ((Heard{{kMCActionDoSpecialAction, 7}}), watch.heard);
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), watch.texts);
    EXPECT_EQ(kErrNone, Run(Action(0x1810, {Parm(1, WBE32(99))})));
    EXPECT_EQ((Heard{{kMCActionAppMessageReceived, 99}}), watch.heard);
    EXPECT_EQ(kErrNone, Run(Action(0x1500)));  // in the system band, but no action: nothing
    EXPECT_TRUE(watch.heard.empty());
}

TEST_F(SystemActions, CompressedListsRunAsTheirContainers) {
    // The same action list twice, plain and as a zlib stream. The plain one gives the expected
    // result and the decompressed size.
    const std::vector<uint8_t> plain = ReadBytes(TestDataPath("/wired/compressed_list.bin"));
    const std::vector<uint8_t> packed = ReadBytes(TestDataPath("/wired/compressed_list.zlib"));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(packed.empty());
    // The uncompressed container through action 72.
    VYAtomContainer c = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainerFromBytes(plain.data(), plain.size(), &c));
    watch = Watch{};
    // The actions sit at the top level of this container, so the container itself is named as the
    // parent and not an 'actn' atom.
    MCResolvedEventSpec spec{c, kParentAtomIsContainer, nullptr, 0};
    MCDoAction(mc, kMCActionPerformActionList, &spec);
    VYDisposeAtomContainer(c);
    // Copied, because the next Run resets watch.
    const Heard expected = watch.heard;
    // Spelled out as well, so that the comparisons below can't pass with two empty lists.
    ASSERT_EQ((Heard{{kMCActionSetVolume, 100}, {kMCActionStep, 1}}), expected);
    const auto size = static_cast<UInt32>(plain.size());
    EXPECT_EQ(kErrNone, Run(Action(0x180F, {Parm(1, ListData(FourCC("zlib"), size, packed))})));
    EXPECT_EQ(expected, watch.heard);
    ASSERT_NE(nullptr, r->listDecompressor);
    const ComponentInstance held = r->listDecompressor;
    EXPECT_EQ(kErrNone, Run(Action(0x180F, {Parm(1, ListData(FourCC("zlib"), size, packed))})));
    EXPECT_EQ(held, r->listDecompressor);  // kept while its subtype is asked for

    // A single byte in the middle is changed. The header and the claimed size stay right, so the
    // damage lies in the compressed data itself.
    std::vector<uint8_t> garbage = packed;
    garbage[garbage.size() / 2] ^= 0x5A;
    std::vector<uint8_t> notAContainer(plain.size(), 0xEE);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool refused;  // a failing status
    };
    // Each size limit has a row. The one past 16 MiB claims 16,777,217 bytes from 20,000, which is
    // within 1032 * 20,000 = 20,640,000, so the ratio does not rule it out. The ratio row claims
    // 10,330 from 10 bytes, where 10,320 is the most allowed. Subtype 0 has to stay last, because
    // the check after the loop relies on it.
    const std::vector<Case> cases = {
        {"under 8 bytes", {0, 0, 0, 0, 0, 0, 0}, true},
        {"a claimed 2 GiB", ListData(FourCC("zlib"), 0x80000000u, packed), true},
        {"past 16 MiB", ListData(FourCC("zlib"), (16u << 20) + 1, std::vector<uint8_t>(20000, 0)), true},
        {"more than 1032 times its bytes", ListData(FourCC("zlib"), 1033 * 10, std::vector<uint8_t>(10, 0)), true},
        {"damaged bytes", ListData(FourCC("zlib"), size, garbage), true},
        {"not a container", ListData(FourCC("zlib"), size, notAContainer), true},
        {"subtype 0", ListData(0, size, packed), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const VYStatus err = Run(Action(0x180F, {Parm(1, k.data)}));
        // Which error comes back is left open. What counts is whether there is one, and that no
        // action of the list ran.
        EXPECT_EQ(k.refused, err != kErrNone) << err;
        EXPECT_TRUE(watch.heard.empty());
    }
    EXPECT_EQ(nullptr, r->listDecompressor);  // subtype 0 let the held one go
    // No parameter at all is an error too, unlike subtype 0.
    EXPECT_EQ(kErrParam, Run(Action(0x180F)));
    // Another subtype: the zlib decompressor goes; none of that subtype opens.
    Run(Action(0x180F, {Parm(1, ListData(FourCC("zlib"), size, packed))}));
    ASSERT_NE(nullptr, r->listDecompressor);
    // That no decompressor can be opened is not reported: the status is kErrNone and the list is
    // not run. The zlib one is let go all the same.
    EXPECT_EQ(kErrNone, Run(Action(0x180F, {Parm(1, ListData(FourCC("nope"), size, packed))})));
    EXPECT_EQ(nullptr, r->listDecompressor);
    EXPECT_TRUE(watch.heard.empty());
}

TEST_F(SystemActions, SeedConsumeAndHandlers) {
    EXPECT_EQ(kErrNone, Run(Action(0x1814, {Parm(1, WBE32(4242))})));
    // The two calls are made in the order written, so a is the first number after the seed and b
    // the second. The same seed has to give the same pair again.
    const SInt16 a = Random(), b = Random();
    EXPECT_EQ(kErrNone, Run(Action(0x1814, {Parm(1, WBE32(4242))})));
    EXPECT_EQ(a, Random());
    EXPECT_EQ(b, Random());
    // Set to 0 first, so that the 1 can come from the action alone.
    r->eventConsumed = 0;
    EXPECT_EQ(kErrNone, Run(Action(0x1813)));
    EXPECT_EQ(1, r->eventConsumed);
    r->eventConsumed = 0;
    std::vector<uint8_t> desc;
    // Five 32-bit words make a 20-byte component description: type, subtype and manufacturer, then
    // flags and mask, both 0. No component matches "nope".
    for (UInt32 w : {FourCC("nope"), FourCC("nope"), FourCC("nope"), 0u, 0u}) {
        const auto b4 = WBE32(w);
        desc.insert(desc.end(), b4.begin(), b4.end());
    }
    // With 0 in parameter 1 the action is refused as a bad parameter. With 3 it gets as far as
    // looking for the component and fails there.
    EXPECT_EQ(kErrParam, Run(Action(0x180D, {Parm(1, WBE32(0)), Parm(2, desc)})));
    EXPECT_EQ(kErrCantOpenHandler, Run(Action(0x180D, {Parm(1, WBE32(3)), Parm(2, desc)})));
    // Events and the focus need a track: none is named and no event runs.
    const WAtom nowhere = WNode(FourCC("parm"), {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(9))})}, 1);
    EXPECT_EQ(kErrTrackNotInMovie, Run(Action(0x180A, {nowhere})));
    EXPECT_EQ(kErrTrackNotInMovie, Run(Action(0x1812, {nowhere})));
}

// Key focus (6162): a track that already holds the focus is left alone; one whose handler does not
// take the focus is not given it.
TEST_F(SystemActions, KeyFocusToATrack) {
    Track track = GetMovieIndTrack(movie, 1);
    // Index 1 names the same track that GetMovieIndTrack returns above, so the focus can be
    // compared with it.
    const WAtom first = WNode(FourCC("parm"), {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))})}, 1);
    // Set directly in the storage, so this case doesn't depend on the action being able to give
    // the focus.
    r->focusTrack = track;
    r->focusRefCon = 0;
    EXPECT_EQ(kErrNone, Run(Action(0x1812, {first})));
    EXPECT_EQ(track, r->focusTrack);
    r->focusTrack = nullptr;
    // The status is kErrNone although nothing happens. The same action without the focus set
    // beforehand leaves it null.
    EXPECT_EQ(kErrNone, Run(Action(0x1812, {first})));  // no 'keyf': nothing
    EXPECT_EQ(nullptr, r->focusTrack);
    // With 'keyf' the handler is asked for its first object; this one cannot say.
    wiredHandler.characteristics.push_back(FourCC("keyf"));
    // This has to come after the checks without 'keyf', as the characteristic stays on the handler
    // for the rest of the test. The failure must not leave the track with the focus.
    EXPECT_NE(kErrNone, Run(Action(0x1812, {first})));
    EXPECT_EQ(nullptr, r->focusTrack);
}

}  // namespace
