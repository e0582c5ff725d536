// The component registry and instance life: finding, describing, opening, closing,
// storage, counts, refcons and resources.
#include "host/components/components.h"
#include "host/audio/audio_units.h"
#include "host/capture/caption_decoder.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/sound/audio_decoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/interfaces/component.h"
#include "host/memory/memory.h"
#include "host/midi/virtual_midi.h"
#include "host/movies/text_import_settings.h"
#include "host/music/synth_unit.h"

namespace {

// Takes the length from the first byte, so 3, 'O', 'n', 'e' gives "One" and zero bytes inside the
// text are kept.
std::string pascal(const unsigned char* s) {
    return std::string(reinterpret_cast<const char*>(s) + 1, s[0]);
}
// Also checks that the handle holds exactly the length byte and its text, with nothing after. The
// cast to unsigned char keeps lengths above 127 from turning negative.
std::string pascal(Handle h) {
    EXPECT_GE(GetHandleSize(h), 1);
    EXPECT_EQ(GetHandleSize(h), 1 + static_cast<unsigned char>((*h)[0]));
    return pascal(reinterpret_cast<const unsigned char*>(*h));
}

// A component that records its life: the instance count it saw in Open and Close,
// and whether its Open should fail (after registering storage, as components do).
struct LifeGlobals {
    ComponentInstance self;
    long countAtOpen;
};
// Starts at -1, which no count can be, so a value of 1 or more shows that LifeClose has run.
long gCountAtClose = -1;
bool gCloseSawStorage = false;
// What LifeOpen returns. A test sets it to make opening fail, and SetUp puts it back.
VYStatus gOpenResult = kErrNone;

// Hangs its block on the instance before returning gOpenResult, so even a failing open leaves
// storage for LifeClose to free. The count is taken while the open is still under way.
VYStatus LifeOpen(LifeGlobals*, ComponentInstance self) {
    auto* g = reinterpret_cast<LifeGlobals*>(NewPtrClear(sizeof(LifeGlobals)));
    if (!g) return MemError();
    SetComponentInstanceStorage(self, g);
    g->self = self;
    g->countAtOpen = CountComponentInstances(self);
    return gOpenResult;
}
// Counts before anything is released, so the closing instance is still among those counted. It
// frees the block from LifeOpen, which the pointer check in TearDown relies on.
VYStatus LifeClose(LifeGlobals* g, ComponentInstance self) {
    gCountAtClose = CountComponentInstances(self);
    gCloseSawStorage = g != nullptr;
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}
// Differs from the versions 2 and 3 that "Two" and "Three" are registered with, so a test can tell
// an answer given by the component from the number kept by the registry.
VYStatus LifeVersion(LifeGlobals*) {
    return 0x00020003;
}
// Answers selector -10 for resources it builds itself.
VYStatus LifePublicResource(LifeGlobals*, OSType type, SInt16 id, Handle* out) {
    if (type != FourCC("dyna") || id != 7) return kErrResNotFound;
    // Copies four bytes without the literal's closing zero into a new handle, which the caller
    // must dispose of.
    return PtrToHand("made", out, 4);
}

// Declared ahead because the table names this routine while its body reads the table.
VYStatus LifeCanDo(LifeGlobals*, SInt16 selector);

constexpr SelectorEntry kLifeSelectors[] = {
    {kComponentGetPublicResourceSelect, Routine<LifePublicResource>, 0x3BF0},
    {kComponentVersionSelect, Routine<LifeVersion>, 0xF0},
    {kComponentCanDoSelect, Routine<LifeCanDo>, 0x2F0},
    {kComponentCloseSelect, Routine<LifeClose>, 0x3F0},
    {kComponentOpenSelect, Routine<LifeOpen>, 0x3F0},
};
constexpr SelectorRange kLifeRanges[] = {{0}};
constexpr SelectorTable kLifeTable{kLifeSelectors, 10, kLifeRanges};
// Answers from the same table that dispatches the calls, so a selector added to or taken from the
// table changes both at once.
VYStatus LifeCanDo(LifeGlobals*, SInt16 selector) {
    return SelectorTableCanDo(kLifeTable, selector);
}
// All three components of the fixture share this entry, so the globals above record whichever of
// them was opened or closed last.
VYStatus LifeComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchComponentSelector(kLifeTable, params, storage);
}

constexpr OSType kType = FourCC("treg");
// Holds a zero byte and one above 0x7F, so a copy made as a C string would stop at once and fail
// the comparison.
const unsigned char kSentBytes[] = {0, 1, 2, 3, 0xFE};
const unsigned char kPrivBytes[] = {9, 9};
// The last field says whether a resource is public: 'sent' can be had through the public calls,
// 'priv' only through GetComponentResource or the component's resource file.
const ComponentResourceSpec kResources[] = {
    {FourCC("sent"), 128, kSentBytes, sizeof kSentBytes, true},
    {FourCC("priv"), 128, kPrivBytes, sizeof kPrivBytes, false},
};
// The empty third string still counts as an entry: index 3 succeeds with empty text, while index 4
// is not found.
const char* const kStrings[] = {"first", "second", ""};
const ComponentStringListSpec kStringLists[] = {{-20000, kStrings}};

class Registry : public ::testing::Test {
  protected:
    // Runs once for the whole suite, and the three components stay registered between tests. Their
    // order here matters, since the searches are expected to return them as one, two, three.
    static void SetUpTestSuite() {
        // Three components of one type: two makers, flags to search by.
        one = RegisterComponentWithEntry({{kType, FourCC("aaaa"), FourCC("mkr1"), 0x10000000, 0},
                                          LifeComponentDispatch,
                                          "One",
                                          "The first one",
                                          0x00020003,
                                          kResources,
                                          kStringLists});
        // Has neither resources nor an info string, which lets the tests reach the fallbacks. Its
        // flags hold 0x10000000, as in "One", and 0x20000000 besides.
        two = RegisterComponentWithEntry({{kType, FourCC("bbbb"), FourCC("mkr1"), 0x30000000, 0},
                                          LifeComponentDispatch,
                                          "Two",
                                          nullptr,
                                          2});
        three = RegisterComponentWithEntry(
            {{kType, FourCC("aaaa"), FourCC("mkr2"), 0, 0}, LifeComponentDispatch, "Three", "", 3});
    }
    void SetUp() override {
        gOpenResult = kErrNone;
        // Baselines for TearDown. Handles and blocks that were live before the test are not held
        // against it.
        handlesBefore = LiveHandleCount();
        ptrsBefore = LivePtrCount();
    }
    // Each test must close its instances and dispose of every handle it was given, or it fails
    // here even when its own checks passed.
    void TearDown() override {
        EXPECT_EQ(LiveComponentInstanceCount(), 0u);
        EXPECT_EQ(LiveHandleCount(), handlesBefore);
        EXPECT_EQ(LivePtrCount(), ptrsBefore);
    }
    static inline Component one, two, three;
    size_t handlesBefore = 0, ptrsBefore = 0;
};

// Starts from null and hands each result back to get the one after it, until null ends the walk.
// The order of the result is the order of the search, which the callers compare too.
std::vector<Component> findAll(const ComponentDescription& looking) {
    std::vector<Component> found;
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking))
        found.push_back(c);
    return found;
}

TEST_F(Registry, FindTreatsZeroAsAnyAndComparesFlagsUnderTheMask) {
    struct Case {
        const char* what;
        ComponentDescription looking;
        std::vector<Component> expect;
    };
    // A component matches when its flags and the wanted flags agree in the bits of the mask. For
    // "flag clear" the mask is 0x20000000 and the wanted value 0: "One" gives 0x10000000 &
    // 0x20000000 = 0 and matches, "Two" gives 0x20000000 and does not.
    const Case cases[] = {
        {"type only", {kType, 0, 0, 0, 0}, {one, two, three}},
        {"type and subtype", {kType, FourCC("aaaa"), 0, 0, 0}, {one, three}},
        {"maker", {kType, 0, FourCC("mkr2"), 0, 0}, {three}},
        {"all three fields", {kType, FourCC("aaaa"), FourCC("mkr1"), 0, 0}, {one}},
        {"flag set", {kType, 0, 0, 0x10000000, 0x10000000}, {one, two}},
        {"flag clear", {kType, 0, 0, 0, 0x20000000}, {one, three}},
        {"flags ignored outside the mask", {kType, 0, 0, 0xFFFFFFFF, 0}, {one, two, three}},
        {"no such subtype", {kType, FourCC("zzzz"), 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findAll(c.looking), c.expect);
        // The count has to follow the same matching rule as the walk.
        EXPECT_EQ(CountComponents(&c.looking), static_cast<long>(c.expect.size()));
    }
    // A starting point that is no registered component ends the search; it does not begin again
    // from the first.
    EXPECT_EQ(FindNextComponent(reinterpret_cast<Component>(uintptr_t{0x1234}), nullptr), nullptr);
}

TEST_F(Registry, InfoGivesDescriptionAndLengthPrefixedStrings) {
    ComponentDescription d{};
    // Both start empty and are resized by the call, so the same handle can take a longer or
    // shorter string next time.
    Handle name = NewHandle(0);
    Handle info = NewHandle(0);
    ASSERT_EQ(GetComponentInfo(one, &d, name, info, nullptr), kErrNone);
    EXPECT_EQ(d.componentType, kType);
    EXPECT_EQ(d.componentSubType, FourCC("aaaa"));
    EXPECT_EQ(d.componentManufacturer, FourCC("mkr1"));
    EXPECT_EQ(d.componentFlags, 0x10000000u);
    EXPECT_EQ(pascal(name), "One");
    EXPECT_EQ(pascal(info), "The first one");
    // Null for the description and the name means they are not wanted. "Two" was registered with a
    // null info, which comes back as a lone zero length byte and not as an empty handle.
    ASSERT_EQ(GetComponentInfo(two, nullptr, nullptr, info, nullptr), kErrNone);
    EXPECT_EQ(pascal(info), "");
    // Asked through an instance, as a component asks about itself.
    ComponentInstance ci = OpenComponent(three);
    ASSERT_NE(ci, nullptr);
    ASSERT_EQ(GetComponentInfo(ci, &d, name, nullptr, nullptr), kErrNone);
    EXPECT_EQ(d.componentManufacturer, FourCC("mkr2"));
    EXPECT_EQ(pascal(name), "Three");
    // "Three" is registered with version 3, so this value can only have come from LifeVersion
    // through the dispatcher.
    EXPECT_EQ(GetComponentVersion(ci), 0x00020003);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    // Once closed, the instance no longer leads to its component. This call then says
    // kErrNoComponent, where calls made on a closed instance say kErrBadComponentInstance.
    EXPECT_EQ(GetComponentInfo(ci, &d, nullptr, nullptr, nullptr), kErrNoComponent);
    DisposeHandle(name);
    DisposeHandle(info);
}

TEST_F(Registry, InstanceCountsIncludeTheInstanceBeingOpenedAndClosed) {
    ComponentInstance a = nullptr, b = nullptr;
    ASSERT_EQ(OpenAComponent(one, &a), kErrNone);
    // LifeOpen already saw itself counted: 1 for the first instance, then 2 for the second while
    // the first is open.
    EXPECT_EQ(static_cast<LifeGlobals*>(GetComponentInstanceStorage(a))->countAtOpen, 1);
    ASSERT_EQ(OpenAComponent(one, &b), kErrNone);
    EXPECT_EQ(static_cast<LifeGlobals*>(GetComponentInstanceStorage(b))->countAtOpen, 2);
    EXPECT_EQ(CountComponentInstances(one), 2);
    EXPECT_EQ(CountComponentInstances(two), 0);
    EXPECT_EQ(GetComponentOfInstance(b), one);
    EXPECT_EQ(CloseComponent(a), kErrNone);
    // Both were still counted while a was closing; the count drops to 1 only after LifeClose has
    // returned.
    EXPECT_EQ(gCountAtClose, 2);
    // The count can be asked through an instance as well and is that of its component.
    EXPECT_EQ(CountComponentInstances(b), 1);
    EXPECT_EQ(CloseComponent(b), kErrNone);
    EXPECT_EQ(gCountAtClose, 1);
    EXPECT_EQ(CountComponentInstances(one), 0);
}

TEST_F(Registry, FailedOpenIsClosedAndLeavesNoInstance) {
    gOpenResult = kErrCantOpenHandler;
    gCloseSawStorage = false;
    // A value other than null, so the check below shows that a failed open clears the caller's
    // variable.
    ComponentInstance ci = reinterpret_cast<ComponentInstance>(uintptr_t{1});
    // The error from LifeOpen reaches the caller unchanged.
    EXPECT_EQ(OpenAComponent(one, &ci), kErrCantOpenHandler);
    EXPECT_EQ(ci, nullptr);
    EXPECT_TRUE(gCloseSawStorage);  // Close freed what Open left registered
    EXPECT_EQ(CountComponentInstances(one), 0);
    // This form has no error to return, so null is the only sign of failure.
    EXPECT_EQ(OpenComponent(one), nullptr);
}

TEST_F(Registry, ClosedAndForeignInstancesAreRefused) {
    // Closing null is no error, unlike closing the bad identifiers below.
    EXPECT_EQ(CloseComponent(nullptr), kErrNone);
    ComponentInstance first = OpenComponent(two);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(CloseComponent(first), kErrNone);
    // The slot is reused by the next instance; the old identifier must stay dead.
    ComponentInstance second = OpenComponent(two);
    ASSERT_NE(second, nullptr);
    const ComponentInstance bad[] = {
        first, reinterpret_cast<ComponentInstance>(uintptr_t{0xDEADBEEF}),
        reinterpret_cast<ComponentInstance>(two),  // a component is not an instance
    };
    // Each is refused by every call, and the instance opened second still answers afterwards, so a
    // stale identifier does not reach the new owner of the slot.
    for (ComponentInstance ci : bad) {
        EXPECT_EQ(CallComponent(ci, kComponentVersionSelect), kErrBadComponentInstance);
        EXPECT_EQ(CloseComponent(ci), kErrBadComponentInstance);
        EXPECT_EQ(GetComponentInstanceStorage(ci), nullptr);
        EXPECT_FALSE(IsValidComponentInstance(ci));
    }
    EXPECT_EQ(GetComponentVersion(second), 0x00020003);
    EXPECT_EQ(CloseComponent(second), kErrNone);
}

TEST_F(Registry, RefconAndInstanceErrorAreKept) {
    SetComponentRefcon(two, 0xABCDEF);
    EXPECT_EQ(GetComponentRefcon(two), RefConType{0xABCDEF});
    ComponentInstance ci = OpenComponent(two);
    EXPECT_EQ(GetComponentRefcon(ci), RefConType{0xABCDEF});  // shared by the component's instances
    // Writes to the component and not to the instance, so the value is seen through two as well.
    SetComponentRefcon(ci, 5);
    EXPECT_EQ(GetComponentRefcon(two), RefConType{5});
    EXPECT_EQ(GetComponentInstanceError(ci), kErrNone);
    // Unlike the refcon, the error is kept with the instance.
    SetComponentInstanceError(ci, kErrParam);
    EXPECT_EQ(GetComponentInstanceError(ci), kErrParam);
    CloseComponent(ci);
    // Two outlives this test, so its refcon is put back to 0 for the others.
    SetComponentRefcon(two, 0);
}

TEST_F(Registry, ResourcesAreCopiesAndPublicOnesNeedNoInstance) {
    Handle h = nullptr;
    ASSERT_EQ(GetComponentResource(one, FourCC("sent"), 128, &h), kErrNone);
    ASSERT_EQ(GetHandleSize(h), static_cast<Size>(sizeof kSentBytes));
    EXPECT_EQ(std::memcmp(*h, kSentBytes, sizeof kSentBytes), 0);
    (*h)[0] = 42;  // the caller's copy
    DisposeHandle(h);
    ASSERT_EQ(GetComponentResource(one, FourCC("sent"), 128, &h), kErrNone);
    // Still the registered 0, as the 42 went only into the first copy.
    EXPECT_EQ((*h)[0], 0);
    DisposeHandle(h);

    EXPECT_EQ(GetComponentResource(one, FourCC("sent"), 129, &h), kErrResNotFound);
    // The variable still held the disposed handle before the failed call, which set it to null.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(GetComponentResource(two, FourCC("sent"), 128, &h), kErrResNotFound);

    // Public: the registered one, without opening anything.
    ASSERT_EQ(GetComponentPublicResource(one, FourCC("sent"), 128, &h), kErrNone);
    EXPECT_EQ(GetHandleSize(h), static_cast<Size>(sizeof kSentBytes));
    DisposeHandle(h);
    // The public resource was found in the registration, so no instance was left behind by the
    // request.
    EXPECT_EQ(CountComponentInstances(one), 0);
    // A private resource is not public.
    EXPECT_EQ(GetComponentPublicResource(one, FourCC("priv"), 128, &h), kErrResNotFound);
    // One the component builds itself, through selector -10.
    ASSERT_EQ(GetComponentPublicResource(two, FourCC("dyna"), 7, &h), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 4);
    EXPECT_EQ(std::memcmp(*h, "made", 4), 0);
    DisposeHandle(h);
    EXPECT_EQ(GetComponentPublicResource(two, FourCC("dyna"), 8, &h), kErrResNotFound);
    EXPECT_EQ(CountComponentInstances(two), 0);
}

// Supplies 'sent' 128 for the component "Two" only.
VYStatus supplySent(Component c, OSType type, SInt16 id, void* refCon, Handle* out) {
    // Counts every call before deciding on it, so components that are turned down are counted too.
    ++*static_cast<int*>(refCon);
    Handle name = NewHandle(0);
    GetComponentInfo(c, nullptr, name, nullptr, nullptr);
    // The name arrives with its length byte: 1 + 3 = 4 bytes for "Two", with the text starting at
    // the second.
    const bool isTwo = GetHandleSize(name) == 4 && std::memcmp(*name + 1, "Two", 3) == 0;
    DisposeHandle(name);
    if (!isTwo || type != FourCC("sent") || id != 128) return kErrResNotFound;
    return PtrToHand("xy", out, 2);
}

TEST_F(Registry, PublicResourceListGathersEveryMatchingComponent) {
    const ComponentDescription looking{kType, 0, 0, 0, 0};
    int asked = 0;
    Handle list = nullptr;
    ASSERT_EQ(GetComponentPublicResourceList(FourCC("sent"), 128, 0, &looking, supplySent, &asked, &list),
              kErrNone);
    EXPECT_EQ(asked, 2);  // for Two and Three, which have no registered 'sent'
    // "One" comes from its registration and "Two" from supplySent. "Three" is refused there and
    // gets no atom, so a refusal by one component does not fail the whole list.
    ASSERT_EQ(VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("comp")), 2);
    struct Expect {
        Component component;
        std::string bytes;
    };
    const Expect expect[] = {{one, std::string(reinterpret_cast<const char*>(kSentBytes), sizeof kSentBytes)},
                             {two, "xy"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Atom indexes start at 1, hence i + 1.
        VYAtom comp = VYFindChildByIndex(list, kParentAtomIsContainer, FourCC("comp"), i + 1, nullptr);
        ASSERT_NE(comp, 0);
        VYAtomType type = 0;
        VYAtomID id = 0;
        ASSERT_EQ(VYGetAtomTypeAndID(list, comp, &type, &id), kErrNone);
        // The atom's ID is the component's identifier. Going through uint32_t keeps an ID with its
        // top bit set from being widened with sign bits, which would no longer equal the pointer
        // value.
        EXPECT_EQ(static_cast<uintptr_t>(static_cast<uint32_t>(id)),
                  reinterpret_cast<uintptr_t>(expect[i].component));
        // Under each 'comp' atom the data sits in a child with the type and ID that were asked
        // for.
        VYAtom res = VYFindChildByID(list, comp, FourCC("sent"), 128, nullptr);
        ASSERT_NE(res, 0);
        Handle data = NewHandle(0);
        ASSERT_EQ(VYCopyAtomDataToHandle(list, res, data), kErrNone);
        EXPECT_EQ(std::string(*data, GetHandleSize(data)), expect[i].bytes);
        DisposeHandle(data);
    }
    // The caller owns the container, also when it is empty as in the last case below.
    VYDisposeAtomContainer(list);

    // Without a fallback only registered public resources count; none at all is an empty list.
    ASSERT_EQ(GetComponentPublicResourceList(FourCC("sent"), 128, 0, &looking, nullptr, nullptr, &list),
              kErrNone);
    // Only "One" is left, as it alone registered a public 'sent'.
    EXPECT_EQ(VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("comp")), 1);
    VYDisposeAtomContainer(list);
    ASSERT_EQ(GetComponentPublicResourceList(FourCC("priv"), 128, 0, &looking, nullptr, nullptr, &list),
              kErrNone);
    // 'priv' 128 exists in "One" but is private, so it is passed over; the call still succeeds.
    EXPECT_EQ(VYCountChildrenOfType(list, kParentAtomIsContainer, FourCC("comp")), 0);
    VYDisposeAtomContainer(list);
    EXPECT_EQ(CountComponentInstances(one) + CountComponentInstances(two), 0);
}

TEST_F(Registry, IndexedStringsAreOneBased) {
    struct Case {
        SInt16 list, index;
        VYStatus err;
        const char* text;
    };
    const Case cases[] = {
        {-20000, 1, kErrNone, "first"},      {-20000, 2, kErrNone, "second"},     {-20000, 3, kErrNone, ""},
        {-20000, 0, kErrResNotFound, ""}, {-20000, 4, kErrResNotFound, ""}, {-20001, 1, kErrResNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Filled with "xyz" beforehand, so the empty text expected with each error shows that a
        // failed call clears the string.
        Str255 s = {3, 'x', 'y', 'z'};
        EXPECT_EQ(GetComponentIndString(one, s, c.list, c.index), c.err);
        EXPECT_EQ(pascal(s), c.text);
    }
    // The same list in its stored form: big-endian count, then counted strings.
    Handle h = nullptr;
    ASSERT_EQ(GetComponentResource(one, FourCC("STR#"), -20000, &h), kErrNone);
    const std::string stored(*h, GetHandleSize(h));
    // Two bytes of count, then 1 + 5, 1 + 6 and 1 + 0 for the strings, 16 in all. The length is
    // given outright because the literal begins with a zero byte.
    EXPECT_EQ(stored, std::string("\0\3\5first\6second\0", 16));
    DisposeHandle(h);
}

// The component's resources as a resource file of their own: current while open, read only, and
// gone (with the file that was current before current again) once closed.
TEST_F(Registry, ComponentResourceFileHoldsEveryResourceAndStringList) {
    // Kept to check that closing the component's file brings this one back.
    const SInt16 before = CurResFile();
    const SInt16 ref = OpenComponentResFile(one);
    ASSERT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(CurResFile(), ref);
    struct Case {
        OSType type;
        SInt16 id;
        std::vector<unsigned char> bytes;
    };
    const std::vector<unsigned char> strings = {0, 3,   5,   'f', 'i', 'r', 's', 't',
                                                6, 's', 'e', 'c', 'o', 'n', 'd', 0};
    for (const Case& c : {Case{FourCC("sent"), 128, {0, 1, 2, 3, 0xFE}}, Case{FourCC("priv"), 128, {9, 9}},
                          Case{FourCC("STR#"), -20000, strings}}) {
        // Looks in the current file only, so a hit cannot come from another open resource file.
        Handle h = Get1Resource(c.type, c.id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(*h, *h + GetHandleSize(h)), c.bytes);
        // The handle belongs to the open resource file, so it is released through the resource
        // calls and not with DisposeHandle.
        ReleaseResource(h);
    }
    EXPECT_EQ(Get1Resource(FourCC("sent"), 129), nullptr);
    // The file holds the private resources as well; the public mark does not matter here.
    EXPECT_EQ(Count1Resources(FourCC("priv")), 1);
    Handle extra = NewHandle(1);
    AddResource(extra, FourCC("more"), 1, nullptr);
    // AddResource returns nothing, so the refusal has to be read from ResError. The handle was not
    // taken over and is disposed of by the test.
    EXPECT_EQ(ResError(), kErrWritePermission);
    DisposeHandle(extra);
    EXPECT_EQ(CloseComponentResFile(ref), kErrNone);
    EXPECT_EQ(CurResFile(), before);
    // The reference is dead after the first close, so a second close is an error and does not
    // touch the file that is now current.
    EXPECT_EQ(CloseComponentResFile(ref), kErrResFNotFound);
    // An instance opens its component's file; two has no resources but still gets a file.
    ComponentInstance ci = OpenComponent(two);
    ASSERT_NE(ci, nullptr);
    const SInt16 empty = OpenComponentResFile(ci);
    ASSERT_NE(empty, kResFileNotOpened);
    EXPECT_EQ(Count1Resources(FourCC("sent")), 0);
    EXPECT_EQ(CloseComponentResFile(empty), kErrNone);
    CloseComponent(ci);
    // The result is the value that marks a failed open, never a usable reference.
    EXPECT_EQ(OpenComponentResFile(static_cast<Component>(nullptr)), kResFileNotOpened);
}

TEST_F(Registry, DefaultOpenAndUnregister) {
    ComponentInstance ci = nullptr;
    // No component has this subtype. The variable is still null afterwards, and the error differs
    // from that of a component whose open fails.
    EXPECT_EQ(OpenADefaultComponent(kType, FourCC("none"), &ci), kErrNoComponent);
    EXPECT_EQ(ci, nullptr);
    ASSERT_EQ(OpenADefaultComponent(kType, FourCC("aaaa"), &ci), kErrNone);
    EXPECT_EQ(GetComponentOfInstance(ci), one);  // the first registered match
    CloseComponent(ci);

    // Has a type of its own, so the searches by kType in the other tests do not meet it.
    Component temp = RegisterComponentWithEntry(
        {{FourCC("ttmp"), FourCC("ttmp"), 0, 0, 0}, LifeComponentDispatch, "Temp", nullptr, 0});
    ASSERT_NE(temp, nullptr);
    ci = OpenComponent(temp);
    EXPECT_EQ(UnregisterComponent(temp), kErrParam);  // still open
    CloseComponent(ci);
    EXPECT_EQ(UnregisterComponent(temp), kErrNone);
    // The identifier is dead once removed: a second removal finds no component, and opening it
    // gives null below.
    EXPECT_EQ(UnregisterComponent(temp), kErrNoComponent);
    const ComponentDescription looking{FourCC("ttmp"), 0, 0, 0, 0};
    EXPECT_EQ(FindNextComponent(nullptr, &looking), nullptr);
    EXPECT_EQ(OpenComponent(temp), nullptr);

    VYStatus err = kErrNone;
    // A registration without an entry routine is refused, and the reason comes back through the
    // optional second argument.
    EXPECT_EQ(RegisterComponentWithEntry({{kType, 0, 0, 0, 0}, nullptr, nullptr, nullptr, 0}, &err), nullptr);
    EXPECT_EQ(err, kErrParam);
}

}  // namespace

namespace {
TEST(BundleRegistration, RegistersTheTableOnceHoweverOftenCalled) {
    // The host's own audio decoders and units, its music units, MIDI components, graphics importers,
    // caption decoders, video digitizers and text importer come in with the bundle; they are counted apart.
    ASSERT_EQ(VYRegisterHostAudioDecoders(), kErrNone);
    ASSERT_EQ(VYRegisterHostAudioUnits(), kErrNone);
    ASSERT_EQ(VYRegisterHostMusicUnits(), kErrNone);
    ASSERT_EQ(VYRegisterHostMIDIComponents(), kErrNone);
    ASSERT_EQ(VYRegisterHostGraphicsImporters(), kErrNone);
    ASSERT_EQ(VYRegisterHostCaptionDecoders(), kErrNone);
    ASSERT_EQ(VYRegisterVideoDigitizers(), kErrNone);
    ASSERT_EQ(VYRegisterHostTextImporter(), kErrNone);
    // Must be taken after the calls above. The difference below then equals the size of the
    // bundle's table only if VistrelInitialize does not add the host's own components a second
    // time.
    const long before = CountComponents(nullptr);
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const long after = CountComponents(nullptr);
    EXPECT_EQ(after - before, static_cast<long>(VistrelBundleComponents().size()));
    // A repeated call reports success but leaves the count as it was.
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_EQ(CountComponents(nullptr), after);
    for (const ComponentRegistration& r : VistrelBundleComponents()) {
        // Flags and mask are left at 0, so each entry is looked up by type, subtype and
        // manufacturer alone.
        const ComponentDescription d{r.description.componentType, r.description.componentSubType,
                                     r.description.componentManufacturer, 0, 0};
        EXPECT_NE(FindNextComponent(nullptr, &d), nullptr) << r.name;
    }
}
}  // namespace

namespace {

// A component that answers Register with the value set here and counts its Unregister calls.
VYStatus gRegisterAnswer = 0;
int gRegisterCalls = 0, gUnregisterCalls = 0;
// Does nothing but succeed, so that an instance can be made and the Register and Unregister calls
// can reach the component.
VYStatus AskedOpen(void*, ComponentInstance) {
    return kErrNone;
}
VYStatus AskedClose(void*, ComponentInstance) {
    return kErrNone;
}
// Counts the call and returns what the test has set: 0 to be kept, any other value to be turned
// down.
VYStatus AskedRegister(void*) {
    ++gRegisterCalls;
    return gRegisterAnswer;
}
VYStatus AskedUnregister(void*) {
    ++gUnregisterCalls;
    return kErrNone;
}
constexpr SelectorEntry kAskedSelectors[] = {
    {kComponentUnregisterSelect, Routine<AskedUnregister>, 0xF0},
    {kComponentRegisterSelect, Routine<AskedRegister>, 0xF0},
    {kComponentCloseSelect, Routine<AskedClose>, 0x3F0},
    {kComponentOpenSelect, Routine<AskedOpen>, 0x3F0},
};
constexpr SelectorRange kAskedRanges[] = {{0}};
constexpr SelectorTable kAskedTable{kAskedSelectors, 7, kAskedRanges};
// Separate from the Life components, so the counters here move only for components registered with
// this entry.
VYStatus AskedDispatch(ComponentParameters* params, void* storage) {
    return DispatchComponentSelector(kAskedTable, params, storage);
}

TEST(RegisterMessage, AComponentThatAsksIsRegisteredOnlyWhenItsRegisterAnswersZero) {
    struct Case {
        UInt32 flags;
        VYStatus answer;
        bool kept;
        int calls;
    };
    // Raised by one on every pass, so each case has a subtype of its own and the count below sees
    // only the component just made.
    OSType subtype = FourCC("rg00");
    for (const Case c :
         {Case{kComponentWantsRegisterMessage, 0, true, 1}, Case{kComponentWantsRegisterMessage, 1, false, 1},
          Case{kComponentWantsRegisterMessage, -2056, false, 1}, Case{0, 1, true, 0}}) {
        SCOPED_TRACE(c.answer);
        gRegisterAnswer = c.answer;
        gRegisterCalls = gUnregisterCalls = 0;
        ++subtype;
        // Starts as an error, so the kErrNone below must have been written by the call.
        VYStatus err = -1;
        const Component made = RegisterComponentWithEntry(
            {{FourCC("trgm"), subtype, FourCC("mkr1"), c.flags, 0}, AskedDispatch, "Asked", nullptr, 1},
            &err);
        // Turning the registration down is not an error, even when the answer is -2056: the
        // component is null and err is kErrNone. A caller has to look at the component to know.
        EXPECT_EQ(err, kErrNone);
        // The last case answers 1 but does not carry the flag, so it is never asked and stays
        // registered.
        EXPECT_EQ(made != nullptr, c.kept);
        EXPECT_EQ(gRegisterCalls, c.calls);
        const ComponentDescription looking{FourCC("trgm"), subtype, 0, 0, 0};
        EXPECT_EQ(CountComponents(&looking), c.kept ? 1 : 0);
        // Whatever instance was opened to deliver Register has been closed again by the time the
        // call returns.
        EXPECT_EQ(LiveComponentInstanceCount(), 0u);
        if (made) {
            EXPECT_EQ(UnregisterComponent(made), kErrNone);
            EXPECT_EQ(gUnregisterCalls, c.flags ? 1 : 0);  // only those that asked hear it
        }
    }
}

}  // namespace

namespace {

// Searches meet a component made the default before the others of its type and subtype; the list's
// modification seed moves with every registration and removal.
TEST(ComponentDefaults, SetDefaultComponentAndTheModificationSeed) {
    // Static, so both lambdas can use it without capturing it.
    static constexpr OSType type = FourCC("tdfl");
    auto reg = [](OSType subType, OSType manufacturer) {
        return RegisterComponentWithEntry({{type, subType, manufacturer, 0, 0}, LifeComponentDispatch, "d", "", 1});
    };
    // Seeds are only compared for being different, as nothing here depends on how far one
    // registration moves them.
    const SInt32 seed0 = GetComponentListModSeed();
    Component a = reg(FourCC("one "), FourCC("aaaa"));
    const SInt32 seed1 = GetComponentListModSeed();
    EXPECT_NE(seed1, seed0);
    Component b = reg(FourCC("one "), FourCC("bbbb"));
    Component c = reg(FourCC("two "), FourCC("cccc"));
    Component d = reg(FourCC("one "), FourCC("dddd"));
    ASSERT_TRUE(a && b && c && d);
    // Lists the components in the order a search meets them. A subtype of 0 takes in all of the
    // type, so it shows how the two subtypes lie against each other.
    auto order = [](OSType subType) {
        std::vector<Component> out;
        const ComponentDescription looking{type, subType, 0, 0, 0};
        for (Component k = FindNextComponent(nullptr, &looking); k; k = FindNextComponent(k, &looking))
            out.push_back(k);
        return out;
    };
    EXPECT_EQ(order(0), (std::vector<Component>{a, b, c, d}));
    const SInt32 seedBefore = GetComponentListModSeed();
    EXPECT_EQ(SetDefaultComponent(d, kSetDefaultComponentSubType), kErrNone);
    EXPECT_EQ(GetComponentListModSeed(), seedBefore);  // the order is no registration
    EXPECT_EQ(order(FourCC("one ")), (std::vector<Component>{d, a, b}));
    // d moves from the end to just before a, the first of its subtype, and the others keep their
    // order: a, b, c, d becomes d, a, b, c.
    EXPECT_EQ(order(0), (std::vector<Component>{d, a, b, c}));
    ComponentInstance opened = nullptr;
    ASSERT_EQ(OpenADefaultComponent(type, FourCC("one "), &opened), kErrNone);
    // Opening by type and subtype takes the first match, which is now d though a was registered
    // earlier.
    EXPECT_EQ(GetComponentOfInstance(opened), d);
    CloseComponent(opened);
    // Only its own subtype: c, the first 'two ', stays where it is among its own.
    EXPECT_EQ(SetDefaultComponent(b, kSetDefaultComponentSubType), kErrNone);
    // b goes in front of d, which keeps its place ahead of a: the earlier default is now second
    // and does not fall back to where it was registered.
    EXPECT_EQ(order(0), (std::vector<Component>{b, d, a, c}));
    for (Component k : {a, b, c, d}) {
        const SInt32 before = GetComponentListModSeed();
        ASSERT_EQ(UnregisterComponent(k), kErrNone);
        EXPECT_NE(GetComponentListModSeed(), before);
    }
    // a was removed in the loop above, so it can no longer be made the default.
    EXPECT_EQ(SetDefaultComponent(a, kSetDefaultComponentSubType), kErrNoComponent);
}

TEST(ComponentDefaults, OpenAComponentResFileByInstance) {
    // Static because the constexpr resource entry below stores its address, which must be a
    // constant.
    static constexpr uint8_t kBytes[] = {1, 2, 3};
    static constexpr ComponentResourceSpec kRes[] = {{FourCC("tres"), 5, kBytes, sizeof kBytes}};
    ComponentRegistration r{{FourCC("tdfr"), FourCC("res "), FourCC("test"), 0, 0}, LifeComponentDispatch, "r", "", 1};
    // Has to be set before the registration below, which is where the resources are handed over.
    r.resources = kRes;
    Component c = RegisterComponentWithEntry(r);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(c, &ci), kErrNone);
    const SInt16 before = CurResFile();
    SInt16 file = 0;
    // Gives an error code and puts the reference in file, where OpenComponentResFile returns the
    // reference itself.
    ASSERT_EQ(OpenAComponentResFile(ci, &file), kErrNone);
    EXPECT_NE(file, kResFileNotOpened);
    Handle h = Get1Resource(FourCC("tres"), 5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 3);
    // Closing the file also ends the life of its resources, so h must not be used after this.
    CloseComponentResFile(file);
    UseResFile(before);
    // With no instance the call fails and still writes to file: the old reference is replaced by
    // kResFileNotOpened, so it cannot be taken for an open one.
    EXPECT_EQ(OpenAComponentResFile(nullptr, &file), kErrResNotFound);
    EXPECT_EQ(file, kResFileNotOpened);
    // The instance goes first, since a component that is still open cannot be unregistered.
    CloseComponent(ci);
    UnregisterComponent(c);
}

}  // namespace
