// The sample-table base media handler as callers drive it: through the component manager, on
// instances opened from the bundle's table, with stacked test components where a derived
// handler or an owner is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/json_lite.h"
#include "tests/support/st_table_builder.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/stbl_bytes.h"

namespace {

// Reads the instance's storage as the base handler's record without any check, so it fits only an
// instance whose storage is that record. An instance of a stacked test component stores a
// StackedMediaGlobals instead; tests reach the base through that record's `base` field or through
// StackedMediaBase before calling this.
STMediaGlobals* G(ComponentInstance ci) {
    return static_cast<STMediaGlobals*>(GetComponentInstanceStorage(ci));
}

// Unpacks one argument of a component call. The index is zero-based and does not count the
// instance, so for MediaGetSampleCount-style calls the output pointer is slot 0. Nothing checks
// the index or the type, so a dispatcher must name both exactly as the selector's caller passed
// them.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// ---- A data handler that records what it is asked ----

constexpr OSType kRecorderType = FourCC("tRc2");
// One record collects the traffic of all open recorder instances. A count is therefore a sum over
// data references: three references opened for reading show up as three calls, not one per
// handler.
struct Recorder {
    std::vector<SInt16> calls;
    std::string dataRef;  // the last DataHSetDataRef
    SInt32 scheduleAhead = 0;
    // Adds each comparison as 0 or 1, so a selector that was never logged gives 0.
    int count(SInt16 s) const {
        int n = 0;
        for (SInt16 c : calls)
            n += c == s;
        return n;
    }
};
// The dispatch function is registered with no storage of its own, so it finds the running test's
// record through this pointer. SetUp points it at the fixture member and TearDown clears it.
Recorder* gRecorder = nullptr;

// Plays a data handler that accepts everything the tests need and does no input or output. Open,
// close and version are answered before the log is touched, so `calls` holds only real data
// handler requests and tests can compare exact counts.
VYStatus RecorderDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        default:
            break;
    }
    // With no test running there is nowhere to log, so requests are refused as unsupported.
    if (!gRecorder) return kErrBadComponentSelector;
    // Logged before the second switch, so a selector that is refused below still appears in the
    // list.
    gRecorder->calls.push_back(p->what);
    switch (p->what) {
        // Claims read and write access for whatever reference it is shown, without looking at the
        // bytes, so any text made by RefBytes can serve as a reference.
        case kDataHCanUseDataRefSelect:
            *Arg<SInt32*>(p, 1) = kDataHCanRead | kDataHCanWrite;
            return kErrNone;
        // The bytes are copied out instead of keeping the handle, so the text can still be
        // compared after the handle's owner has moved or disposed it. The length comes from the
        // handle size because the reference has no terminator.
        case kDataHSetDataRefSelect: {
            Handle h = Arg<Handle>(p, 0);
            gRecorder->dataRef.assign(*h, *h + GetHandleSize(h));
            return kErrNone;
        }
        // Hands back whatever the test stored in the record, so a value such as 250 can be
        // followed from here up to the media handler's own answer.
        case kDataHGetScheduleAheadTimeSelect:
            *Arg<SInt32*>(p, 0) = gRecorder->scheduleAhead;
            return kErrNone;
        // These need no work: the tests look only at how often they were logged.
        case kDataHTaskSelect:
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
        case kDataHOpenForWriteSelect:
        case kDataHCloseForWriteSelect:
        case kDataHPlaybackHintsSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Makes a data reference from text, without the terminating zero: "first" becomes a 5-byte handle.
// The caller owns the handle and must dispose it, or the live handle count checked in TearDown no
// longer matches.
Handle RefBytes(const char* text) {
    Handle h = NewHandle(static_cast<Size>(std::strlen(text)));
    std::memcpy(*h, text, std::strlen(text));
    return h;
}

// ---- A derived handler stacked on the base: takes over a few selectors, logs the rest ----

struct DerivedLog {
    // The order of arrival is kept and selectors repeat, so tests can count calls as well as look
    // for them.
    std::vector<SInt16> seen;  // every selector that reached the derived handler
    // Zero and above is given as the answer; a negative value passes the query on to the base. The
    // default of 77 matches no table built here, which shows that an answer came from the derived
    // handler.
    SInt32 sampleCountAnswer = 77;
    SInt64 decodeDataSize = 0;       // MediaGetDecodeDataSize64 answer; 0 = passed on
    // Owned by the fixture once it is set here: TearDown disposes it after the instances are
    // closed.
    Handle propertyAtoms = nullptr;  // MediaGetPropertyAtom answer (a copy is given)
};
// While this is null the hook logs nothing and passes every selector on.
DerivedLog* gDerived = nullptr;

// Gets the first look at a call on the stacked component. A returned status is final for that
// call; an empty optional lets StackedMediaEntry hand the call to the base handler underneath.
// Which selectors are answered here depends on the DerivedLog fields of the running test.
std::optional<VYStatus> DerivedHook(StackedMediaGlobals*, ComponentParameters* p) {
    // Recorded before the choice below, so both the calls answered here and those passed down are
    // counted.
    if (gDerived) gDerived->seen.push_back(p->what);
    switch (p->what) {
        case kMediaSTGetSampleCountSelect:
            // The test is for a sign, not for nonzero, because zero samples is a legitimate
            // answer.
            if (gDerived && gDerived->sampleCountAnswer >= 0) {
                *Arg<SInt32*>(p, 0) = gDerived->sampleCountAnswer;
                return kErrNone;
            }
            break;
        case kMediaGetDecodeDataSize64Select:
            if (gDerived && gDerived->decodeDataSize) {
                *Arg<SInt64*>(p, 2) = gDerived->decodeDataSize;
                return kErrNone;
            }
            break;
        case kMediaGetPropertyAtomSelect:
            // The receiver gets a handle of its own, so disposing or changing it leaves the
            // fixture's original intact for later queries and for TearDown.
            if (gDerived && gDerived->propertyAtoms) {
                Handle copy = NewHandle(GetHandleSize(gDerived->propertyAtoms));
                std::memcpy(*copy, *gDerived->propertyAtoms, static_cast<size_t>(GetHandleSize(copy)));
                *Arg<Handle*>(p, 0) = copy;
                return kErrNone;
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

// ---- The sound handlers' answers to the two selectors only derived handlers implement ----
//
// Kind 1 (sizes as given) for a sound description whose compression ID is -2, kind 2 with the
// description's sample-to-byte scaling otherwise, kind 0 while another component is its target.
// The reuse policy is 1 for one stream format, 0 otherwise.
constexpr OSType kNoReuseFormat = FourCC("nreu");

// Answers two selectors from the bytes of the sample description and leaves the rest to
// DerivedHook, which also logs them. The two answered here are not logged. An error from the
// description lookup is returned unchanged, before any output is written.
std::optional<VYStatus> SoundHook(StackedMediaGlobals* g, ComponentParameters* p) {
    switch (p->what) {
        case kMediaSTGetSampleQuantaAdjustmentSelect: {
            auto* kind = Arg<UInt32*>(p, 1);
            auto* adjustment = Arg<STSampleQuantaAdjustment*>(p, 2);
            // When another component is the target, the answer is kind 0 without a description
            // lookup, and the adjustment record is left as the caller had it.
            if (g->target != g->self) {
                *kind = 0;
                return kErrNone;
            }
            // The description is only looked at and not disposed here, so the hook treats it as
            // borrowed.
            Handle description = nullptr;
            if (VYStatus err =
                    static_cast<VYStatus>(MediaSTGetSampleDescription(g->self, Arg<SInt32>(p, 0), &description)))
                return err;
            // The size must be checked before the fields are read, since those reads reach byte
            // 29. The smallest description accepted is the 36-byte one that the test below builds.
            if (GetHandleSize(description) < 36) return kErrParam;
            const auto* bytes = reinterpret_cast<const UInt8*>(*description);
            // Description fields are big-endian and this one is signed: the stored bytes 0xFFFE
            // have to become -2 for the comparison below to match.
            const SInt16 compressionID = static_cast<SInt16>(LoadBE16(bytes + 28));
            const UInt16 channels = LoadBE16(bytes + 24);
            const UInt16 bits = LoadBE16(bytes + 26);
            // Kind 1 leaves the adjustment alone. Otherwise the factor is the bytes in one sample
            // across all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4, which the test reads
            // back as quantaMultiplier.
            if (compressionID == -2) {
                *kind = 1;
            } else {
                *kind = 2;
                *adjustment = {1, static_cast<int32_t>(channels * bits / 8), 0};
            }
            return kErrNone;
        }
        case kMediaSTGetSampleReusePolicySelect: {
            Handle description = nullptr;
            if (VYStatus err =
                    static_cast<VYStatus>(MediaSTGetSampleDescription(g->self, Arg<SInt32>(p, 0), &description)))
                return err;
            // The format code is the big-endian word that follows the 32-bit size at the start of
            // the description.
            const OSType format = LoadBE32(reinterpret_cast<const UInt8*>(*description) + 4);
            *Arg<UInt32*>(p, 1) = format == kNoReuseFormat ? 1 : 0;
            return kErrNone;
        }
        default:
            return DerivedHook(g, p);
    }
}

// ---- An owner that accepts or refuses dependents ----

struct OwnerLog {
    // Requests in order of arrival, from all owner instances together. The value is the dependent
    // handler cast to an integer; the extra is 1 when it is being added and 0 when it is being
    // removed.
    std::vector<std::pair<RefConType, SInt32>> sdep;  // value, extra
    // Applies to additions only. Removals are accepted either way, so an owner can still be left
    // while this is set.
    bool refuse = false;
};
// Must point at a live OwnerLog before a private-info call reaches OwnerDispatch; SetUp takes care
// of that.
OwnerLog* gOwner = nullptr;

// Knows a single private key, the dependent one, which a media handler sends to its owner when it
// joins or leaves. Other keys are a parameter error and other selectors are unsupported.
VYStatus OwnerDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kMediaSetPrivateInfoSelect:
            if (Arg<OSType>(p, 0) != kSTPrivateDependent) return kErrParam;
            gOwner->sdep.emplace_back(Arg<RefConType>(p, 1), Arg<SInt32>(p, 2));
            // The request was logged first, so a refused addition is still visible to the test. A
            // nonzero extra means an addition.
            return gOwner->refuse && Arg<SInt32>(p, 2) ? kErrMemFull : kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Sets up the bundle, four test components and the log records that their dispatchers write to.
// Instances opened through the helpers are closed in TearDown, after which the live counts of
// instances, handles and pointer blocks must be back at their starting values. Every test in the
// fixture is thereby also a test that nothing stays allocated.
class STMediaFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // The dispatchers and hooks are plain functions that see only these globals, so the
        // pointers have to be in place before a test opens a component.
        gRecorder = &recorder;
        gDerived = &derived;
        gOwner = &owner;
        recorderComponent =
            RegisterComponentWithEntry({{kDataHandlerComponentType, kRecorderType, FourCC("test"), 0, 0},
                                        RecorderDispatch,
                                        "Recorder",
                                        nullptr,
                                        0x00010000});
        derivedComponent =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tDrv"), FourCC("test"), 0, 0},
                                        StackedMediaEntry<DerivedHook>,
                                        "Derived",
                                        nullptr,
                                        0x00010000});
        soundComponent =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tSnd"), FourCC("test"), 0, 0},
                                        StackedMediaEntry<SoundHook>,
                                        "Sound",
                                        nullptr,
                                        0x00010000});
        ownerComponent = RegisterComponentWithEntry(
            {{FourCC("tOwn"), FourCC("tOwn"), FourCC("test"), 0, 0}, OwnerDispatch, "Owner", nullptr, 1});
        // Taken after initialisation and registration, so whatever those keep allocated belongs to
        // the baseline and only the test's own allocations are measured.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
        instances = LiveComponentInstanceCount();
    }
    // The order matters. Instances close while their components are registered and the log
    // pointers are still set, because closing sends further calls through the hooks. The counts
    // are compared after all the test's objects are gone but before unregistering, which mirrors
    // the point at which SetUp took them.
    void TearDown() override {
        // Instances go before the movie because a handler initialised on a media keeps references
        // to that media, its track and the movie.
        for (ComponentInstance ci : opened)
            CloseComponent(ci);
        if (movie) DisposeMovie(movie);
        // Null except in the test that supplies property atoms; that test leaves its container
        // here instead of disposing it.
        DisposeHandle(derived.propertyAtoms);
        EXPECT_EQ(instances, LiveComponentInstanceCount());
        EXPECT_EQ(handles, LiveHandleCount());
        EXPECT_EQ(ptrs, LivePtrCount());
        UnregisterComponent(recorderComponent);
        UnregisterComponent(derivedComponent);
        UnregisterComponent(soundComponent);
        UnregisterComponent(ownerComponent);
        // Host answers changed by a test, such as the 'os  ' one, must not carry over into the
        // next.
        VYResetHostSettings();
        gRecorder = nullptr;
        gDerived = nullptr;
        gOwner = nullptr;
    }

    // Opens by subtype and remembers the instance for TearDown. It can return null after a
    // recorded failure, so a test that goes on to use the storage should assert the result. A test
    // that closes such an instance itself must also take it out of `opened`, or it would be closed
    // twice.
    ComponentInstance Open(OSType subType = kBaseMediaHandlerSubType) {
        ComponentInstance ci = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, subType, &ci));
        if (ci) opened.push_back(ci);
        return ci;
    }
    // Opens one particular component, which is how tests get the derived, sound and owner
    // components registered in SetUp. The instance is remembered in the same way as in Open.
    ComponentInstance OpenComponentOf(Component c) {
        ComponentInstance ci = nullptr;
        EXPECT_EQ(kErrNone, OpenAComponent(c, &ci));
        if (ci) opened.push_back(ci);
        return ci;
    }
    // A media whose handler is the sample-table base.
    Media NewMedia(Track* trackOut = nullptr) {
        // One movie serves all media of a test and is made only when first needed, so tests
        // without media leave it null. Disposing it in TearDown takes the tracks, the media and
        // their handlers with it, which is why handlers got from GetMediaHandler are not put into
        // `opened`.
        if (!movie) movie = NewMovie(0);
        Track track = NewMovieTrack(movie, 0, 0, 0);
        if (trackOut) *trackOut = track;
        return NewTrackMedia(track, kBaseMediaHandlerSubType, 600, nullptr, 0);
    }
    // Replaces a handler's own table with a built one (the handler then owns it).
    static void InstallTable(ComponentInstance mh, const STTableContents& contents) {
        // A failed assertion leaves only this helper, not the calling test, because a fatal gtest
        // assertion just returns from the function it is in.
        Handle built = BuildSampleTable(contents);
        ASSERT_NE(nullptr, built);
        // The old table has to be picked up before the new one replaces it. MediaSetSampleTable
        // does not dispose it, so it is released here, and only once the replacement has
        // succeeded.
        Handle old = G(mh)->sampleTable;
        ASSERT_EQ(kErrNone, MediaSetSampleTable(mh, built));
        if (old) STDisposeSampleTable(old);
    }

    // The records are members, and gtest builds a new fixture for each test, so logs and answers
    // start fresh every time.
    Recorder recorder;
    DerivedLog derived;
    OwnerLog owner;
    Component recorderComponent = nullptr, derivedComponent = nullptr, soundComponent = nullptr,
              ownerComponent = nullptr;
    // Closed front to back in TearDown, so in the order they were opened.
    std::vector<ComponentInstance> opened;
    Movie movie = nullptr;
    size_t handles = 0, ptrs = 0, instances = 0;
};

// Asks the component itself whether it implements a selector: 1 for yes and 0 for no, as the table
// in the next test expects.
VYStatus CanDo(ComponentInstance ci, SInt16 selector) {
    return CallComponent(ci, kComponentCanDoSelect, selector);
}

// Checks that what the handler says it can do agrees with what it does. In the table an answer of
// 0 goes with a bad-selector status, while an answer of 1 goes with either success or a parameter
// error, depending on whether the entry needs parameters.
TEST_F(STMediaFrameTest, SelectorTableAnswersByRangeAndSlot) {
    ComponentInstance mh = Open();
    ASSERT_NE(nullptr, mh);
    constexpr VYStatus kBad = kErrBadComponentSelector;
    // A call without parameters: accepted entries answer 0, routines refuse the short block
    // with -50, every other slot is a bad selector.
    struct Case {
        SInt16 selector;
        VYStatus canDo;
        VYStatus bareCall;
    } cases[] = {
        {0x00, 0, kBad},       {0x03, 1, kErrNone},      {0x45, 1, kErrNone},     {0x3c, 0, kBad},
        {0x4f, 0, kBad},       {0x53, 0, kBad},       {0x74, 0, kBad},      {0x7a, 0, kBad},
        {0x100, 0, kBad},      {0x1ff, 0, kBad},      {0x200, 0, kBad},     {0x207, 0, kBad},
        {0x303, 0, kBad},      {0x31b, 1, kErrNone},     {0x327, 1, kErrNone},    {0x32d, 0, kBad},
        {0x349, 0, kBad},      {0x34c, 0, kBad},      {0x403, 1, kErrNone},    {0x408, 1, kErrNone},
        {0x41a, 0, kBad},      {0x500, 0, kBad},      {0x544, 0, kBad},     {0x612, 0, kBad},
        {0x613, 0, kBad},      {0x700, 0, kBad},      {-5, 0, kBad},        {-7, 0, kBad},
        {-10, 0, kBad},        {-16, 0, kBad},        {0x01, 1, kErrParam}, {0x5e, 1, kErrParam},
        {0x201, 1, kErrParam}, {0x32b, 1, kErrParam}, {-6, 1, kErrParam},   {-3, 1, kErrParam},
    };
    for (const Case& c : cases) {
        // The selector is put into the failure message, since all cases share the same two
        // expectations.
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(c.canDo, CanDo(mh, c.selector));
        // No arguments are passed, so a routine that needs some has to notice the short parameter
        // block instead of reading slots that are not there.
        EXPECT_EQ(c.bareCall, CallComponent(mh, c.selector));
    }
    EXPECT_EQ(static_cast<VYStatus>(0x0004001A), CallComponent(mh, kComponentVersionSelect));
}

TEST_F(STMediaFrameTest, OpenAndCloseLeaveNothingBehind) {
    // Counted by the fixture: instances, handles and pointer blocks are back after every shape of use.
    for (int i = 0; i < 3; ++i) {
        // Opened directly and not through Open, because the loop closes the instance itself and
        // TearDown must not close it again.
        ComponentInstance mh = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh));
        // A fresh instance is its own target, which holds until CallComponentTarget names another
        // one.
        EXPECT_EQ(mh, G(mh)->refs.self);
        EXPECT_EQ(mh, G(mh)->refs.target);
        EXPECT_EQ(1, G(mh)->persistentCache);
        // The status that a locked media gives is preset even though nothing is locked yet, so
        // locking with no status of its own still yields a useful error.
        EXPECT_EQ(kErrMediaLocked, G(mh)->lockedError);
        // Each round uses more of the handler: round 0 only opens it, round 1 also initialises it
        // on a media, and round 2 also makes the list root and the dependent list.
        if (i >= 1) {
            Media media = NewMedia();
            ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
        }
        if (i == 2) {
            void* element = nullptr;
            // The list root and the dependent list are both left in place, so closing has to
            // release them. The dependent 0x1234 is not an instance, which means closing must free
            // the list without calling its entries.
            ASSERT_EQ(kErrNone, MediaSTGetVYListRootElement(mh, &element));
            ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, 0x1234, 1));
        }
        EXPECT_EQ(kErrNone, CloseComponent(mh));
    }
}

TEST_F(STMediaFrameTest, ConstantAnswers) {
    ComponentInstance mh = Open();
    // Outputs in this test start from values that differ from the expected ones, so a call that
    // reports success without writing anything is caught.
    TimeValue preRoll = -1;
    EXPECT_EQ(kErrNone, MediaGetPreRollTime(mh, &preRoll));
    EXPECT_EQ(0, preRoll);
    UInt8 flag = 0;
    EXPECT_EQ(kErrNone, MediaCompareForCopy(mh, &flag, nullptr, nullptr));
    EXPECT_EQ(1, flag);
    // Reset because the previous call already left 1, the same value that is expected next.
    flag = 0;
    EXPECT_EQ(kErrNone, MediaIsTrackOpaque(mh, &flag));
    EXPECT_EQ(1, flag);
    SInt32 state = 0;
    EXPECT_EQ(kErrParam, MediaGetLoadState(mh, nullptr));
    EXPECT_EQ(kErrNone, MediaGetLoadState(mh, &state));
    EXPECT_EQ(100000, state);
    // Every field starts different from the answer, including a base that is not null, so the
    // handler has to fill in the whole record and not only the scale.
    TimeRecord latency{{7, 7}, 1, reinterpret_cast<TimeBase>(&state)};
    EXPECT_EQ(kErrParam, MediaGetLatency(mh, nullptr));
    EXPECT_EQ(kErrNone, MediaGetLatency(mh, &latency));
    EXPECT_EQ(0, latency.value.hi);
    EXPECT_EQ(0u, latency.value.lo);
    EXPECT_EQ(600, latency.scale);
    EXPECT_EQ(nullptr, latency.base);
    // The new scale is taken over as given, even on a handler that was never initialised on a
    // media.
    EXPECT_EQ(kErrNone, MediaMediaTimeScaleChanged(mh, 44100));
    EXPECT_EQ(44100, G(mh)->timeScale);
}

// The cases run in order on one instance and share its state: the second is refused and must still
// show the pair 1000 and 0 that the first one stored. A later change in their order would change
// the expected values.
TEST_F(STMediaFrameTest, PreferredChunkSizeKeepsTheLastAcceptedPair) {
    ComponentInstance mh = Open();
    struct Case {
        SInt32 preferred, maximum;
        VYStatus status;
        SInt32 keptPreferred, keptMaximum;
    } cases[] = {
        {1000, 0, kErrNone, 1000, 0},        // no maximum
        {1000, 500, kErrParam, 1000, 0},  // a maximum below the preferred size is refused
        {500, 1000, kErrNone, 500, 1000},   {2000, 2000, kErrNone, 2000, 2000}, {2001, 2000, kErrParam, 2000, 2000},
    };
    // A maximum of 0 means no limit, so 1000 with 0 passes. Equal sizes pass (2000 with 2000),
    // while 2001 with 2000 is refused and both stored values stay at 2000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        EXPECT_EQ(c.status, MediaSetPreferredChunkSize(mh, c.preferred, c.maximum));
        SInt32 preferred = -1, maximum = -1;
        EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(mh, &preferred, &maximum));
        EXPECT_EQ(c.keptPreferred, preferred);
        EXPECT_EQ(c.keptMaximum, maximum);
    }
    // Either output may be null; a caller can ask for just the one it needs.
    EXPECT_EQ(kErrNone, MediaGetPreferredChunkSize(mh, nullptr, nullptr));
}

// Three things must hold for the switch to go on: bit 0x8000 in the mask, the same bit in the
// flags, and bit 0x20 in the host's 'os  ' answer. The cases take away one of them at a time.
TEST_F(STMediaFrameTest, PlayHintTempMemoryOnlyWhereTheHostAllowsIt) {
    struct Case {
        bool defineOs;
        SInt32 osAnswer;
        SInt32 flags, mask;
        UInt8 tempMem;
    } cases[] = {
        {true, 0x20, 0x8000, 0x8000, 1},
        {true, 0x00, 0x8000, 0x8000, 0},  // the host's memory is not real temporary memory
        {false, 0, 0x8000, 0x8000, 0},    // the query fails
        {true, 0x20, 0x8000, 0x0000, 0},  // the mask lacks the bit: nothing changes
        {true, 0x20, 0x0000, 0x8000, 0},
        {true, 0x20, 0x7FFF, 0x7FFF, 0},  // other bits are not considered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osAnswer);
        // An undefined selector makes the host query itself fail, which has to count as a no, the
        // same as an answer without the bit.
        if (c.defineOs)
            VYSetGestalt(FourCC("os  "), c.osAnswer);
        else
            VYUndefineGestalt(FourCC("os  "));
        // A new instance per case, since the switch stays on once it is set and would hide a case
        // that expects 0.
        ComponentInstance mh = Open();
        EXPECT_EQ(kErrNone, MediaSetPlayHints(mh, c.flags, c.mask));
        EXPECT_EQ(c.tempMem, G(mh)->tempMemChunks);
    }
    // Switching it off again needs no host query.
    VYSetGestalt(FourCC("os  "), 0x20);
    ComponentInstance mh = Open();
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x8000, 0x8000));
    ASSERT_EQ(1, G(mh)->tempMemChunks);
    // The mask selects the bit and the flags give it the value 0, which clears the switch. With a
    // mask of 0 the same call would leave it on.
    EXPECT_EQ(kErrNone, MediaSetPlayHints(mh, 0, 0x8000));
    EXPECT_EQ(0, G(mh)->tempMemChunks);
}

// Covers which keys can be read or written, and how the two yes-or-no keys store their value. The
// dependent count can be read but not set, and a null output pointer is refused before anything is
// written.
TEST_F(STMediaFrameTest, PrivateInfoKeys) {
    ComponentInstance mh = Open();
    // The lock and data-reference keys write one byte, so they get a one-byte output; the wider
    // variable is for the keys that return a 32-bit value.
    UInt8 byte = 9;
    UInt32 word = 9;
    EXPECT_EQ(kErrParam, MediaGetPrivateInfo(mh, FourCC("what"), 0, &word));
    EXPECT_EQ(kErrParam, MediaSetPrivateInfo(mh, FourCC("what"), 1, 0));
    EXPECT_EQ(kErrParam, MediaSetPrivateInfo(mh, kSTPrivateDependentCount, 3, 0));
    EXPECT_EQ(kErrParam, MediaGetPrivateInfo(mh, kSTPrivateLock, 0, nullptr));

    struct Case {
        OSType key;
        RefConType value;
        SInt32 extra;
        UInt8 expected;
    } cases[] = {
        {kSTPrivateLock, 1, 0, 1},
        {kSTPrivateLock, 0x100, 0, 0},  // only the low byte counts
        {kSTPrivateLock, 0x1FF, 0, 1},
        {kSTPrivateDontSetDataRef, 0x201, 0, 1},
        {kSTPrivateDontSetDataRef, 0x200, 0, 0},
    };
    // The value read back is always 0 or 1: 0x1FF has the low byte 0xFF, which is nonzero and
    // reads as 1, while 0x100 has the low byte 0 and reads as 0 although the whole value is
    // nonzero.
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.key) + " " + std::to_string(c.value));
        EXPECT_EQ(kErrNone, MediaSetPrivateInfo(mh, c.key, c.value, c.extra));
        EXPECT_EQ(kErrNone, MediaGetPrivateInfo(mh, c.key, 0, &byte));
        EXPECT_EQ(c.expected, byte);
    }
    EXPECT_EQ(kErrMediaLocked, G(mh)->lockedError);  // extra 0 leaves the status
}

TEST_F(STMediaFrameTest, LockedMediaRefusesTableEditsWithItsStatus) {
    ComponentInstance mh = Open();
    // Three samples of 10, 20 and 30 bytes give the edits something valid to act on, so a refusal
    // can only come from the lock.
    InstallTable(mh, OneSamplePerChunk({10, 20, 30}));
    Handle description = NewHandleClear(16);
    // The smallest description the test needs: 16 bytes whose first big-endian word repeats their
    // size.
    StoreBE32(reinterpret_cast<UInt8*>(*description), 16);
    // The extra value of a lock request becomes the status that refused edits return, so -123 must
    // come back unchanged from the two edits below.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateLock, 1, -123));
    EXPECT_EQ(-123, MediaSetSampleDescription(mh, 1, description));
    EXPECT_EQ(-123, MediaSetSampleID(mh, 1, 5));
    // Queries still answer.
    SInt32 count = 0;
    EXPECT_EQ(kErrNone, MediaGetSampleCount(mh, &count));
    EXPECT_EQ(3, count);
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateLock, 0, 0));
    // The very call that was refused before now succeeds, which ties the refusal to the lock and
    // not to its arguments.
    EXPECT_EQ(kErrNone, MediaSetSampleID(mh, 1, 5));
    // The refused call did not take the handle over, so it is still the test's to dispose.
    DisposeHandle(description);
}

// Follows the list through adding, removing and becoming empty. The low byte of the extra value
// decides: nonzero adds, zero removes. Adding a listed value or removing an unlisted one succeeds
// and changes nothing, so callers need not check first.
TEST_F(STMediaFrameTest, DependentListAddsOnceAndDisposesWhenEmpty) {
    ComponentInstance mh = Open();
    const RefConType a = 0xA0, b = 0xB0, c = 0xC0;
    // Starts at 99 so that an answer of 0 for an empty list is known to have been written.
    auto count = [&] {
        UInt32 n = 99;
        EXPECT_EQ(kErrNone, MediaGetPrivateInfo(mh, kSTPrivateDependentCount, 0, &n));
        return n;
    };
    // Indexes are 1-based. The call succeeds for an index outside the list too, so the untouched
    // start value is the only sign that nothing was found.
    auto at = [&](SInt32 index) {
        RefConType out = 0x5E17;  // left as it was for an index outside 1..count
        EXPECT_EQ(kErrNone, MediaGetPrivateInfo(mh, kSTPrivateDependent, index, &out));
        return out;
    };
    EXPECT_EQ(0u, count());
    EXPECT_EQ(0x5E17u, at(1));
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, a, 1));
    // 0x101 has the low byte 1 and therefore adds, just as a plain 1 does.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, b, 0x101));
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, a, 1));  // already listed
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, c, 1));
    EXPECT_EQ(3u, count());
    EXPECT_EQ(a, at(1));
    EXPECT_EQ(b, at(2));
    EXPECT_EQ(c, at(3));
    EXPECT_EQ(0x5E17u, at(0));
    EXPECT_EQ(0x5E17u, at(4));
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, a, 0x100));  // low byte 0: remove
    // Removal closes the gap and keeps the order: with `a` gone, `b` moves from position 2 to 1
    // and `c` from 3 to 2.
    EXPECT_EQ(2u, count());
    EXPECT_EQ(b, at(1));
    EXPECT_EQ(c, at(2));
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, 0xD0, 0));  // not listed
    EXPECT_EQ(2u, count());
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, c, 0));
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateDependent, b, 0));
    EXPECT_EQ(0u, count());
    // The storage goes with the last entry instead of staying behind as an empty list, so a null
    // pointer here means no dependents.
    EXPECT_EQ(nullptr, G(mh)->dependents);
}

TEST_F(STMediaFrameTest, OwnerThatRefusesLeavesThePreviousOwner) {
    ComponentInstance mh = Open();
    // Both owners write to the same log, so an entry shows what was asked and in which order, but
    // not which of the two was asked.
    ComponentInstance first = OpenComponentOf(ownerComponent);
    ComponentInstance second = OpenComponentOf(ownerComponent);
    const auto me = reinterpret_cast<RefConType>(mh);
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateOwner, reinterpret_cast<RefConType>(first), 0));
    ComponentInstance got = nullptr;
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(mh, kSTPrivateOwner, 0, &got));
    EXPECT_EQ(first, got);
    ASSERT_EQ(1u, owner.sdep.size());
    // Taking an owner makes the handler register itself there: the value is its own instance and
    // the extra 1 asks to be added.
    EXPECT_EQ(me, owner.sdep[0].first);
    EXPECT_EQ(1, owner.sdep[0].second);

    owner.refuse = true;
    owner.sdep.clear();
    // The call reports success although the new owner turned the handler down, so a caller that
    // must know has to read the owner back, as is done next.
    EXPECT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateOwner, reinterpret_cast<RefConType>(second), 0));
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(mh, kSTPrivateOwner, 0, &got));
    EXPECT_EQ(first, got);
    // The refusing owner was asked; the old one is kept and still lists us.
    ASSERT_EQ(1u, owner.sdep.size());
    EXPECT_EQ(1, owner.sdep[0].second);

    owner.refuse = false;
    owner.sdep.clear();
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateOwner, reinterpret_cast<RefConType>(second), 0));
    // Joining the new owner before leaving the old one is what lets a refusal leave the previous
    // link untouched.
    ASSERT_EQ(2u, owner.sdep.size());  // the new one adds, then the old one removes
    EXPECT_EQ(1, owner.sdep[0].second);
    EXPECT_EQ(0, owner.sdep[1].second);

    owner.sdep.clear();
    // An owner of 0 means none: the only request sent is the removal from the current owner.
    ASSERT_EQ(kErrNone, MediaSetPrivateInfo(mh, kSTPrivateOwner, 0, 0));
    ASSERT_EQ(1u, owner.sdep.size());
    EXPECT_EQ(0, owner.sdep[0].second);
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(mh, kSTPrivateOwner, 0, &got));
    EXPECT_EQ(nullptr, got);
}

TEST_F(STMediaFrameTest, ClonedMediaAnswersFromItsOwnersTable) {
    // Two media in two tracks of the same movie, each with a base handler of its own.
    Media source = NewMedia();
    Media clone = NewMedia();
    ComponentInstance ownerMH = GetMediaHandler(source);
    ComponentInstance cloneMH = GetMediaHandler(clone);
    ASSERT_NE(nullptr, ownerMH);
    ASSERT_NE(nullptr, cloneMH);
    const STTableContents contents = BFramePattern(30, 10, 20, 2);
    // The table has display offsets, so decode and display times differ and the 32-bit lookup
    // further down has something to refuse.
    InstallTable(ownerMH, contents);
    // Set before cloning because the clone copies them. The numbers fit together: a start of 40
    // plus a duration of 600 gives the end, 640.
    ASSERT_EQ(kErrNone, SetMediaBoundaryTimes(source, 600, 40, 640, 40, true));

    // This one call makes the source's handler the owner, enters the clone in the owner's list,
    // locks the clone and remembers the source media. The checks that follow look at these one by
    // one.
    ASSERT_EQ(kErrNone, MediaCloneMedia(cloneMH, source));
    ComponentInstance got = nullptr;
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(cloneMH, kSTPrivateOwner, 0, &got));
    EXPECT_EQ(ownerMH, got);
    UInt32 dependents = 0;
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(ownerMH, kSTPrivateDependentCount, 0, &dependents));
    EXPECT_EQ(1u, dependents);
    UInt8 locked = 0;
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(cloneMH, kSTPrivateLock, 0, &locked));
    EXPECT_EQ(1, locked);
    EXPECT_EQ(source, G(cloneMH)->clonedFrom);

    // Every query answers as the owner does; the clone's own table stays empty.
    SInt32 count = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleCount(cloneMH, &count));
    EXPECT_EQ(30, count);
    // The clone's own record still counts no samples, so the 30 above can only have come from the
    // owner.
    EXPECT_EQ(0, STRecord(G(cloneMH)->sampleTable)->sampleCount);
    // Times worked out from the same contents by the test support code, so the handler is compared
    // with a second calculation and not with itself. The vector is zero-based while sample numbers
    // start at 1.
    const std::vector<STModelSample> model = ExpandTiming(contents);
    // Takes the first and last samples and some between them, so both ends of the table are
    // reached.
    for (SInt32 sample : {1, 2, 5, 17, 30}) {
        SCOPED_TRACE(sample);
        TimeValue64 decode = -1, duration = -1, display = -1, displayDuration = -1;
        ASSERT_EQ(kErrNone, MediaSampleNumToDecodeTime(cloneMH, sample, &decode, &duration));
        EXPECT_EQ(model[sample - 1].decodeTime, decode);
        EXPECT_EQ(model[sample - 1].duration, duration);
        ASSERT_EQ(kErrNone, MediaSampleNumToDisplayTime(cloneMH, sample, &display, &displayDuration));
        EXPECT_EQ(model[sample - 1].DisplayTime(), display);
        SInt32 found = 0;
        TimeValue64 sampleTime = -1;
        // Goes back from the decode time just obtained to a sample number, which must give the
        // sample the loop started with.
        ASSERT_EQ(kErrNone, MediaMediaDecodeTimeToSampleNum(cloneMH, &decode, &found, &sampleTime, &duration));
        EXPECT_EQ(sample, found);
    }
    // The two start values differ, so the comparison fails if neither call writes its output.
    UInt32 chunks = 0, ownerChunks = 1;
    ASSERT_EQ(kErrNone, MediaSTGetNumChunks(cloneMH, &chunks));
    ASSERT_EQ(kErrNone, MediaSTGetNumChunks(ownerMH, &ownerChunks));
    EXPECT_EQ(ownerChunks, chunks);
    EXPECT_GT(chunks, 0);
    // 32-bit calls on a table with display offsets fail as the owner's do.
    TimeValue t32 = 0, d32 = 0;
    EXPECT_EQ(kErrDisplayOffsetsIn32BitCall, MediaSampleNumToMediaTime(cloneMH, 1, &t32, &d32));
    // The owner's boundary times were copied.
    TimeValue64 duration = 0, start = 0, end = 0, shift = 0;
    Boolean offsets = false;
    ASSERT_EQ(kErrNone, GetMediaBoundaryTimes(clone, &duration, &start, &end, &shift, &offsets));
    EXPECT_EQ(600, duration);
    EXPECT_EQ(40, start);
    EXPECT_EQ(640, end);
    EXPECT_EQ(40, shift);
    EXPECT_TRUE(offsets);
    // Edits of the shared table are refused.
    Handle description = NewHandleClear(16);
    // The clone was locked without a status of its own, so the preset kErrMediaLocked is what
    // comes back.
    EXPECT_EQ(kErrMediaLocked, MediaSetSampleDescription(cloneMH, 1, description));
    DisposeHandle(description);

    // Leaving the owner: the clone answers from its own (empty) table again and stays locked.
    ASSERT_EQ(kErrNone, MediaCloneMedia(cloneMH, nullptr));
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(ownerMH, kSTPrivateDependentCount, 0, &dependents));
    EXPECT_EQ(0u, dependents);
    ASSERT_EQ(kErrNone, MediaGetSampleCount(cloneMH, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, G(cloneMH)->clonedFrom);
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(cloneMH, kSTPrivateLock, 0, &locked));
    EXPECT_EQ(1, locked);
}

TEST_F(STMediaFrameTest, ClosingADependentTakesItOffItsOwnersList) {
    Media source = NewMedia();
    // The track is needed because disposing it is how the clone's handler gets closed here,
    // without an explicit MediaCloneMedia to null first.
    Track cloneTrack = nullptr;
    Media clone = NewMedia(&cloneTrack);
    ComponentInstance ownerMH = GetMediaHandler(source);
    ASSERT_EQ(kErrNone, MediaCloneMedia(GetMediaHandler(clone), source));
    UInt32 dependents = 0;
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(ownerMH, kSTPrivateDependentCount, 0, &dependents));
    ASSERT_EQ(1u, dependents);
    DisposeMovieTrack(cloneTrack);  // closes the clone's handler
    ASSERT_EQ(kErrNone, MediaGetPrivateInfo(ownerMH, kSTPrivateDependentCount, 0, &dependents));
    EXPECT_EQ(0u, dependents);
    // The owner can still tell its (no) dependents of a change.
    STSyncBoundaryRecord record{1, 2, 3, 4, 1};
    STMediaSyncDependents(G(ownerMH), kSTSyncBoundaries, &record);
}

TEST_F(STMediaFrameTest, CloneFromAMediaWithoutHandlerChangesNothing) {
    // The generic handler serves every media type that has none of its own; without it, a
    // media of an unknown type gets no handler.
    const ComponentDescription generic{kMediaHandlerComponentType, FourCC("gnrc"), 0, 0, 0};
    Component gnrc = FindNextComponent(nullptr, &generic);
    ASSERT_NE(nullptr, gnrc);
    // The bundle's own registration is looked up first so that the generic handler can be put back
    // exactly as it was.
    const ComponentRegistration* registration = nullptr;
    for (const ComponentRegistration& r : VistrelBundleComponents())
        if (r.description.componentType == generic.componentType &&
            r.description.componentSubType == generic.componentSubType)
            registration = &r;
    ASSERT_NE(nullptr, registration);
    ASSERT_EQ(kErrNone, UnregisterComponent(gnrc));
    if (!movie) movie = NewMovie(0);
    Media orphan = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), FourCC("zzzz"), 600, nullptr, 0);
    // Put back right after the media is made and before that media is checked, so a failed check
    // below cannot leave later code without the generic handler.
    ASSERT_NE(nullptr, RegisterComponentWithEntry(*registration));
    ASSERT_NE(nullptr, orphan);
    ASSERT_EQ(nullptr, GetMediaHandler(orphan));
    ComponentInstance mh = GetMediaHandler(NewMedia());
    // The missing handler is found before anything is changed, so there is no half-made link: no
    // owner, no lock and no remembered source.
    EXPECT_EQ(kErrInvalidMedia, MediaCloneMedia(mh, orphan));
    EXPECT_EQ(nullptr, G(mh)->sampleTableOwner);
    EXPECT_EQ(0, G(mh)->locked);
    EXPECT_EQ(nullptr, G(mh)->clonedFrom);
}

TEST_F(STMediaFrameTest, OwnerChangesReachItsDependents) {
    Media source = NewMedia();
    Media clone = NewMedia();
    ComponentInstance ownerMH = GetMediaHandler(source);
    ComponentInstance cloneMH = GetMediaHandler(clone);
    ASSERT_EQ(kErrNone, MediaCloneMedia(cloneMH, source));

    // 'mdur': the boundary times reach the dependent's media.
    STSyncBoundaryRecord record{1200, 10, 1210, 10, 1};
    // Sent from the owner's record to all of its dependents. The clone's media had no such times
    // before, so the values read next must have arrived this way.
    STMediaSyncDependents(G(ownerMH), kSTSyncBoundaries, &record);
    TimeValue64 duration = 0, start = 0, end = 0, shift = 0;
    Boolean offsets = false;
    ASSERT_EQ(kErrNone, GetMediaBoundaryTimes(clone, &duration, &start, &end, &shift, &offsets));
    EXPECT_EQ(1200, duration);
    EXPECT_EQ(10, start);
    EXPECT_EQ(1210, end);
    EXPECT_EQ(10, shift);
    EXPECT_TRUE(offsets);

    // 'adrf': a reference the owner adds is added to the dependent's own container too.
    UInt16 before = 0, after = 0;
    // Counted first and compared as a difference, so the test does not depend on how many
    // references cloning left in the container.
    ASSERT_EQ(kErrNone, MediaGetDataRefBlobCount(cloneMH, &before));
    Handle ref = RefBytes("added by the owner");
    UInt16 index = 0;
    ASSERT_EQ(kErrNone, MediaAddDataRefBlob(ownerMH, &index, ref, kRecorderType));
    DisposeHandle(ref);
    ASSERT_EQ(kErrNone, MediaGetDataRefBlobCount(cloneMH, &after));
    EXPECT_EQ(before + 1, after);
    Handle got = nullptr;
    OSType type = 0;
    SInt32 attributes = 0;
    // References are numbered from 1, so the new count is also the index of the one just added.
    ASSERT_EQ(kErrNone, MediaGetDataRefBlob(cloneMH, static_cast<SInt16>(after), &got, &type, &attributes));
    EXPECT_EQ(kRecorderType, type);
    EXPECT_EQ("added by the owner", std::string(*got, *got + GetHandleSize(got)));
    // The returned reference is a handle of the caller's own, to be disposed here.
    DisposeHandle(got);

    // A media without an owner ignores every kind.
    ComponentInstance alone = GetMediaHandler(NewMedia());
    STSyncBoundaryRecord other{5, 0, 5, 0, 0};
    EXPECT_EQ(kErrNone, MediaSTSampleTableSync(alone, ownerMH, kSTSyncBoundaries, &other));
    // An unknown kind is passed over without an error even by a handler that does have an owner.
    EXPECT_EQ(kErrNone, MediaSTSampleTableSync(cloneMH, ownerMH, FourCC("????"), &other));
}

// The base sends its own internal steps through the target so that a handler stacked on top can
// replace them. The derived hook logs what reaches it, and each count of 1 below shows one step
// taking that route.
TEST_F(STMediaFrameTest, TargetReceivesTheBasesOwnCalls) {
    ComponentInstance mh = OpenComponentOf(derivedComponent);
    ASSERT_NE(nullptr, mh);
    // This media comes with a base handler of its own; `mh` is a second, separate handler
    // initialised on the same media.
    Media media = NewMedia();
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    auto saw = [&](SInt16 s) { return std::count(derived.seen.begin(), derived.seen.end(), s); };
    // HandlerInit's steps were calls on the target.
    EXPECT_EQ(1, saw(kMediaSTNewSampleTableSelect));
    EXPECT_EQ(1, saw(kMediaSetSampleTableSelect));
    EXPECT_EQ(1, saw(kMediaSetDataRefContainerSelect));
    // The public count is built on the table query, which the derived handler took over.
    SInt32 count = 0;
    ASSERT_EQ(kErrNone, MediaGetSampleCount(mh, &count));
    EXPECT_EQ(77, count);
    EXPECT_EQ(1, saw(kMediaSTGetSampleCountSelect));
    // A 64-bit public query reaches the base's table through the target as well.
    TimeValue64 decode = 0, duration = 0;
    // No samples were ever added, so sample 1 is out of range. The status comes from the base's
    // table while the log shows the query passed the derived handler first.
    EXPECT_EQ(kErrSampleNumberOutOfRange, MediaSampleNumToDecodeTime(mh, 1, &decode, &duration));
    EXPECT_EQ(1, saw(kMediaSTSampleNumToDecodeTimeSelect));
    // So do the 32-bit time lookups, which read the table directly only when the target would
    // pass their queries straight back.
    SInt32 found = 0;
    TimeValue at = 0, length = 0;
    // The statuses are not looked at, because the table is empty and only the route of the two
    // queries matters.
    MediaMediaTimeToSampleNum(mh, 0, &found, &at, &length);
    MediaSampleNumToMediaTime(mh, 1, &at, &length);
    EXPECT_EQ(1, saw(kMediaSTMediaTimeToSampleNumSelect));
    EXPECT_EQ(1, saw(kMediaSTSampleNumToMediaTimeSelect));
    // Cleared so that the counts after closing cover the closing steps alone.
    derived.seen.clear();
    CloseComponent(mh);
    // It was the only instance opened here and is closed already, so TearDown must not find it
    // again.
    opened.clear();
    EXPECT_EQ(1, saw(kMediaSTDisposeSampleTableSelect));
    EXPECT_EQ(1, saw(kMediaCCDisposeChunkCacheSelect));
}

TEST_F(STMediaFrameTest, DataRateFromTheTargetsDecodeSize) {
    ComponentInstance mh = OpenComponentOf(derivedComponent);
    Media media = NewMedia();
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    derived.decodeDataSize = 30000;
    // Reach the base's record through the derived handler's storage.
    auto* dg = static_cast<StackedMediaGlobals*>(GetComponentInstanceStorage(mh));
    STMediaGlobals* g = G(dg->base);
    g->timeScale = 600;
    g->mediaDuration = 1200;
    // The duration of 1200 differs from the one the stored size was taken for, so the size is
    // asked for anew through the target and the rate follows: 1200 / 600 = 2 seconds, 30000 / 2 =
    // 15000 bytes per second.
    ASSERT_EQ(kErrNone, MediaTrackEditedAtTime(mh, 0, 0));
    EXPECT_EQ(1200, g->dataSizeDuration);
    EXPECT_EQ(30000, g->decodeDataSize);
    EXPECT_EQ(15000, g->refs.dataRate);  // 30000 bytes in 2 s
    // Unchanged duration: nothing more is summed.
    ASSERT_EQ(kErrNone, MediaTrackEditedAtTime(mh, 0, 0));
    EXPECT_EQ(30000, g->decodeDataSize);
    // Without a time scale there is no length in seconds to divide by, so the rate becomes 0.
    g->timeScale = 0;
    ASSERT_EQ(kErrNone, MediaTrackEditedAtTime(mh, 0, 0));
    EXPECT_EQ(0, g->refs.dataRate);
}

TEST_F(STMediaFrameTest, SoundHandlerAnswersTheDerivedOnlySelectors) {
    ComponentInstance plain = Open();
    UInt32 kind = 99;
    STSampleQuantaAdjustment adjustment{};
    // The base does not answer them: its callers take that as no adjustment, reuse allowed.
    EXPECT_EQ(kErrBadComponentSelector,
              CallComponent(plain, kMediaSTGetSampleQuantaAdjustmentSelect, 1, &kind, &adjustment));
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(plain, kMediaSTGetSampleReusePolicySelect, 1, &kind));

    ComponentInstance sound = OpenComponentOf(soundComponent);
    ASSERT_NE(nullptr, sound);
    auto* sg = static_cast<StackedMediaGlobals*>(GetComponentInstanceStorage(sound));
    STTableContents contents = OneSamplePerChunk({4, 4, 4});
    // Two description entries, both using data reference 1, give the loop below two slots to fill.
    contents.descriptionDataRefs = {1, 1};
    // The table belongs to the base instance. InstallTable reads the storage as the base's record,
    // so passing the stacked instance would be wrong.
    InstallTable(sg->base, contents);
    // Two sound descriptions: 16-bit stereo 'twos' with compression ID -2, and 'nreu' with ID 0.
    struct Description {
        OSType format;
        SInt16 compressionID;
        UInt32 kind;
        int32_t multiplier;
        UInt32 policy;
    } descriptions[] = {{FourCC("twos"), -2, 1, 0, 0}, {kNoReuseFormat, 0, 2, 4, 1}};
    // Fills in only the fields that SoundHook reads, at the same offsets, and leaves the rest
    // zero. Both descriptions are 16-bit stereo, so only the compression ID and the format make
    // their answers differ.
    for (SInt32 i = 1; i <= 2; ++i) {
        Handle d = NewHandleClear(36);
        auto* bytes = reinterpret_cast<UInt8*>(*d);
        StoreBE32(bytes, 36);
        StoreBE32(bytes + 4, descriptions[i - 1].format);
        StoreBE16(bytes + 24, 2);
        StoreBE16(bytes + 26, 16);
        StoreBE16(bytes + 28, static_cast<UInt16>(descriptions[i - 1].compressionID));
        // The handle is not disposed here: it stays with the table, and the fixture's handle count
        // confirms that it is released along with it.
        ASSERT_EQ(kErrNone, MediaSTSetSampleDescription(sound, i, d));
    }
    for (SInt32 i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const Description& want = descriptions[i - 1];
        // Reset in each round, so an answer left over from the previous description cannot pass
        // for a new one.
        kind = 99;
        adjustment = {};
        ASSERT_EQ(kErrNone, CallComponent(sound, kMediaSTGetSampleQuantaAdjustmentSelect, static_cast<UInt32>(i),
                                       &kind, &adjustment));
        EXPECT_EQ(want.kind, kind);
        // Kind 1 does not fill in the adjustment, so there is a multiplier to compare only for
        // kind 2: 2 channels * 16 bits / 8 = 4.
        if (want.kind == 2) {
            EXPECT_EQ(want.multiplier, adjustment.quantaMultiplier);
        }
        UInt32 policy = 99;
        ASSERT_EQ(kErrNone, CallComponent(sound, kMediaSTGetSampleReusePolicySelect, i, &policy));
        EXPECT_EQ(want.policy, policy);
    }
    // Not its own target: kind 0.
    ComponentInstance other = Open();
    ASSERT_EQ(kErrNone, CallComponentTarget(sound, other));
    // `kind` still holds 2 from the last round, so the 0 expected next has to be written by this
    // call.
    ASSERT_EQ(kErrNone, CallComponent(sound, kMediaSTGetSampleQuantaAdjustmentSelect, 1, &kind, &adjustment));
    EXPECT_EQ(0u, kind);
    // Made its own target again, so that closing it does not involve the other instance.
    ASSERT_EQ(kErrNone, CallComponentTarget(sound, sound));
}

TEST_F(STMediaFrameTest, HandlerInitWithAndWithoutAReference) {
    Track track = nullptr;
    Media media = NewMedia(&track);
    MatrixRecord matrix{};
    // An identity matrix apart from the offsets: the first two diagonal entries are 16.16 fixed
    // point and the third is 2.30, so 0x10000 and 0x40000000 both mean 1.0.
    matrix.matrix[0][0] = matrix.matrix[1][1] = 0x10000;
    matrix.matrix[2][2] = 0x40000000;
    matrix.matrix[2][0] = X2Fix(10.5);
    matrix.matrix[2][1] = X2Fix(-3.5);
    SetTrackMatrix(track, &matrix);

    ComponentInstance bare = Open();
    ASSERT_EQ(kErrNone, MediaHandlerInit(bare, media, nullptr, 0));
    UInt16 count = 99;
    ASSERT_EQ(kErrNone, MediaGetDataRefBlobCount(bare, &count));
    EXPECT_EQ(0, count);
    EXPECT_FALSE(G(bare)->refs.dataRefProvisional);
    EXPECT_EQ(media, G(bare)->refs.media);
    EXPECT_EQ(track, G(bare)->refs.track);
    EXPECT_EQ(movie, G(bare)->refs.movie);
    // The offsets are cut toward zero: 10.5 becomes 10 and -3.5 becomes -3. Rounding half up would
    // give 11 for the first, and rounding down would give -4 for the second.
    EXPECT_EQ(10, G(bare)->trackOffsetH);
    EXPECT_EQ(-3, G(bare)->trackOffsetV);
    // The name handle exists even without a data handler, as a single zero byte, so code that
    // reads it need not allow for null here.
    ASSERT_NE(nullptr, G(bare)->refs.dataHandlerName);
    EXPECT_EQ(1, GetHandleSize(G(bare)->refs.dataHandlerName));
    EXPECT_EQ(0, **G(bare)->refs.dataHandlerName);

    ComponentInstance withRef = Open();
    Handle ref = RefBytes("first");
    ASSERT_EQ(kErrNone, MediaHandlerInit(withRef, media, ref, kRecorderType));
    DisposeHandle(ref);
    ASSERT_EQ(kErrNone, MediaGetDataRefBlobCount(withRef, &count));
    EXPECT_EQ(1, count);
    // A reference given at initialisation is marked as provisional, while starting without one
    // leaves the mark off.
    EXPECT_TRUE(G(withRef)->refs.dataRefProvisional);
}

TEST_F(STMediaFrameTest, EditsOpenAndCloseReferencesForWriting) {
    Media media = NewMedia();
    ComponentInstance mh = Open();
    Handle ref = RefBytes("edit me");
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, ref, kRecorderType));
    DisposeHandle(ref);
    // The write access is opened by beginning the edits, not by initialising, and once for the
    // single reference.
    ASSERT_EQ(kErrNone, MediaBeginEdits(mh, 1));
    EXPECT_EQ(1, G(mh)->editing);
    EXPECT_EQ(1, recorder.count(kDataHOpenForWriteSelect));
    ASSERT_EQ(kErrNone, MediaEndEdits(mh, 0));
    EXPECT_EQ(0, G(mh)->editing);
    EXPECT_EQ(1, recorder.count(kDataHCloseForWriteSelect));

    // With no references there is nothing to close, and ending edits that were never begun is not
    // an error either.
    ComponentInstance empty = Open();
    ASSERT_EQ(kErrNone, MediaHandlerInit(empty, media, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaEndEdits(empty, 0));
}

TEST_F(STMediaFrameTest, EnableOpensAndDisableClosesEveryReference) {
    Media media = NewMedia();
    ComponentInstance mh = Open();
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    EXPECT_EQ(kErrNone, MediaEnable(mh, true));  // an empty container
    for (const char* text : {"one", "two", "three"}) {
        Handle ref = RefBytes(text);
        UInt16 index = 0;
        ASSERT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, ref, kRecorderType));
        DisposeHandle(ref);
    }
    ASSERT_EQ(kErrNone, MediaEnable(mh, true));
    EXPECT_TRUE(G(mh)->refs.enabled);
    // Three opens in all, one for each reference, although the media was first enabled while its
    // container was still empty.
    EXPECT_EQ(3, recorder.count(kDataHOpenForReadSelect));
    ASSERT_EQ(kErrNone, MediaEnable(mh, false));
    EXPECT_FALSE(G(mh)->refs.enabled);
    EXPECT_EQ(3, recorder.count(kDataHCloseForReadSelect));
}

// The record is a block of big-endian fields read at fixed offsets. Its version decides whether
// the flags count, and the flags decide whether the reference is handed to the data handler now or
// left for later.
TEST_F(STMediaFrameTest, MovieCompleteRecordFields) {
    struct Case {
        SInt16 version;
        UInt32 flags;
        bool dataRefsHandedOn;
    } cases[] = {
        {3, kMovieCompleteDeferDataHandlers, false},
        {3, 0, true},
        {2, kMovieCompleteDeferDataHandlers, true},  // flags mean nothing before version 3
        {3, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version * 100 + static_cast<int>(c.flags));
        // Assigned in place, so the global pointer stays valid while the log starts empty for each
        // case.
        recorder = {};
        Media media = NewMedia();
        ComponentInstance mh = Open();
        Handle ref = RefBytes("the reference");
        ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, ref, kRecorderType));
        DisposeHandle(ref);
        ComponentInstance dh = nullptr;
        // Asking for the data handler opens it, which can already hand it the reference. The log
        // is therefore cleared afterwards, so that only calls made by MediaGetMovieComplete are
        // counted.
        ASSERT_EQ(kErrNone, MediaGetDataHandler(mh, 1, &dh));
        ASSERT_NE(nullptr, dh);
        recorder.calls.clear();
        recorder.dataRef.clear();

        UInt8 record[kMovieCompleteRecordSize] = {};
        StoreBE16(record + kMCVersion, static_cast<UInt16>(c.version));
        StoreBE32(record + kMCMediaTimeScale, 1000);
        // The field is 32 bits wide but the duration is kept wider. Without sign extension it
        // would come out as 4294967280.
        StoreBE32(record + kMCMediaDuration, 0xFFFFFFF0u);  // -16: sign-extended
        StoreBE32(record + kMCTimeBase, 0x01020304);
        StoreBE32(record + kMCFlags, c.flags);
        ASSERT_EQ(kErrNone, MediaGetMovieComplete(mh, record));
        STMediaGlobals* g = G(mh);
        EXPECT_EQ(1, g->movieComplete);
        EXPECT_EQ(1000, g->timeScale);
        EXPECT_EQ(-16, g->mediaDuration);
        EXPECT_EQ(0x01020304, g->movieCompleteInfo);
        // The end of display time is taken from the same duration field, hence the same -16.
        EXPECT_EQ(-16, g->displayEnd);
        // The record can change the timing, so cached chunks are marked as out of date.
        EXPECT_EQ(1, g->chunkCacheStale);
        EXPECT_EQ(c.dataRefsHandedOn ? 1 : 0, recorder.count(kDataHSetDataRefSelect));
        EXPECT_EQ(c.dataRefsHandedOn ? "the reference" : "", recorder.dataRef);
    }
    // Without a container (no HandlerInit) the fields are still taken.
    ComponentInstance bare = Open();
    UInt8 record[kMovieCompleteRecordSize] = {};
    StoreBE32(record + kMCMediaTimeScale, 90000);
    // The error is found after the fields have been stored, so a caller that sees it must not
    // assume that the handler is unchanged.
    EXPECT_EQ(kErrInvalidDataRefContainer, MediaGetMovieComplete(bare, record));
    EXPECT_EQ(90000, G(bare)->timeScale);
}

TEST_F(STMediaFrameTest, PeriodicTaskAndScheduleAhead) {
    Media media = NewMedia();
    ComponentInstance mh = Open();
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    for (const char* text : {"one", "two"}) {
        Handle ref = RefBytes(text);
        UInt16 index = 0;
        ASSERT_EQ(kErrNone, MediaAddDataRefBlob(mh, &index, ref, kRecorderType));
        DisposeHandle(ref);
    }
    ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, nullptr, 0, nullptr));
    // One task call on the media handler gives every open data handler its turn: two references,
    // two calls.
    EXPECT_EQ(2, recorder.count(kDataHTaskSelect));
    recorder.scheduleAhead = 250;
    SInt32 ahead = -1;
    ASSERT_EQ(kErrNone, MediaGetScheduleAheadTime(mh, &ahead));
    EXPECT_EQ(250, ahead);
    // Never initialised, so it has no container. Both calls treat that as nothing to do, and the
    // schedule-ahead answer is written as 0 instead of being left at -1.
    ComponentInstance empty = Open();
    EXPECT_EQ(kErrNone, MediaMoviesTask(empty, 0, nullptr, 0, nullptr));
    ahead = -1;
    EXPECT_EQ(kErrNone, MediaGetScheduleAheadTime(empty, &ahead));
    EXPECT_EQ(0, ahead);
}

TEST_F(STMediaFrameTest, ListRootIsMadeOnceFromTheXmlPropertyAtom) {
    ComponentInstance plain = Open();
    EXPECT_EQ(kErrParam, MediaSTGetVYListRootElement(plain, nullptr));
    void* first = nullptr;
    void* again = nullptr;
    ASSERT_EQ(kErrNone, MediaSTGetVYListRootElement(plain, &first));
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(kErrNone, MediaSTGetVYListRootElement(plain, &again));
    // The same pointer comes back, so the root is kept by the handler; callers must not release
    // it, and what they add to it stays visible to others.
    EXPECT_EQ(first, again);
    UInt32 children = 99;
    ASSERT_EQ(kErrNone, VYListCountChildElements(static_cast<VYListElementRef>(first), &children));
    EXPECT_EQ(0u, children);  // no property atoms: an empty list

    const char xml[] = "<meta><item/></meta>";
    VYAtomContainer atoms = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&atoms));
    VYAtom atom = 0;
    // The size leaves out the terminating zero of the array, so the atom holds only the XML text.
    ASSERT_EQ(kErrNone,
              VYInsertChild(atoms, kParentAtomIsContainer, FourCC("xml "), 1, 0, sizeof xml - 1, xml, &atom));
    // Set before the root is first asked for, because the list is built once and kept. The fixture
    // disposes the container from here on.
    derived.propertyAtoms = atoms;
    ComponentInstance mh = OpenComponentOf(derivedComponent);
    void* root = nullptr;
    ASSERT_EQ(kErrNone, MediaSTGetVYListRootElement(mh, &root));
    ASSERT_EQ(kErrNone, VYListCountChildElements(static_cast<VYListElementRef>(root), &children));
    // The one child is the item element, so the root stands for the outer meta element and not for
    // something wrapped around it.
    EXPECT_EQ(1u, children);
}

TEST_F(STMediaFrameTest, ReadsAMoviesSampleTableThroughItsTarget) {
    const std::string movies = std::string(VISTREL_TEST_DATA "/movies/");
    const std::string path = movies + "avc_aac.mov";
    const Bytes file = ReadMovieBytes(path);
    // The sample tables are located by the test's own scan of the file bytes, so reading starts at
    // the atom itself and does not depend on the movie parser.
    const std::vector<StblLocation> tracks = FindStblAtoms(file);
    ASSERT_FALSE(tracks.empty());
    FileAtomSource source;
    ASSERT_EQ(kErrNone, source.Open(path.c_str()));

    ComponentInstance mh = OpenComponentOf(derivedComponent);
    Media media = NewMedia();
    ASSERT_EQ(kErrNone, MediaHandlerInit(mh, media, nullptr, 0));
    // Without this the derived handler would answer 77 and hide the count of the table read from
    // the file.
    derived.sampleCountAnswer = -1;  // let the base answer
    derived.seen.clear();
    // The reader is limited to the atom: it covers the bytes from its offset up to offset plus
    // size, and reading starts at the front.
    AtomReader reader(source, tracks[0].offset, tracks[0].offset + tracks[0].size);
    reader.position = tracks[0].offset;
    ASSERT_EQ(kErrNone, MediaSTGetSampleTableAtom(mh, &reader));
    STMediaGlobals* g = G(StackedMediaBase(mh));

    // The same table a direct read gives; every description was checked by the target.
    Handle direct = nullptr;
    ASSERT_EQ(kErrNone, STNewSampleTable(&direct));
    // Ties the second table to the scope, so it is released even if an assertion below ends the
    // test early.
    STTableHolder holder(direct);
    AtomReader again(source, tracks[0].offset, tracks[0].offset + tracks[0].size);
    again.position = tracks[0].offset;
    ASSERT_EQ(kErrNone, STGetSampleTableAtom(&again, direct));
    EXPECT_TRUE(SameSampleTable(direct, g->sampleTable));
    EXPECT_EQ(STRecord(direct)->stsdCount,
              std::count(derived.seen.begin(), derived.seen.end(), kMediaSTSampleDescriptionValidateSelect));
    // The handler keeps copies of these values beside the table, and reading a table has to bring
    // them up to date, or later duration queries would use old ones.
    EXPECT_EQ(STRecord(direct)->decodeDuration, g->mediaDuration);
    EXPECT_EQ(STRecord(direct)->displayEnd, g->displayEnd);
    EXPECT_EQ(STRecord(direct)->hasDisplayOffsets, g->hasDisplayOffsets);
    EXPECT_EQ(1, g->chunkCacheStale);

    // The public calls agree with ffprobe's first packets of the track.
    const JsonValue packets = ReadJsonFile(movies + "avc_aac.packets.json")["packets"];
    SInt32 sample = 1;
    // The packet list mixes all streams, so `sample` advances only on packets of stream 0, the one
    // whose table was read. Five samples are enough to tie decode times, durations and display
    // times to an outside reference.
    for (size_t i = 0; i < packets.size() && sample <= 5; ++i) {
        const JsonValue& p = packets[i];
        if (p["stream_index"].asInt() != 0) continue;
        SCOPED_TRACE(sample);
        TimeValue64 decode = -1, duration = -1, display = -1, displayDuration = -1;
        ASSERT_EQ(kErrNone, MediaSampleNumToDecodeTime(mh, sample, &decode, &duration));
        EXPECT_EQ(p["dts"].asInt(), decode);
        EXPECT_EQ(p["duration"].asInt(), duration);
        ASSERT_EQ(kErrNone, MediaSampleNumToDisplayTime(mh, sample, &display, &displayDuration));
        EXPECT_EQ(p["pts"].asInt(), display);
        ++sample;
    }
    // Guards against a loop that matched no packet and so compared nothing.
    ASSERT_GT(sample, 1);

    // Written back, the handler's own table gives the bytes the writer gives for the direct read.
    auto write = [](auto&& put) {
        Handle out = NewHandle(0);
        HandleAtomSink sink(out);
        AtomWriter w{&sink};
        EXPECT_EQ(kErrNone, put(&w));
        Bytes bytes(*out, *out + GetHandleSize(out));
        DisposeHandle(out);
        return bytes;
    };
    const Bytes mine = write([&](AtomWriter* w) { return MediaSTPutSampleTableAtom(mh, w, nullptr); });
    const Bytes theirs = write([&](AtomWriter* w) { return STPutSampleTableAtom(w, direct); });
    // Checked separately because two empty results would also be equal.
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(theirs, mine);
    EXPECT_EQ(kErrParam, MediaSTSampleTableGetSampleNum(mh));
    // Null is allowed for the outputs that are not wanted; only the chunk and the index are asked
    // for here.
    UInt32 chunk = 0, index = 0;
    ASSERT_EQ(kErrNone, MediaSTSampleTableGetSampleInfo(mh, 1, 1, &chunk, nullptr, nullptr, nullptr, &index,
                                                     nullptr, nullptr, nullptr));
    EXPECT_EQ(1u, chunk);
    EXPECT_EQ(1u, index);
}

// The association calls reach the media's own table; the run arithmetic and the 'smdi' atom
// are covered where the table routines are tested.
TEST_F(STMediaFrameTest, MetaDataAssociationsThroughTheSelectors) {
    ComponentInstance mh = GetMediaHandler(NewMedia());
    ASSERT_NE(nullptr, mh);
    // Ten samples, so 10 is the last valid sample number in the checks below.
    InstallTable(mh, OneSamplePerChunk(std::vector<uint32_t>(10, 100)));
    const OSType fmt = FourCC("mdta");
    const char* key = "com.example.caption";
    const UInt32 keySize = static_cast<UInt32>(std::strlen(key));
    // Samples 5..9 with no item, on a key without runs: {4, 0} {5, 0}.
    ASSERT_EQ(kErrNone, MediaSTSetMetaDataAssociation(mh, fmt, key, keySize, 5, 5, 0));
    // Samples 9 to 11 would run past the end of the ten, so the whole range is refused instead of
    // being cut short.
    EXPECT_EQ(kErrSampleNumberOutOfRange, MediaSTSetMetaDataAssociation(mh, fmt, key, keySize, 9, 3, 0));
    EXPECT_EQ(kErrParam, MediaSTSetMetaDataAssociation(mh, fmt, key, keySize, 1, 0, 0));
    // Item 0 means no item and is accepted above. Any other number must name an existing item, and
    // this table has none.
    EXPECT_EQ(kErrParam, MediaSTSetMetaDataAssociation(mh, fmt, key, keySize, 1, 1, 7))
        << "no metadata items";

    struct Case {
        UInt32 sample;
        VYStatus status;
        UInt32 first, length;
    } cases[] = {{1, kErrNone, 1, 4},
                 {4, kErrNone, 1, 4},
                 {5, kErrNone, 5, 5},
                 {9, kErrNone, 5, 5},
                 {10, kErrNoMetaDataAssociation, 0, 0},
                 {11, kErrSampleNumberOutOfRange, 0, 0}};
    // The runs written above cover samples 1 to 4 and 5 to 9. Sample 9 therefore reports a start
    // of 5 and a length of 5. Sample 10 is in the table but after the last run, and 11 is past the
    // table, which gives a different error.
    for (const Case& c : cases) {
        // The start values must be overwritten in the failing cases as well, where the outputs are
        // expected to be 0 and not left alone.
        UInt32 first = 99, length = 99, item = 99;
        EXPECT_EQ(c.status,
                  MediaSTGetMetaDataAssociation(mh, fmt, key, keySize, c.sample, &first, &length, &item))
            << c.sample;
        EXPECT_EQ(c.first, first) << c.sample;
        EXPECT_EQ(c.length, length) << c.sample;
        EXPECT_EQ(0u, item) << c.sample;
    }
    UInt32 first = 0, length = 0, item = 0;
    // An unknown key gives the same status as a sample without a run, so the status alone does not
    // tell a caller which of the two happened.
    EXPECT_EQ(kErrNoMetaDataAssociation,
              MediaSTGetMetaDataAssociation(mh, fmt, "other", 5, 1, &first, &length, &item));

    UInt32 gotFormat = 0, gotSize = 0;
    char buf[8] = {};
    // Keys are numbered from 1. With a buffer of 8 bytes only "com.exam" is copied, and the size
    // reported is that of the copied part.
    EXPECT_EQ(kErrNone, MediaSTGetMetaDataKeyAtIndex(mh, 1, &gotFormat, buf, sizeof buf, &gotSize));
    EXPECT_EQ(fmt, gotFormat);
    EXPECT_EQ(sizeof buf, gotSize) << "cut to the buffer";
    EXPECT_EQ(0, std::memcmp(buf, key, sizeof buf));
    // With no buffer the full key size comes back, 19 bytes here, so a caller can ask for the size
    // first and then allocate. The format output is optional too.
    EXPECT_EQ(kErrNone, MediaSTGetMetaDataKeyAtIndex(mh, 1, nullptr, nullptr, 0, &gotSize));
    EXPECT_EQ(keySize, gotSize);
    // The refused calls and the lookup of an unknown key above added nothing: there is still one
    // key, so index 2 does not exist.
    EXPECT_EQ(kErrBadMetaDataRecordIndex,
              MediaSTGetMetaDataKeyAtIndex(mh, 2, &gotFormat, nullptr, 0, &gotSize));
    EXPECT_EQ(1, CanDo(mh, kMediaSTGetMetaDataKeyAtIndexSelect));
}

}  // namespace
