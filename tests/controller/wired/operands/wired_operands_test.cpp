// Operand values through a standard controller: the operand frame (the source movie for the call
// only, the target movie first), the general operands, user input, mathematics against python's
// single-precision results, dates against python's datetime, Flash variables and strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/component_selectors.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/interfaces/channelguide_glue.h"
#include "host/interfaces/networkstatus_glue.h"
#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/files/application_registry.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

constexpr OSType kOprn = FourCC("oprn");
constexpr OSType kParm = FourCC("parm");

// Copies the bytes instead of casting a pointer, which the aliasing rules would forbid. 1.0f gives
// 0x3F800000.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
// The reverse of Bits. Parameters and results in the mathematics table are bit patterns, so no
// decimal rounding gets in between.
float FromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
// Parameters of an operand: numbers as constant expressions, texts and raw bytes as data.
WAtom NumberParm(SInt32 index, float v) {
    // The number is itself an expression inside the parameter, so the operand has to evaluate it
    // before it can use it.
    return WNode(kParm, {WOperandExpr(WConst(v))}, index);
}
WAtom TextParm(SInt32 index, const std::string& s) {
    // Stored without a closing NUL, so the operands must take the length from the atom.
    return WLeaf(kParm, Bytes(s), index);
}
WAtom DataParm(SInt32 index, std::vector<uint8_t> data) {
    return WLeaf(kParm, std::move(data), index);
}
// 'expr' { 'oprn' { CODE { parts } } }
WAtom OperandExpr(OSType code, std::vector<WAtom> parts = {}) {
    return WOperandExpr(WNode(kOprn, {WNode(code, std::move(parts))}));
}

// A channel guide and a network status component as a host would register them: the guide keeps one
// subscription, checks the record it is started with and can be told to refuse it.
struct ServiceDoubles {
    // The component functions below get no useful storage of their own, so they report and take
    // their answers through these statics. They last for the whole test program, and a test has to
    // set the ones it relies on.
    static inline std::string subscribed;
    static inline VYStatus initAnswer = kErrNone;
    static inline ChannelGuideInitRecord seen{};
    static inline int open = 0;
    static inline SInt32 networkStatus = 0;
};
struct NoGlobals {};
// Opening counts up and closing counts down, so a count of 0 after an evaluation means that every
// component it opened was closed again.
VYStatus DoubleOpen(NoGlobals*, ComponentInstance) {
    ++ServiceDoubles::open;
    return kErrNone;
}
VYStatus DoubleClose(NoGlobals*, ComponentInstance) {
    --ServiceDoubles::open;
    return kErrNone;
}
VYStatus GuideInitialize(NoGlobals*, const ChannelGuideInitRecord* init) {
    // The record is copied before the answer is given, so a test can inspect it even when the
    // guide refuses to start.
    ServiceDoubles::seen = *init;
    return ServiceDoubles::initAnswer;
}
VYStatus GuideHas(NoGlobals*, Handle url, OSType type, ChannelSubscriptionRef* found) {
    // Only the address of this variable matters: it serves as a reference that is not null.
    static int subscription;
    *found = nullptr;
    // The URL counts only if its first NUL is the last byte of the handle. "abc" in 4 bytes
    // passes, since 3 + 1 == 4; without the NUL strnlen gives 4, and 5 != 4 fails. This test has
    // to come before the string comparison, which relies on the NUL.
    if (type == FourCC("url ") && strnlen(*url, static_cast<size_t>(GetHandleSize(url))) + 1 ==
                                      static_cast<size_t>(GetHandleSize(url)) &&
        ServiceDoubles::subscribed == *url)
        *found = reinterpret_cast<ChannelSubscriptionRef>(&subscription);
    return kErrNone;
}
VYStatus NetsCurrent(NoGlobals*, SInt32* current) {
    *current = ServiceDoubles::networkStatus;
    return kErrNone;
}
// Lists the selectors the guide answers. Open and close are among them because the test counts
// both.
constexpr SelectorEntry kGuideRows[] = {
    ROW(ComponentClose, DoubleClose),
    ROW(ComponentOpen, DoubleOpen),
    ROW(ChannelGuideInitialize, GuideInitialize),
    ROW(ChannelGuideHasSubscription, GuideHas),
};
constexpr SelectorEntry kNetsRows[] = {
    ROW(ComponentClose, DoubleClose),
    ROW(ComponentOpen, DoubleOpen),
    ROW(NetworkStatusGetCurrent, NetsCurrent),
};
constexpr SelectorRange kServiceRanges[] = {{5}};
constexpr SelectorTable kGuideTable{kGuideRows, 2, kServiceRanges};
constexpr SelectorTable kNetsTable{kNetsRows, 2, kServiceRanges};
// The caller keeps the component returned and must unregister it, or later tests would find the
// double where they expect no such service.
Component RegisterDouble(OSType type, OSType subType, ComponentRoutineProcPtr entry) {
    ComponentRegistration reg{};
    reg.description = {type, subType, FourCC("test"), 0, 0};
    reg.entry = entry;
    reg.name = "Service double";
    return RegisterComponentWithEntry(reg);
}

// Holds a movie, its first track and the controller showing it, with helpers that evaluate one
// expression at a time. r gives direct access to the controller's fields, and tests that change
// them put them back themselves.
class WiredOperands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewWiredMovie(600);
        ASSERT_NE(nullptr, movie);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        track = GetMovieIndTrack(movie, 1);
    }
    void TearDown() override {
        // The clock, location offset, modifier keys, held key and memory answers are host settings
        // that outlive the fixture. Resetting them here covers a test that stopped halfway as
        // well.
        VYSetDateTimeForTests(false, 0);
        VYSetLocationOffset(0);
        VYSetCurrentKeyModifiers(0);
        VYSetHeldKey(-1);
        VYResetMemoryTestHooks();
        // The controller is closed while its movie still exists. Either one may be null if SetUp
        // failed.
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // Evaluates the expression (with extra root atoms, such as a source record) as the type asks.
    VYStatus Eval(const WAtom& expr, float* v, SInt32 type = kWiredTypeFloat, std::string* text = nullptr,
                  std::vector<WAtom> root = {}) {
        // The expression goes in front of the extra atoms and is then found again by its type, so
        // the extras must not themselves be expressions.
        root.insert(root.begin(), expr);
        VYAtomContainer c = WBuild(root);
        EXPECT_NE(nullptr, c);
        *v = 12345.0f;
        Handle h = nullptr;
        const VYStatus err = evaluateExpression(r, c, WFind(c, {expr.type}), v, type, text ? &h : nullptr);
        // A handle is asked for only when the caller wants text. Clearing the string first means
        // that text left from an earlier call can't be taken for this answer.
        if (text) {
            text->clear();
            if (h) {
                text->assign(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
                // The last byte is at index size - 1, so the NUL must lie inside the handle's own
                // size.
                EXPECT_EQ(0, (*h)[GetHandleSize(h) - 1]);  // NUL-terminated
            }
            DisposeHandle(h);
        }
        VYDisposeAtomContainer(c);
        return err;
    }
    float Value(const WAtom& expr) {
        float v = 0.0f;
        EXPECT_EQ(kErrNone, Eval(expr, &v));
        return v;
    }
    // Entries of the custom-handler cache: the handler IDs given, open or not.
    void Cache(const std::vector<std::pair<UInt32, bool>>& ids) {
        // The cache handle is made on first use and belongs to the controller's storage from then
        // on. Its size is exactly one entry for each pair, so an empty list leaves no entries.
        if (!r->actionHandlerCache) r->actionHandlerCache = NewHandle(0);
        SetHandleSize(r->actionHandlerCache, static_cast<Size>(ids.size() * sizeof(ActionHandlerCacheEntry)));
        // The pointer is taken after the resize, because changing a handle's size can move its
        // block.
        auto* e = reinterpret_cast<ActionHandlerCacheEntry*>(*r->actionHandlerCache);
        // An open entry needs only an instance that is not null, and the controller itself serves.
        // Closed entries keep their ID but have no instance.
        for (size_t i = 0; i < ids.size(); ++i)
            e[i] = ActionHandlerCacheEntry{{}, ids[i].first, ids[i].second ? mc : nullptr};
    }

    Movie movie = nullptr;
    Track track = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

// The frame: the result starts at 0.0, the target movie is found before anything else, a code no
// table lists is 0.0 with status 0.
TEST_F(WiredOperands, FrameFindsTheTargetMovieFirst) {
    float v = 0.0f;
    EXPECT_EQ(kErrNone, Eval(WOperandExpr(WConst(2.5f)), &v));
    EXPECT_EQ(2.5f, v);
    // 'mopa' in a movie without a parent: no movie, even for a constant.
    const WAtom noParent = WNode(FourCC("targ"), {WLeaf(FourCC("mopa"), {})});
    EXPECT_EQ(kErrInvalidMovie,
              Eval(WOperandExpr(WNode(kOprn, {WNode(2, {noParent}), })), &v));
    EXPECT_EQ(kErrInvalidMovie, Eval(OperandExpr(20, {noParent}), &v));
    // 0x7777 is a code without a handler. The result was preset to 12345, so reading 0.0
    // afterwards shows that the frame really cleared it.
    EXPECT_EQ(kErrNone, Eval(OperandExpr(0x7777), &v));
    EXPECT_EQ(0.0f, v);
}

// A container forwarded from another controller makes the sending movie current for the operand
// only; a token that names no live movie is ignored; the movie is put back on every way out.
TEST_F(WiredOperands, SourceMovieIsCurrentForTheCallOnly) {
    Movie sender = NewMovie(0);
    // The two movies differ only in the last figure, 300 against 450, so the answer of operand 25
    // tells which movie was asked.
    VYSetMovieLoadStates(sender, 20000, 20000, 300);
    VYSetMovieLoadStates(movie, 20000, 20000, 450);
    // Builds the root atom that names the sending movie by its token.
    const auto source = [](UInt32 token) { return WLeaf(FourCC("smov"), WBE32(token)); };
    float v = 0.0f;
    EXPECT_EQ(kErrNone, Eval(OperandExpr(25), &v, kWiredTypeFloat, nullptr, {source(VYGetMovieToken(sender))}));
    EXPECT_EQ(300.0f, v);  // the sender's loaded time
    EXPECT_EQ(movie, r->movie);
    EXPECT_EQ(kErrNone, Eval(OperandExpr(25), &v, kWiredTypeFloat, nullptr, {source(0x13572468)}));
    EXPECT_EQ(450.0f, v);  // forged: this controller's movie
    const WAtom noParent = WNode(FourCC("targ"), {WLeaf(FourCC("mopa"), {})});
    // The sender is valid here, but the target has no parent movie. The evaluation fails after the
    // source movie has come into play, which is the case where a missed restore would show.
    EXPECT_EQ(kErrInvalidMovie,
              Eval(OperandExpr(25, {noParent}), &v, kWiredTypeFloat, nullptr, {source(VYGetMovieToken(sender))}));
    EXPECT_EQ(movie, r->movie);  // put back on the failure too
    // A second way out with an error, this time from the operand itself: it needs a track and none
    // is named or running.
    EXPECT_EQ(kErrTrackNotInMovie,
              Eval(OperandExpr(5125), &v, kWiredTypeFloat, nullptr, {source(VYGetMovieToken(sender))}));
    EXPECT_EQ(movie, r->movie);
    // The sender is disposed of last, since its token works only while the movie is alive.
    DisposeMovie(sender);
}

TEST_F(WiredOperands, GeneralOperands) {
    // Handler IDs: the first free one, and whether one is open.
    EXPECT_EQ(1.0f, Value(OperandExpr(4)));
    // IDs 1 and 2 are open, so the first free one is 3.
    Cache({{1, true}, {2, true}});
    EXPECT_EQ(3.0f, Value(OperandExpr(4)));
    // IDs 1 and 3 are open and 2 is closed. The answer 2 shows that a closed entry counts as free,
    // and that gaps are filled instead of the highest ID being raised by one.
    Cache({{1, true}, {3, true}, {2, false}});
    EXPECT_EQ(2.0f, Value(OperandExpr(4)));
    EXPECT_EQ(1.0f, Value(OperandExpr(5, {DataParm(1, WBE32(3))})));
    // ID 2 is in the cache but has no open instance, so being listed is not enough.
    EXPECT_EQ(0.0f, Value(OperandExpr(5, {DataParm(1, WBE32(2))})));
    // Empties the cache so that no entry still holds the controller when TearDown closes it.
    Cache({});

    EXPECT_EQ(1.0f, Value(OperandExpr(20)));
    // The version is packed by digits: 0x07 is the 7 and the next hex digit is the 1, which reads
    // as 7.1.
    VYSetGestalt(FourCC("vyim"), 0x07100000);
    EXPECT_FLOAT_EQ(7.1f, Value(OperandExpr(21)));
    VYUndefineGestalt(FourCC("vyim"));
    // With the selector gone the operand falls back to 4.0 and reports no error.
    EXPECT_EQ(4.0f, Value(OperandExpr(21)));
    VYResetHostSettings();
    SInt32 system = 0;
    // The expected value is asked of the host, so the test holds for whatever system version it
    // reports.
    ASSERT_EQ(kErrNone, Gestalt(FourCC("sysv"), &system));
    EXPECT_EQ(static_cast<float>(system), Value(OperandExpr(30)));
    r->currentEventRefCon = 7;
    EXPECT_EQ(7.0f, Value(OperandExpr(23)));
    r->currentEventRefCon = 0;
    // Sets the opening time 120 ticks back, two seconds at 60 ticks a second. The upper bound of
    // 240 leaves two more seconds for a slow machine.
    r->openTicks = TickCount() - 120;
    const float ticks = Value(OperandExpr(24));
    EXPECT_GE(ticks, 120.0f);
    EXPECT_LT(ticks, 240.0f);
    VYSetMemoryTestAnswers(123456, -1, -1);
    EXPECT_EQ(123456.0f, Value(OperandExpr(27)));
    // The setting is stored as text and must come back as a number. It is removed by hand further
    // down because TearDown does not touch user defaults.
    VYSetUserDefault("VYConnectionSpeed", "56000");
    EXPECT_EQ(56000.0f, Value(OperandExpr(6)));
    VYRemoveUserDefault("VYConnectionSpeed");
}

TEST_F(WiredOperands, ComponentVersions) {
    ComponentRegistration reg{};
    reg.description = {FourCC("wcst"), FourCC("tst2"), FourCC("test"), 0, 0};
    // A lambda without captures converts to the plain function pointer needed here. It answers the
    // version, open and close requests and refuses everything else.
    reg.entry = [](ComponentParameters* p, void*) -> VYStatus {
        if (p->what == kComponentVersionSelect) return 0x00020003;
        return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ? kErrNone
                                                                                    : kErrBadComponentSelector;
    };
    reg.name = "Version Test";
    reg.version = 0x00020003;
    Component comp = RegisterComponentWithEntry(reg);
    ASSERT_NE(nullptr, comp);
    // The three texts are the type, subtype and manufacturer to look for, each normally four
    // characters long.
    const auto version = [&](const char* a, const char* b, const char* c) {
        return Value(OperandExpr(22, {TextParm(1, a), TextParm(2, b), TextParm(3, c)}));
    };
    // 0x00020003 is 131075, which a float holds exactly, so an exact comparison is fine.
    EXPECT_EQ(static_cast<float>(0x00020003), version("wcst", "tst2", "test"));
    EXPECT_EQ(0.0f, version("wcst", "nope", "test"));
    // This triple is answered with a fixed 10.0, without any component of that description being
    // registered here.
    EXPECT_EQ(10.0f, version("wqk ", "os  ", "vers"));
    EXPECT_EQ(0.0f, version("tlvx", "tlvx", "tlvx"));  // no such application is known
    // The application registered as a file whose 'vers' 1 begins 0x07 0x12; as a folder (a bundle,
    // whose version this host does not read); under another creator.
    ScopedTempDir dir;
    const std::string path = dir.Join("tlvx app");
    {
        const std::string folder = dir.path();
        FSRef parent{};
        ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &parent, nullptr));
        FSCatalogInfo info{};
        ASSERT_EQ(kErrNone, FSGetCatalogInfo(&parent, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                                             nullptr));
        // A Pascal string: the first byte is the length, 8, and the characters follow from index
        // 1.
        Str255 name{8};
        std::memcpy(name + 1, "tlvx app", 8);
        FSSpec spec{};
        // The status is not checked because the file does not exist yet. FSMakeFSSpec reports that
        // as an error but still fills in the spec, which is what the next call needs.
        FSMakeFSSpec(info.volume, static_cast<SInt32>(info.nodeID), name, &spec);
        FSpCreateResFile(&spec, 0, 0, 0);
        ASSERT_EQ(kErrNone, ResError());
        // Opening a resource file makes it the current one, and AddResource writes to the current
        // file. The earlier one is remembered so that it can be made current again afterwards.
        const SInt16 saved = CurResFile();
        const SInt16 file = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(kResFileNotOpened, file);
        // The handle must not be disposed of here: once AddResource succeeds it belongs to the
        // resource file, and closing the file writes and releases it.
        Handle vers = NewHandle(6);
        std::memcpy(*vers, "\x07\x12\x80\x00\x00\x00", 6);
        AddResource(vers, FourCC("vers"), 1, reinterpret_cast<ConstStringPtr>("\x00"));
        ASSERT_EQ(kErrNone, ResError());
        CloseResFile(file);
        UseResFile(saved);
    }
    // The reference can be made only now, because FSPathMakeRef needs a file that exists.
    FSRef app{};
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &app, nullptr));
    ASSERT_EQ(kErrNone, VYRegisterApplication(FourCC("tlvx"), &app));
    // The current resource file is noted first, so the check after the evaluation can show that
    // reading the application's version did not change it.
    const SInt16 current = CurResFile();
    // The first two bytes, 0x07 and 0x12, are read as 7 and 12 hundredths, giving 7.12.
    EXPECT_FLOAT_EQ(7.12f, version("tlvx", "tlvx", ""));
    EXPECT_EQ(current, CurResFile());  // put back, the application's file closed
    EXPECT_EQ(0.0f, version("tlvx", "tlvy", ""));  // not the known application's creator
    FSRef folder{};
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.path().c_str()), &folder, nullptr));
    // Registering the same creator again replaces the file with the folder, so the answer drops
    // from 7.12 to 0.
    ASSERT_EQ(kErrNone, VYRegisterApplication(FourCC("tlvx"), &folder));
    EXPECT_EQ(0.0f, version("tlvx", "tlvx", ""));
    // A null reference takes the registration away, which also keeps it from reaching later tests.
    ASSERT_EQ(kErrNone, VYRegisterApplication(FourCC("tlvx"), nullptr));
    EXPECT_EQ(0.0f, version("tlvx", "tlvx", ""));
    EXPECT_EQ(0.0f, version("mhlr", "flsh", "brnk"));  // Flash is not allowed here
    // Not four characters: 0, which the host's search takes as any type.
    EXPECT_EQ(static_cast<float>(0x00020003), version("wcstx", "tst2", "test"));
    // Comes after the last lookup, since the check just above still has to find this component.
    UnregisterComponent(comp);
}

// The channel guide (3) and network status (28) through whatever components of those types the host
// registers: none here, so 0.0 and -2; then the doubles' answers, each component closed again.
TEST_F(WiredOperands, ChannelGuideAndNetworkStatus) {
    const auto channel = [&](const char* url, float* v) {
        return Eval(OperandExpr(3, {TextParm(1, url)}), v);
    };
    float v = 0.0f;
    // No guide is registered yet. That is not an error: the status is 0 and the value 0.0.
    EXPECT_EQ(kErrNone, channel("http://example.invalid/c", &v));
    EXPECT_EQ(0.0f, v);
    EXPECT_EQ(-2.0f, Value(OperandExpr(28)));

    // The lambda fits the table-driven dispatcher to the entry point type. The table is a template
    // argument, so nothing has to be captured.
    Component guide = RegisterDouble(kChannelGuideComponentType, kChannelGuideSubType,
                                     [](ComponentParameters* p, void* s) { return DispatchFromTable<kGuideTable>(p, s); });
    Component nets = RegisterDouble(kNetworkStatusComponentType, kNetworkStatusSubType,
                                    [](ComponentParameters* p, void* s) { return DispatchFromTable<kNetsTable>(p, s); });
    ASSERT_NE(nullptr, guide);
    ASSERT_NE(nullptr, nets);
    ServiceDoubles::subscribed = "http://example.invalid/c";
    // Each row gives the URL asked for, how the guide answers its start, and the status and value
    // expected. The last row uses the subscribed URL, so only the refusal can explain its failure.
    const struct {
        const char* url;
        VYStatus initAnswer;
        VYStatus status;
        float value;
    } cases[] = {
        {"http://example.invalid/c", kErrNone, kErrNone, 1.0f},
        {"http://example.invalid/other", kErrNone, kErrNone, 0.0f},
        {"http://example.invalid/c", kErrParam, kErrParam, 0.0f},  // the guide refuses to start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ServiceDoubles::initAnswer = c.initAnswer;
        // Cleared for each case, so a record left from the case before can't satisfy the checks on
        // version and flags.
        ServiceDoubles::seen = {};
        const VYStatus err = channel(c.url, &v);
        EXPECT_EQ(c.status, err);
        // The value is compared only on success; after a refusal only the status counts.
        if (err == kErrNone) {
            EXPECT_EQ(c.value, v);
        }
        EXPECT_EQ(8u, ServiceDoubles::seen.version);
        EXPECT_EQ(0x05000000u, ServiceDoubles::seen.flags);
        // This must hold for the refusal too, where the guide was opened but never got as far as
        // the lookup.
        EXPECT_EQ(0, ServiceDoubles::open);
    }
    ServiceDoubles::initAnswer = kErrNone;
    ServiceDoubles::networkStatus = 3;
    EXPECT_EQ(3.0f, Value(OperandExpr(28)));
    EXPECT_EQ(0, ServiceDoubles::open);
    // Both doubles are taken out again so that later tests find a host without these services.
    UnregisterComponent(guide);
    UnregisterComponent(nets);
}

// Operand 26: a field of the running event, its point through the inverse movie matrix.
TEST_F(WiredOperands, EventFields) {
    // The field number goes in as two bytes. 1 and 2 are the point's horizontal and vertical
    // parts, 3 the modifiers, 4 the character and 5 the scan code.
    const auto field = [&](SInt16 which) { return Value(OperandExpr(26, {DataParm(1, WBE16(which))})); };
    // With an empty event stack the field reads as 0.0 with status 0.
    EXPECT_EQ(0.0f, field(1));  // no event
    VYEventRecord key{2, FourCC("key "), (20u << 16) | 30u, 0, nullptr, 'q', 0x200, 0x0C};
    // The frame only points at the event, so key has to stay alive while the frame is on the
    // stack.
    const WiredStackFrame frame{nullptr, &key};
    ASSERT_EQ(kErrNone, localVariableStack_Push(r, &frame));
    // The point is packed with the vertical part in the upper 16 bits, so (20 << 16) | 30 gives 30
    // across and 20 down.
    EXPECT_EQ(30.0f, field(1));
    EXPECT_EQ(20.0f, field(2));
    EXPECT_EQ(512.0f, field(3));
    EXPECT_EQ(static_cast<float>('q'), field(4));
    EXPECT_EQ(12.0f, field(5));  // the scan code
    EXPECT_EQ(0.0f, field(6));
    VYEventRecord click{2, FourCC("clik"), (20u << 16) | 30u, 0, nullptr, 0, 0, 0};
    WiredStackFrame top{nullptr, &click};
    // Replaces the top frame instead of pushing another, so the single pop at the end still
    // empties the stack.
    ASSERT_EQ(kErrNone, localVariableStack_SetTop(r, &top));
    EXPECT_EQ(30.0f, field(1));
    EXPECT_EQ(0.0f, field(5));  // only key events have a scan code
    ASSERT_EQ(kErrNone, localVariableStack_Pop(r));
}

// The dates against python's datetime (tests/data/wired/operands_dates.txt), with and without a
// location offset.
TEST_F(WiredOperands, DatesMatchPythonsCalendar) {
    std::ifstream in(TestDataPath("/wired/operands_dates.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // Each row holds the clock in seconds, the location offset in seconds and then twelve
        // expected numbers, one for each code from 7 to 18 in that order.
        std::istringstream s(line);
        long long seconds = 0, offset = 0;
        s >> seconds >> offset;
        // The clock is frozen at the row's time, so all twelve operands see the same second
        // however long the loop takes.
        VYSetDateTimeForTests(true, static_cast<UInt32>(seconds));
        VYSetLocationOffset(static_cast<SInt32>(offset));
        for (OSType code = 7; code <= 18; ++code) {
            int expected = 0;
            s >> expected;
            EXPECT_EQ(static_cast<float>(expected), Value(OperandExpr(code))) << line << " code " << code;
        }
        ++rows;
    }
    // Counting the rows catches an empty or shortened file, with which the loop would pass while
    // checking less.
    EXPECT_EQ(6, rows);
}

// Mathematics against python's single-precision results (tests/data/wired/operands_math.txt):
// within one unit in the last place, 8196 exact.
TEST_F(WiredOperands, MathematicsMatchSinglePrecisionTable) {
    std::ifstream in(TestDataPath("/wired/operands_math.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // A row is the operand code, its parameters as hex bit patterns, an equals sign and the
        // expected result as a hex bit pattern.
        std::istringstream s(line);
        OSType code = 0;
        std::string word;
        s >> code;
        std::vector<WAtom> parms;
        // Stops at the equals sign, so operands with different numbers of parameters share one
        // loop. Parameter indexes count from 1, hence size() + 1.
        while (s >> word && word != "=")
            parms.push_back(NumberParm(static_cast<SInt32>(parms.size() + 1),
                                       FromBits(static_cast<uint32_t>(std::stoul(word, nullptr, 16)))));
        s >> word;
        const float expected = FromBits(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        const float v = Value(OperandExpr(code, parms));
        // NaN never compares equal, not even to itself, and its bits may differ, so only the kind
        // of value is checked.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(v)) << line;
        } else if (code == 8196 || std::isinf(expected)) {
            // Comparing the bits is stricter than comparing the floats, because it also tells -0.0
            // from 0.0.
            EXPECT_EQ(Bits(expected), Bits(v)) << line << " gave " << v;
        } else {
            // Neighbouring floats of the same sign have neighbouring bit patterns, so 0x3F800000
            // and 0x3F800001 differ by one unit in the last place. The widening to 64 bits keeps
            // the subtraction from overflowing.
            const auto a = static_cast<SInt64>(static_cast<SInt32>(Bits(v)));
            const auto b = static_cast<SInt64>(static_cast<SInt32>(Bits(expected)));
            EXPECT_LE(std::llabs(a - b), 1) << line << " gave " << v;
        }
        ++rows;
    }
    EXPECT_EQ(78, rows);
    // The two arguments are y and then x: a point at x = -1, y = 1 lies at three quarters of pi,
    // about 2.356. Swapped arguments would give a negative angle.
    EXPECT_NEAR(2.3561945f, Value(OperandExpr(8196, {NumberParm(1, 1.0f), NumberParm(2, -1.0f)})), 1e-6f);
}

TEST_F(WiredOperands, Strings) {
    // Substring positions count from 0 and the third parameter is a length. "abcdef" from 2 for 10
    // stops at the end and gives "cdef"; "x12.5yz" from 1 for 5 is "12.5y", whose leading number
    // is 12.5.
    const struct {
        const char* what;
        WAtom expr;
        SInt32 type;
        float number;
        const char* text;  // null: no text asked for
    } cases[] = {
        {"length", OperandExpr(10240, {TextParm(1, "abcdef")}), kWiredTypeFloat, 6.0f, nullptr},
        {"substring cut at the end",
         OperandExpr(10242, {TextParm(1, "abcdef"), DataParm(2, WBE32(2)), DataParm(3, WBE32(10))}), kWiredTypeText,
         0.0f, "cdef"},
        {"substring from past the end",
         OperandExpr(10242, {TextParm(1, "abcdef"), DataParm(2, WBE32(6)), DataParm(3, WBE32(2))}), kWiredTypeText,
         0.0f, ""},
        {"substring of no length",
         OperandExpr(10242, {TextParm(1, "abcdef"), DataParm(2, WBE32(1)), DataParm(3, WBE32(0))}), kWiredTypeText,
         0.0f, ""},
        {"substring as a number",
         OperandExpr(10242, {TextParm(1, "x12.5yz"), DataParm(2, WBE32(1)), DataParm(3, WBE32(5))}),
         kWiredTypeFloat, 12.5f, nullptr},
        {"joined", OperandExpr(10243, {TextParm(1, "wired"), TextParm(2, " text")}), kWiredTypeText, 0.0f,
         "wired text"},
        {"joined, no number in it", OperandExpr(10243, {TextParm(1, "ab"), TextParm(2, "cd")}), kWiredTypeFloat, 0.0f,
         nullptr},
        {"equal, case aside",
         OperandExpr(10241, {TextParm(1, "Tree"), TextParm(2, "tREE"), DataParm(3, {0}), DataParm(4, {1})}),
         kWiredTypeFloat, 1.0f, nullptr},
        {"equal, case counted",
         OperandExpr(10241, {TextParm(1, "Tree"), TextParm(2, "tREE"), DataParm(3, {1}), DataParm(4, {1})}),
         kWiredTypeFloat, 0.0f, nullptr},
        {"equal texts of 300 characters",
         OperandExpr(10241, {TextParm(1, std::string(300, 'a')), TextParm(2, std::string(300, 'a')),
                             DataParm(3, {0}), DataParm(4, {0})}),
         kWiredTypeFloat, 0.0f, nullptr},
        {"a Flash variable: no Flash handler, empty text",
         OperandExpr(9216, {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))}), TextParm(1, "/clip"),
                            TextParm(2, "score")}),
         kWiredTypeText, 0.0f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float v = 0.0f;
        std::string text;
        ASSERT_EQ(kErrNone, Eval(c.expr, &v, c.type, c.text ? &text : nullptr));
        // Cases that ask for text expect the number 0.0 too, so the preset value has to be
        // overwritten even when the answer is a string.
        EXPECT_EQ(c.number, v);
        if (c.text) {
            EXPECT_EQ(c.text, text);
        }
    }
}

TEST_F(WiredOperands, UserInput) {
    // Random whole numbers between the bounds, swapped when given the wrong way round.
    std::set<int> seen;
    // If the ten values are equally likely, 400 draws miss one of them with a chance far below one
    // in a billion, so the count of ten below is dependable.
    for (int i = 0; i < 400; ++i) {
        // The bounds are given as 10 and then 1 on purpose; the range checks below hold only if
        // the operand swaps them.
        const float v = Value(OperandExpr(5123, {DataParm(1, WBE16(10)), DataParm(2, WBE16(1))}));
        ASSERT_EQ(v, std::floor(v));
        ASSERT_GE(v, 1.0f);
        ASSERT_LE(v, 10.0f);
        seen.insert(static_cast<int>(v));
    }
    // All ten whole numbers must turn up, which shows that both bounds can be drawn.
    EXPECT_EQ(10u, seen.size());
    // Keys held: shift with the key 'a' (key code 0) gives 'A'.
    VYSetCurrentKeyModifiers(0x200);
    VYSetHeldKey(0);
    // The mask of modifiers goes in as two bytes and the character as one. Both conditions have to
    // hold for the answer 1.
    const auto held = [&](UInt16 mask, char ch) {
        return Value(OperandExpr(5122, {DataParm(1, WBE16(mask)), DataParm(2, {static_cast<uint8_t>(ch)})}));
    };
    EXPECT_EQ(1.0f, held(0x200, 'A'));
    // With shift down the key produces 'A', so asking for 'a' fails although the same key is held.
    EXPECT_EQ(0.0f, held(0x200, 'a'));
    EXPECT_EQ(0.0f, held(0x100, 'A'));  // command is not held
    // No modifier and no character are asked for, so there is nothing left to fail and the answer
    // is 1.
    EXPECT_EQ(1.0f, held(0, 0));
    VYSetCurrentKeyModifiers(0);
    EXPECT_EQ(1.0f, held(0, 'a'));
    // -1 stands for no key held, unlike 0, which is the key code of 'a'.
    VYSetHeldKey(-1);
    EXPECT_EQ(0.0f, held(0, 'a'));
    // Focus: the track named, or the event's.
    EXPECT_EQ(0.0f, Value(OperandExpr(5125, {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))})})));
    // Set directly in the controller's storage, so the test needs no click to give the track the
    // focus.
    r->focusTrack = track;
    EXPECT_EQ(1.0f, Value(OperandExpr(5125, {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))})})));
    r->currentEventTrack = track;
    // Without a target the operand takes the running event's track, which is the focused one here.
    EXPECT_EQ(1.0f, Value(OperandExpr(5125)));
    r->currentEventTrack = nullptr;
    r->focusTrack = nullptr;
    float v = 0.0f;
    // With no target and no running track there is nothing to compare with the focus, so the
    // result is an error and not 0.
    EXPECT_EQ(kErrTrackNotInMovie, Eval(OperandExpr(5125), &v));
    // The mouse is (0, 0) when the controller takes no user input.
    r->noUserInput = 1;
    // The track is named so that the 0.0 comes from the switched-off input and not from a missing
    // track.
    EXPECT_EQ(0.0f, Value(OperandExpr(5120, {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))})})));
    r->noUserInput = 0;
}

}  // namespace
