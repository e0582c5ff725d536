// The sprite media handler's frame: its table and CanDo, opening and closing (also after a base that
// would not open), the media properties read through the generic base of a real movie, comparison,
// idle scheduling and the 'idfq' phase rule, public info, opacity, hints and reference changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "media/sprite/sprite_media.h"
#include "tests/support/stacked_media_handler.h"

namespace {

// The tests look behind the component calls: the instance's storage is the handler's own
// SpriteGlobals, so a field can be read to check a call or set to prepare one. The pointer belongs
// to the handler and is good only while the instance stays open.
SpriteGlobals* Globals(ComponentInstance h) { return static_cast<SpriteGlobals*>(GetComponentInstanceStorage(h)); }

// A media property container holding one property (type, big-endian bytes).
struct Property {
    OSType type;
    std::vector<uint8_t> bytes;
};

// Each property becomes a root child with ID 1, its bytes stored just as given, so callers must
// pass numbers already big-endian. An empty list gives an empty container, not a null one. The
// caller disposes of the result.
VYAtomContainer PropertyContainer(const std::vector<Property>& properties) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    for (const Property& p : properties) {
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, p.type, 1, 0, static_cast<int32_t>(p.bytes.size()),
                                p.bytes.data(), nullptr),
                  kErrNone);
    }
    return c;
}

// The high byte comes first whatever the host's byte order: BE16(16) is {0, 16} and BE32(30) is
// {0, 0, 0, 30}.
std::vector<uint8_t> BE16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Every property of the media property atom set away from its default.
const std::vector<Property> kOverridden = {
    {kSpriteTrackPropertyBackgroundColor, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
    {kSpriteTrackPropertyOffscreenBitDepth, BE16(16)},
    {kSpriteTrackPropertySampleFormat, BE32(4)},
    {kSpriteTrackPropertyScaleSpritesToScaleWorld, {1}},
    {kSpriteTrackPropertyHasActions, {1}},
    {kSpriteTrackPropertyVisible, {0}},
    {kSpriteTrackPropertyQTIdleEventsFrequency, BE32(30)},
    {kSpriteTrackPropertyHitTestMode, BE16(2)},
    {kSpriteTrackPropertyDepthPolicy, BE16(1)},
};

// A movie with sprite tracks whose handlers the movie toolbox opened and initialised.
class SpriteMovie : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        movie_ = NewMovie(0);
        ASSERT_NE(movie_, nullptr);
    }
    void TearDown() override {
        // The movie goes first, because its media handlers may still hold the idle manager that
        // Watch gave them. In a test that never calls Watch, idle_ is still null here.
        if (movie_) DisposeMovie(movie_);
        VYIdleManagerDispose(idle_);
    }
    // A sprite media with the properties; its handler.
    ComponentInstance AddSpriteTrack(const std::vector<Property>& properties, Media* mediaOut = nullptr) {
        Track t = NewMovieTrack(movie_, 320 << 16, 240 << 16, 0);
        EXPECT_NE(t, nullptr);
        Media m = NewTrackMedia(t, kSpriteMediaSubType, 600, nullptr, 0);
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return nullptr;
        // With an empty list SetMediaPropertyAtom is not called, so such a track shows the
        // defaults of a media that was given no property atom.
        if (!properties.empty()) {
            VYAtomContainer c = PropertyContainer(properties);
            EXPECT_EQ(SetMediaPropertyAtom(m, c), kErrNone);
            VYDisposeAtomContainer(c);
        }
        if (mediaOut) *mediaOut = m;
        return GetMediaHandler(m);
    }
    // Tells only whether some idle time has been asked for, not when: any time other than
    // kIdleManagerNever counts, an immediate one included. Watch must have opened idle_ first.
    bool IdleRequested() {
        TimeRecord next{};
        VYIdleManagerGetNextIdleTime(idle_, &next);
        return WideToInt64(next.value) != kIdleManagerNever;
    }
    // Call it at most once in a test: a second call would overwrite idle_, and TearDown disposes
    // of only the manager held last. A failed ASSERT here leaves this helper but not the test that
    // called it.
    void Watch(ComponentInstance h) {
        ASSERT_EQ(VYIdleManagerOpen(nullptr, &idle_), kErrNone);
        ASSERT_EQ(MediaGSetIdleManager(h, idle_), kErrNone);
    }

    Movie movie_ = nullptr;
    IdleManager idle_ = nullptr;
};

TEST_F(SpriteMovie, RegisteredWithItsVersionAndTable) {
    ComponentDescription looking{kMediaHandlerComponentType, kSpriteMediaSubType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    ASSERT_NE(c, nullptr);
    // This instance is opened straight from the registered component, without a movie or media, so
    // what follows holds before any MediaInitialize. It must be closed by the test itself.
    ComponentInstance h = OpenComponent(c);
    ASSERT_NE(h, nullptr);
    SpriteGlobals* g = Globals(h);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->base, nullptr);
    EXPECT_EQ(g->self, h);
    EXPECT_EQ(g->target, h);
    EXPECT_EQ(CallComponentVersion(h), static_cast<VYStatus>(0x20017));
    struct Row {
        SInt16 selector;
        const char* what;
        // When true, the row's expected value is not used and the 0 there is only filler.
        bool fromBase;
        VYStatus expected;
    };
    const Row rows[] = {
        {kSpriteMediaGetSpriteActionsForVYEventSelect, "0x110 has a routine", false, 1},
        {kSpriteMediaGetDisplayedSampleNumberSelect, "0x107", false, 1},
        {0x118, "0x118: no entry, the base answers", true, 0},
        {0x11a, "0x11a", true, 0},
        {kMediaHasCharacteristicSelect, "0x51a", false, 1},
        {kMediaIdleSelect, "0x503", false, 1},
        {kMediaHitTestTargetRefConSelect, "0x547", false, 1},
        {-11, "component property info: the handler's", false, 1},
        {-16, "component messages: the handler's", false, 1},
        {0x120, "past the sprite range: the base's", true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // For the base's selectors the answer is asked of the base at run time, so the row checks
        // that the handler passes the question on, not what a particular base supports.
        const VYStatus expected = r.fromBase ? CallComponentCanDo(g->base, r.selector) : r.expected;
        EXPECT_EQ(CallComponentCanDo(h, r.selector), expected);
    }
    // No variables yet: a variable reads as 0.
    float value = 5;
    EXPECT_EQ(SpriteMediaGetActionVariable(h, 1, &value), kErrNone);
    EXPECT_EQ(value, 0.0f);
    // The outputs start at values that are not the expected ones (5 and 7 against 0), so a call
    // that returned kErrNone without writing its result would fail the check.
    SInt16 count = 7;
    EXPECT_EQ(SpriteMediaCountSprites(h, &count), kErrNone);
    EXPECT_EQ(count, 0);
    SInt32 sample = 7;
    EXPECT_EQ(SpriteMediaGetDisplayedSampleNumber(h, &sample), kErrNone);
    EXPECT_EQ(sample, 0);
    EXPECT_EQ(SpriteMediaGetDisplayedSampleNumber(h, nullptr), kErrParam);
    // The message entry points outside the table.
    EXPECT_EQ(SpriteExecuteVYiMessage(g, nullptr), -1);
    EXPECT_EQ(SpriteGetMessageDispatchTable(g, nullptr), -1);
    EXPECT_EQ(CloseComponent(h), kErrNone);
}

TEST_F(SpriteMovie, CloseAfterAnOpenWhoseBaseFailed) {
    ComponentDescription looking{kMediaHandlerComponentType, kSpriteMediaSubType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    ASSERT_NE(c, nullptr);
    {
        // The length of this block matters: the open must fail while the object is alive, and the
        // open after the block must succeed once it is gone. Moving the second open inside would
        // change what is tested. The failed open leaves h null, so there is no instance to close.
        HiddenBundleMediaHandler hidden(kGenericMediaHandlerSubType);
        ComponentInstance h = nullptr;
        EXPECT_NE(OpenAComponent(c, &h), kErrNone);  // Close ran on the attached storage (LSan checks)
        EXPECT_EQ(h, nullptr);
    }
    ComponentInstance again = OpenComponent(c);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CloseComponent(again), kErrNone);
}

TEST_F(SpriteMovie, InitializeReadsEveryPropertyThroughTheGenericBase) {
    struct Row {
        const char* what;
        std::vector<Property> properties;
    };
    std::vector<Row> rows = {{"defaults", {}}, {"all overridden", kOverridden}};
    // One row for each of the nine properties, eleven rows in all. With a single property set, a
    // value that lands in another property's field shows up, which could pass unseen when
    // everything is overridden at once.
    for (const Property& p : kOverridden) rows.push_back({"one overridden", {p}});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Media media = nullptr;
        ComponentInstance h = AddSpriteTrack(r.properties, &media);
        ASSERT_NE(h, nullptr);
        SpriteGlobals* g = Globals(h);
        // The atom was set after the handler's first initialisation (and reloaded then through the base's
        // property-atom change): initialised again, as a movie read with the atom in place is.
        UInt8 record[kMovieCompleteRecordSize];
        ASSERT_EQ(VYBuildMovieCompleteRecord(media, record), kErrNone);
        ASSERT_EQ(MediaInitialize(h, record), kErrNone);
        SpriteMediaProperties want{};
        // The expected values come from the handler's own reader, given an equal container
        // directly, or null for the defaults row. The comparison therefore proves that the atom
        // arrives intact through the movie and the generic base; it does not check the reader's
        // decoding by separate numbers.
        VYAtomContainer c = r.properties.empty() ? nullptr : PropertyContainer(r.properties);
        sprite::ReadMediaProperties(c, &want);
        VYDisposeAtomContainer(c);
        EXPECT_EQ(g->sampleFormat, want.sampleFormat);
        EXPECT_EQ(g->backgroundColor.red, want.backgroundColor.red);
        EXPECT_EQ(g->backgroundColor.blue, want.backgroundColor.blue);
        EXPECT_EQ(g->requestedDepth, want.requestedDepth);
        EXPECT_EQ(g->scaleSpritesToWorld, want.scaleSpritesToWorld);
        EXPECT_EQ(g->hasActions, want.hasActions);
        EXPECT_EQ(g->trackVisible, want.trackVisible);
        EXPECT_EQ(g->idleEventFrequency, want.idleEventFrequency);
        EXPECT_EQ(g->hitTestMode, want.hitTestMode);
        EXPECT_EQ(g->depthPolicy, want.depthPolicy);
        // The frame's own state after Initialize.
        EXPECT_EQ(g->keyTime, -1);
        EXPECT_EQ(g->displayedTime, -1);
        EXPECT_NE(g->sprites, nullptr);
        EXPECT_NE(g->modifierInputContainer, nullptr);
        EXPECT_NE(g->runtimeImageContainer, nullptr);
        // Precompositing follows has-actions; invisibility shows in the opaque flags.
        EXPECT_EQ((VYGetTrackPrecompositeFlags(g->track) & kSpritePrecompositeFlag) != 0, g->hasActions != 0);
        UInt8 opaque = 0;
        ASSERT_EQ(MediaGetTrackOpaque(h, &opaque), kErrNone);
        // Bit value 2 is the reverse of visibility: a row that stores 0 for the visible property
        // must have it set, and a row that leaves visibility at its default must have it clear.
        // The other bits of the answer are not looked at.
        EXPECT_EQ((opaque & 2) != 0, !want.trackVisible);
        // Characteristics: 'actn' from the property; others, and 'actn' when false, the base's.
        Boolean has = 7, baseHas = 7;
        ASSERT_EQ(MediaHasCharacteristic(h, FourCC("actn"), &has), kErrNone);
        MediaHasCharacteristic(g->base, FourCC("actn"), &baseHas);
        // The handler may only add a yes. With has-actions set the answer is 1 whatever the base
        // says; otherwise it has to equal the base's answer for the same characteristic.
        EXPECT_EQ(has, want.hasActions ? 1 : baseHas);
        ASSERT_EQ(MediaHasCharacteristic(h, FourCC("eyes"), &has), kErrNone);
        MediaHasCharacteristic(g->base, FourCC("eyes"), &baseHas);
        EXPECT_EQ(has, baseHas);
    }
    EXPECT_EQ(MediaGetTrackOpaque(AddSpriteTrack({}), nullptr), kErrParam);
}

TEST_F(SpriteMovie, KeyFocusCharacteristicNeedsActionsAndKeyEditable) {
    struct Row {
        bool actions, kedt;
        bool expected;
    };
    const Row rows[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Row& r : rows) {
        std::vector<Property> p = {{kSpriteTrackPropertyHasActions, {uint8_t(r.actions)}},
                                   {kSpriteTrackPropertyKeyEditable, {uint8_t(r.kedt)}}};
        // MediaInitialize is not called again here, so the answer must reflect an atom that was
        // set after the handler had been created.
        ComponentInstance h = AddSpriteTrack(p);
        Boolean has = 0;
        ASSERT_EQ(MediaHasCharacteristic(h, FourCC("keyf"), &has), kErrNone);
        EXPECT_EQ(has != 0, r.expected) << r.actions << r.kedt;
    }
}

TEST_F(SpriteMovie, CompareTakesNinePropertiesEachInTurn) {
    ComponentInstance h = AddSpriteTrack(kOverridden);
    UInt8 equal = 0;
    Media same = nullptr;
    AddSpriteTrack(kOverridden, &same);
    // The equal pair comes first as the baseline: without it, a compare that always said
    // "different" would pass the whole loop below.
    ASSERT_EQ(MediaCompare(h, &equal, same, nullptr), kErrNone);
    EXPECT_TRUE(equal);
    for (size_t i = 0; i < kOverridden.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<Property> other = kOverridden;
        // The other media then differs from h in exactly one property. At i = 0 the background
        // colour is dropped, so that media has the default colour while h keeps 0x1234, 0x5678,
        // 0x9ABC; the eight remaining properties still match. A property left out of the
        // comparison would make its own pass report equal.
        other.erase(other.begin() + static_cast<long>(i));  // that one back at its default
        Media m = nullptr;
        AddSpriteTrack(other, &m);
        ASSERT_EQ(MediaCompare(h, &equal, m, nullptr), kErrNone);
        EXPECT_FALSE(equal);
    }
    EXPECT_EQ(MediaCompare(h, nullptr, same, nullptr), kErrParam);
}

TEST_F(SpriteMovie, IdleSchedulingAndTheIdleFrequencyPhase) {
    ComponentInstance h = AddSpriteTrack({});
    SpriteGlobals* g = Globals(h);
    // No idle manager: changes of state ask nothing (and do not fail).
    ASSERT_EQ(MediaGSetIdleManager(h, nullptr), kErrNone);
    EXPECT_EQ(MediaSetActive(h, true), kErrNone);
    // A marker that is not null and is never dereferenced; it proves that the getter really writes
    // null when no manager is set.
    IdleManager none = reinterpret_cast<IdleManager>(1);
    ASSERT_EQ(MediaGGetIdleManager(h, &none), kErrNone);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(MediaGGetIdleManager(h, nullptr), kErrParam);
    Watch(h);
    EXPECT_TRUE(IdleRequested());  // active: now
    ASSERT_EQ(MediaSetActive(h, false), kErrNone);
    EXPECT_FALSE(IdleRequested());
    ASSERT_EQ(MediaSetActive(h, true), kErrNone);

    struct Row {
        const char* what;
        SInt32 from, to;
        SInt32 lastEventAgo;  // ticks since the last idle event; -1: none fired yet
        bool dueNow;          // next idle event at the next idle
        bool requests;
    };
    // The rule behind the rows: the next event is the last event plus the new frequency. If that
    // moment has passed, or if either the old or the new setting is "none", nextIdleEvent becomes
    // 0, which means due at the next idle. An unchanged value leaves the time alone and asks the
    // idle manager for nothing.
    const Row rows[] = {
        {"same value: nothing", 60, 60, 10, false, false},
        {"60 to 30, 40 ticks after the last event", 60, 30, 40, true, true},
        {"60 to 90, 40 ticks after: the phase kept", 60, 90, 40, false, true},
        {"to none", 60, kNoIdleEvents, 10, true, true},
        {"from none", kNoIdleEvents, 30, -1, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const UInt32 now = TickCount();
        g->idleEventFrequency = r.from;
        // Rebuilds the time the handler would hold: last event plus old frequency. For 60 with the
        // last event 40 ticks ago this is now + 20. Changing to 90 moves it to now - 40 + 90 = now
        // + 50; changing to 30 would give now - 10, already past, so it is due at once. The sum is
        // unsigned, so it stays right when the tick counter wraps.
        const UInt32 next = r.lastEventAgo < 0 ? 0 : now - static_cast<UInt32>(r.lastEventAgo) + r.from;
        g->nextIdleEvent = next;
        ASSERT_EQ(MediaSetActive(h, false), kErrNone);  // the manager told never
        // Set directly in the globals, because activating through MediaSetActive makes an idle
        // request of its own. This way a request seen at the end of the row can only come from the
        // change of frequency.
        g->active = true;
        uint8_t value[4];
        // Public info carries the frequency as four big-endian bytes, unlike the native number in
        // the globals, so both directions must convert.
        StoreBE32(value, static_cast<UInt32>(r.to));
        ASSERT_EQ(MediaSetPublicInfo(h, kSpriteIdleFrequencyInfo, value, 4), kErrNone);
        EXPECT_EQ(g->idleEventFrequency, r.to);
        if (r.dueNow) {
            EXPECT_EQ(g->nextIdleEvent, 0u);
        } else if (r.from != r.to) {
            // Counted from the now taken at the start of the row, not from the clock at the time
            // of the call, because a kept phase depends only on the last event. Ticks that pass
            // while the row runs do not disturb the check.
            EXPECT_EQ(g->nextIdleEvent, now - static_cast<UInt32>(r.lastEventAgo) + static_cast<UInt32>(r.to));
        } else {
            EXPECT_EQ(g->nextIdleEvent, next);
        }
        EXPECT_EQ(IdleRequested(), r.requests);
    }
    // Public info: only 'idfq', 4 bytes.
    uint8_t value[4] = {};
    Size size = 4;
    ASSERT_EQ(MediaGetPublicInfo(h, kSpriteIdleFrequencyInfo, value, &size), kErrNone);
    // The 30 is what the last row of the table left behind; adding or reordering rows changes this
    // number.
    EXPECT_EQ(static_cast<SInt32>(LoadBE32(value)), 30);
    size = 3;
    EXPECT_EQ(MediaGetPublicInfo(h, kSpriteIdleFrequencyInfo, value, &size), kErrParam);
    EXPECT_EQ(MediaGetPublicInfo(h, kSpriteIdleFrequencyInfo, value, nullptr), kErrParam);
    // The size is still 3 here, yet the expected error is the one for an unsupported selector: an
    // unknown selector is reported ahead of a wrong size.
    EXPECT_EQ(MediaGetPublicInfo(h, FourCC("xxxx"), value, &size), kErrUnsupportedPublicInfo);
    EXPECT_EQ(MediaSetPublicInfo(h, kSpriteIdleFrequencyInfo, value, 2), kErrParam);
    EXPECT_EQ(MediaSetPublicInfo(h, FourCC("xxxx"), value, 4), kErrUnsupportedPublicInfo);
    ASSERT_EQ(MediaGSetIdleManager(h, nullptr), kErrNone);
}

TEST_F(SpriteMovie, HintsReachTheWorldOnlyWhenTheyChange) {
    ComponentInstance h = AddSpriteTrack({});
    SpriteGlobals* g = Globals(h);
    const Rect bounds{0, 0, 16, 16};
    GWorldPtr off = nullptr;
    ASSERT_EQ(VYNewGWorld(&off, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    // The world is put straight into the handler's globals, so the handler treats it as its own
    // and TossSpriteWorld can remove it below. The offscreen GWorld stays the test's property and
    // is disposed of last, after the sprite world that was built on it.
    ASSERT_EQ(NewSpriteWorld(&g->spriteWorld, nullptr, off, nullptr, nullptr), kErrNone);
    // Three hints in one call: 256 becomes the world's high quality flag, 2048 its dither flag,
    // and 1 sets deferFrameEvents, which lives in the globals and not in the world.
    ASSERT_EQ(MediaSetHints(h, 256 | 2048 | 1), kErrNone);
    EXPECT_EQ(GetSpriteWorldFlags(g->spriteWorld), kSpriteWorldHighQuality | kSpriteWorldDitherImages);
    EXPECT_TRUE(g->deferFrameEvents);
    // The world's flags changed behind the handler's back stay: the hint bits did not change.
    SetSpriteWorldFlags(g->spriteWorld, 0, kSpriteWorldHighQuality | kSpriteWorldDitherImages);
    // Only bit 1 goes away. The bits 256 and 2048 are the same as in the call before, so the flags
    // just cleared by hand must not come back.
    ASSERT_EQ(MediaSetHints(h, 256 | 2048), kErrNone);
    EXPECT_EQ(GetSpriteWorldFlags(g->spriteWorld), 0u);
    EXPECT_FALSE(g->deferFrameEvents);
    // High quality is switched on by hand so that its removal can be seen. Going from 256 | 2048
    // to 2048 changes only the 256 bit, which clears that flag; the 2048 bit is unchanged, so
    // dither is not set again and the flags end at 0 and not at dither.
    SetSpriteWorldFlags(g->spriteWorld, kSpriteWorldHighQuality, kSpriteWorldHighQuality);
    ASSERT_EQ(MediaSetHints(h, 2048), kErrNone);
    EXPECT_EQ(GetSpriteWorldFlags(g->spriteWorld), 0u);
    // Without a world the bits are remembered.
    sprite::TossSpriteWorld(g);
    // The step from 2048 to 256 changes both bits while there is no world to receive them, so the
    // result can be checked only in the handler's own fields.
    ASSERT_EQ(MediaSetHints(h, 256), kErrNone);
    EXPECT_TRUE(g->highQualityHint);
    EXPECT_FALSE(g->hint11);
    DisposeGWorld(off);
}

TEST_F(SpriteMovie, ReferenceChangesEmptyModifierInputsButKeepSetValues) {
    ComponentInstance h = AddSpriteTrack({});
    SpriteGlobals* g = Globals(h);
    // Run-time values of sprite 1: a matrix fed by a tween, a layer set by an action.
    VYAtom spriteAtom = 0;
    ASSERT_EQ(VYInsertChild(g->runtimePropertyContainer, kParentAtomIsContainer, FourCC("sprt"), 1, 0, 0, nullptr,
                            &spriteAtom),
              kErrNone);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The atom ID, not the type, says where a run-time value came from: kSpriteRuntimeTweenID
    // marks one fed by a modifier input, kSpriteRuntimeSetID one set by an action. Types 1 and 4
    // are stored here under the tween ID and must go; type 5 is stored under the set ID and must
    // survive.
    ASSERT_EQ(VYInsertChild(g->runtimePropertyContainer, spriteAtom, 1, static_cast<VYAtomID>(kSpriteRuntimeTweenID), 0,
                            4, bytes, nullptr),
              kErrNone);
    ASSERT_EQ(VYInsertChild(g->runtimePropertyContainer, spriteAtom, 5, static_cast<VYAtomID>(kSpriteRuntimeSetID), 0,
                            4, bytes, nullptr),
              kErrNone);
    ASSERT_EQ(VYInsertChild(g->runtimePropertyContainer, spriteAtom, 4, static_cast<VYAtomID>(kSpriteRuntimeTweenID), 0,
                            4, bytes, nullptr),
              kErrNone);
    ASSERT_EQ(VYInsertChild(g->modifierInputContainer, kParentAtomIsContainer, 6, 1, 0, 4, bytes, nullptr), kErrNone);
    SpriteInputRecord record{FourCC("vide"), 0, 5, true, nullptr, 0, nullptr};
    // PtrAndHand appends the record's bytes to the handle but knows nothing of the count, so
    // inputRecordCount has to be raised by hand to match. The same pair must agree again after the
    // reset, with the count at 0 and the handle at size 0.
    ASSERT_EQ(PtrAndHand(&record, g->inputRecords, sizeof record), kErrNone);
    g->inputRecordCount = 1;

    struct Row {
        const char* what;
        bool viaInputMap;
    };
    // The second pass starts from what the first one left: no records, no tween values and the one
    // set value. It shows that replacing the input map works with nothing left to clear, and that
    // the set value outlasts both kinds of change.
    for (const Row& r : {Row{"references changed", false}, Row{"input map replaced", true}}) {
        SCOPED_TRACE(r.what);
        if (r.viaInputMap) {
            ASSERT_EQ(MediaSetTrackInputMapReference(h, nullptr), kErrNone);
        } else {
            ASSERT_EQ(MediaTrackReferencesChanged(h), kErrNone);
        }
        EXPECT_EQ(g->inputRecordCount, 0);
        EXPECT_EQ(GetHandleSize(g->inputRecords), 0);
        EXPECT_EQ(VYCountChildrenOfType(g->modifierInputContainer, kParentAtomIsContainer, 6), 0);
        EXPECT_EQ(VYCountChildrenOfType(g->runtimePropertyContainer, spriteAtom, 1), 0);
        EXPECT_EQ(VYCountChildrenOfType(g->runtimePropertyContainer, spriteAtom, 4), 0);
        EXPECT_EQ(VYCountChildrenOfType(g->runtimePropertyContainer, spriteAtom, 5), 1);
    }
}

TEST_F(SpriteMovie, PropertyAtomChangesReload) {
    Media m = nullptr;
    ComponentInstance h = AddSpriteTrack({}, &m);
    SpriteGlobals* g = Globals(h);
    EXPECT_EQ(g->sampleFormat, 2);
    VYAtomContainer c = PropertyContainer({{kSpriteTrackPropertySampleFormat, BE32(4)}});
    ASSERT_EQ(SetMediaPropertyAtom(m, c), kErrNone);
    VYDisposeAtomContainer(c);
    // Setting the atom on the media is enough to reload the handler: neither MediaInitialize nor a
    // direct notification has been called, and the sample format has already gone from its default
    // 2 to 4.
    EXPECT_EQ(g->sampleFormat, 4);
    // Calling the notification directly with the atom unchanged must give the same result again,
    // so a reload may safely be repeated.
    ASSERT_EQ(MediaTrackPropertyAtomChanged(h), kErrNone);
    EXPECT_EQ(g->sampleFormat, 4);
    EXPECT_EQ(g->spriteWorld, nullptr);
    Str255 name{};
    SInt32 language = -1;
    ASSERT_EQ(MediaGetName(h, name, 0, &language), kErrNone);
    // The name is a Pascal string: byte 0 holds the length and the text starts at byte 1 with no
    // terminating zero needed, so for "Sprite" name[0] is 6.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Sprite");
    EXPECT_EQ(language, 0);
    VYStatus status = 1;
    ASSERT_EQ(MediaGGetStatus(h, &status), kErrNone);
    EXPECT_EQ(status, kErrNone);
}

}  // namespace
