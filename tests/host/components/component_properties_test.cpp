// Component properties through the standard selectors, and listener collections.
#include "host/components/component_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// The only class findProperty accepts. A known ID under another class, such as "othr" with
// kVolume, counts as unknown and gets kErrPropertyNotSupported.
constexpr ComponentPropertyClass kClass = FourCC("test");
constexpr ComponentPropertyID kVolume = FourCC("volu");
constexpr ComponentPropertyID kFixed = FourCC("fixd");  // readable, not settable, not listenable

// A component with two properties; it notifies listeners when the volume changes.
struct PropGlobals {
    // Kept because PropSet must name the instance to the listeners, and the property selectors
    // hand it only the globals, not the instance.
    ComponentInstance self;
    SInt32 volume;
    // Null while nobody listens. PropAddListener creates the collection on first use and
    // PropRemoveListener releases it and resets this to null once it is empty, so a non-null value
    // means a live collection that PropClose still has to release.
    VYComponentPropertyListenersRef listeners;
};

// One row per property. The flags are both what PropInfo reports and what PropSet and
// PropAddListener enforce, so the advertised abilities and the real ones cannot drift apart.
struct PropertyRow {
    ComponentPropertyID id;
    UInt32 flags;
};
constexpr PropertyRow kProperties[] = {
    {kVolume, kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow |
                  kComponentPropertyFlagWillNotifyListeners},
    {kFixed, kComponentPropertyFlagCanGetNow},
};
// Returns null for an unknown class or ID. The Prop routines for info, get, set, add and remove
// start with this lookup, so an unknown property is refused before its buffers or the globals are
// touched.
const PropertyRow* findProperty(ComponentPropertyClass c, ComponentPropertyID id) {
    if (c != kClass) return nullptr;
    for (const PropertyRow& row : kProperties)
        if (row.id == id) return &row;
    return nullptr;
}

// The first argument is ignored because the globals do not exist until this routine makes them.
// Once SetComponentInstanceStorage has run, later selectors receive g as their first argument.
VYStatus PropOpen(PropGlobals*, ComponentInstance self) {
    // The block must be cleared: the code below never sets listeners, and PropAddListener and
    // PropSet both read null there as "no collection yet".
    auto* g = reinterpret_cast<PropGlobals*>(NewPtrClear(sizeof(PropGlobals)));
    if (!g) return MemError();
    SetComponentInstanceStorage(self, g);
    g->self = self;
    g->volume = 0x100;
    return kErrNone;
}
// A null g means no globals were installed, for instance when PropOpen ran out of memory, and
// leaves nothing to free. The collection goes before the block, since the only reference to it is
// stored inside that block. Releasing a null collection is allowed, so an instance that never had
// a listener needs no special case.
VYStatus PropClose(PropGlobals* g, ComponentInstance) {
    if (!g) return kErrNone;
    VYComponentPropertyListenerCollectionRelease(g->listeners);
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}
// The three outputs are optional, so a caller may ask for only one or merely test whether the
// property exists.
VYStatus PropInfo(PropGlobals*, ComponentPropertyClass c, ComponentPropertyID id,
                         ComponentValueType* type, ByteCount* size, UInt32* flags) {
    const PropertyRow* row = findProperty(c, id);
    if (!row) return kErrPropertyNotSupported;
    if (type) *type = FourCC("si32");
    if (size) *size = 4;
    if (flags) *flags = row->flags;
    return kErrNone;
}
VYStatus PropGet(PropGlobals* g, ComponentPropertyClass c, ComponentPropertyID id,
                        ByteCount bufferSize, void* buffer, ByteCount* used) {
    const PropertyRow* row = findProperty(c, id);
    if (!row) return kErrPropertyNotSupported;
    // A larger buffer is fine because used tells the caller that only 4 bytes were written; a
    // shorter one is refused before the copy could run past its end.
    if (bufferSize < 4 || !buffer) return kErrInvalidChannelLayout;
    // findProperty has already let through only the two listed IDs, so whatever is not the volume
    // here is kFixed, whose value is the constant 42.
    const SInt32 value = id == kVolume ? g->volume : 42;
    std::memcpy(buffer, &value, 4);
    if (used) *used = 4;
    return kErrNone;
}
VYStatus PropSet(PropGlobals* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount size,
                        const void* value) {
    const PropertyRow* row = findProperty(c, id);
    if (!row) return kErrPropertyNotSupported;
    // Checked before the size, so a write to kFixed answers kErrPropertyReadOnly whether or not
    // its value is well formed.
    if (!(row->flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    // The size must be exactly 4, unlike PropGet, which accepts a larger buffer.
    if (size != 4 || !value) return kErrInvalidChannelLayout;
    SInt32 v;
    std::memcpy(&v, value, 4);
    // Setting the current value again succeeds without notifying. From 0x100, setting 1 twice
    // therefore produces one round of notifications.
    if (v == g->volume) return kErrNone;
    // Stored before the listeners are called, so one that reads the volume from inside its
    // callback gets the new value.
    g->volume = v;
    if (g->listeners)
        VYComponentPropertyListenerCollectionNotifyListeners(g->listeners, g->self, c, id, nullptr, 0);
    return kErrNone;
}
VYStatus PropAddListener(PropGlobals* g, ComponentPropertyClass c, ComponentPropertyID id,
                                ComponentPropertyListenerProc proc, void* refcon) {
    const PropertyRow* row = findProperty(c, id);
    // A property that does not promise to notify is refused here, so nobody can wait on kFixed for
    // a change that never comes.
    if (!row || !(row->flags & kComponentPropertyFlagWillNotifyListeners)) return kErrPropertyNotSupported;
    // The collection is made on demand. If creation fails, its error goes back to the caller and
    // no listener is added.
    if (!g->listeners)
        if (VYStatus err = VYComponentPropertyListenerCollectionCreate(&g->listeners)) return err;
    return VYComponentPropertyListenerCollectionAddListener(g->listeners, c, id, proc, refcon);
}
VYStatus PropRemoveListener(PropGlobals* g, ComponentPropertyClass c, ComponentPropertyID id,
                                   ComponentPropertyListenerProc proc, void* refcon) {
    // With no collection there can be nothing to remove, and the answer is
    // kErrPropertyNotSupported. While other listeners remain, removing one that is not there
    // reaches the collection instead and returns its kErrParam.
    if (!findProperty(c, id) || !g->listeners) return kErrPropertyNotSupported;
    if (VYStatus err = VYComponentPropertyListenerCollectionRemoveListener(g->listeners, c, id, proc, refcon))
        return err;
    if (VYComponentPropertyListenerCollectionIsEmpty(g->listeners)) {
        VYComponentPropertyListenerCollectionRelease(g->listeners);
        // Without this reset, PropClose would release the same collection a second time and the
        // next PropAddListener would add to a released one.
        g->listeners = nullptr;
    }
    return kErrNone;
}

// Pairs each selector with the routine that serves it. The property calls made on an instance by
// the tests arrive as these selectors, so a new Prop routine is unreachable until it has a row
// here.
constexpr SelectorEntry kPropSelectors[] = {
    {kComponentRemoveComponentPropertyListenerSelect, Routine<PropRemoveListener>, 0xFFF0},
    {kComponentAddComponentPropertyListenerSelect, Routine<PropAddListener>, 0xFFF0},
    {kComponentSetComponentPropertySelect, Routine<PropSet>, 0xFFF0},
    {kComponentGetComponentPropertySelect, Routine<PropGet>, 0x3FFF0},
    {kComponentGetComponentPropertyInfoSelect, Routine<PropInfo>, 0x3FFF0},
    {kComponentCloseSelect, Routine<PropClose>, 0x3F0},
    {kComponentOpenSelect, Routine<PropOpen>, 0x3F0},
};
constexpr SelectorRange kPropRanges[] = {{0}};
constexpr SelectorTable kPropTable{kPropSelectors, 15, kPropRanges};
// The entry point given to RegisterComponentWithEntry. It keeps no state of its own: storage is
// passed straight on and becomes the g argument of the routines once PropOpen has installed it.
VYStatus PropComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchComponentSelector(kPropTable, params, storage);
}

// Records every call a listener receives.
struct Heard {
    // Listed in the order recordingListener fills them by aggregate initialisation; changing the
    // order of the fields means changing that call and the expected logs.
    ComponentInstance instance;
    ComponentPropertyClass propClass;
    ComponentPropertyID propID;
    std::string who;
    // Lets a whole log be compared with an expected vector, which checks the number and order of
    // calls as well as their contents.
    bool operator==(const Heard&) const = default;
};
// The refcon for recordingListener. Several Ears share one log, so the order of calls between
// different listeners is recorded too. An Ear and its log must outlive any notification that can
// still reach them.
struct Ear {
    std::string name;
    std::vector<Heard>* log;
};
void recordingListener(ComponentInstance ci, ComponentPropertyClass c, ComponentPropertyID id, void* refcon) {
    auto* ear = static_cast<Ear*>(refcon);
    ear->log->push_back({ci, c, id, ear->name});
}

class Properties : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static, so the component is registered once for the whole test program while each test
        // opens its own instance.
        static Component component = RegisterComponentWithEntry(
            {{FourCC("tprp"), FourCC("tprp"), 0, 0, 0}, PropComponentDispatch, "Properties", nullptr, 1});
        // Taken after registration and before opening: the count then excludes what registration
        // allocates and includes the globals made by PropOpen, which TearDown expects to be gone.
        ptrsBefore = LivePtrCount();
        ASSERT_EQ(OpenAComponent(component, &ci), kErrNone);
    }
    void TearDown() override {
        EXPECT_EQ(CloseComponent(ci), kErrNone);
        // Fails if closing leaves a counted block behind, such as the PropGlobals block that
        // PropClose has to dispose of.
        EXPECT_EQ(LivePtrCount(), ptrsBefore);
    }
    VYStatus setVolume(SInt32 v) { return VYSetComponentProperty(ci, kClass, kVolume, 4, &v); }
    ComponentInstance ci = nullptr;
    size_t ptrsBefore = 0;
};

TEST_F(Properties, InfoGetAndSetReachTheComponent) {
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    ASSERT_EQ(VYGetComponentPropertyInfo(ci, kClass, kVolume, &type, &size, &flags), kErrNone);
    EXPECT_EQ(type, FourCC("si32"));
    EXPECT_EQ(size, 4u);
    // The three flags of the kVolume row combined: get, set and will-notify.
    EXPECT_EQ(flags, 0x10Au);
    EXPECT_EQ(VYGetComponentPropertyInfo(ci, kClass, kVolume, nullptr, nullptr, nullptr), kErrNone);

    SInt32 v = 0;
    ByteCount used = 0;
    // Different from the 0x100 that PropOpen stores, so reading 0x80 back proves that the write
    // arrived.
    ASSERT_EQ(setVolume(0x80), kErrNone);
    ASSERT_EQ(VYGetComponentProperty(ci, kClass, kVolume, 4, &v, &used), kErrNone);
    EXPECT_EQ(v, 0x80);
    EXPECT_EQ(used, 4u);

    struct Case {
        const char* what;
        VYStatus err;
        VYStatus actual;
    };
    SInt16 small = 0;
    // The calls run while this array is being initialised, in the order written; the loop below
    // only compares the stored results. Each refused call leaves v and small as they were. The
    // 2-byte requests really do point at a 2-byte variable, so a missing size check would overrun
    // it.
    const Case cases[] = {
        {"unknown id", kErrPropertyNotSupported,
         VYGetComponentPropertyInfo(ci, kClass, FourCC("none"), 0, 0, 0)},
        {"unknown class", kErrPropertyNotSupported,
         VYGetComponentProperty(ci, FourCC("othr"), kVolume, 4, &v, 0)},
        {"short buffer", kErrInvalidChannelLayout, VYGetComponentProperty(ci, kClass, kVolume, 2, &small, 0)},
        {"wrong size", kErrInvalidChannelLayout, VYSetComponentProperty(ci, kClass, kVolume, 2, &small)},
        {"read-only", kErrPropertyReadOnly, VYSetComponentProperty(ci, kClass, kFixed, 4, &v)},
        {"not listenable", kErrPropertyNotSupported,
         VYAddComponentPropertyListener(ci, kClass, kFixed, recordingListener, nullptr)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.err) << c.what;
}

TEST_F(Properties, ListenersHearChangesUntilRemoved) {
    std::vector<Heard> log;
    Ear a{"a", &log}, b{"b", &log};
    ASSERT_EQ(VYAddComponentPropertyListener(ci, kClass, kVolume, recordingListener, &a), kErrNone);
    ASSERT_EQ(VYAddComponentPropertyListener(ci, kClass, kVolume, recordingListener, &b), kErrNone);
    // The volume starts at 0x100, so this is a change and both listeners hear it, in the order
    // they were added.
    ASSERT_EQ(setVolume(1), kErrNone);
    ASSERT_EQ(setVolume(1), kErrNone);  // unchanged: nobody is told
    EXPECT_EQ(log, (std::vector<Heard>{{ci, kClass, kVolume, "a"}, {ci, kClass, kVolume, "b"}}));

    log.clear();
    ASSERT_EQ(VYRemoveComponentPropertyListener(ci, kClass, kVolume, recordingListener, &a), kErrNone);
    // The collection still exists because b is in it, so the second removal gets the collection's
    // kErrParam and not the kErrPropertyNotSupported that PropRemoveListener gives when there is
    // no collection.
    EXPECT_EQ(VYRemoveComponentPropertyListener(ci, kClass, kVolume, recordingListener, &a), kErrParam);
    ASSERT_EQ(setVolume(2), kErrNone);
    EXPECT_EQ(log, (std::vector<Heard>{{ci, kClass, kVolume, "b"}}));
    // Removing the last one releases the collection; a later add makes a new one.
    ASSERT_EQ(VYRemoveComponentPropertyListener(ci, kClass, kVolume, recordingListener, &b), kErrNone);
    // Looks into the globals directly because no component call reveals whether the collection was
    // released or merely emptied.
    EXPECT_EQ(static_cast<PropGlobals*>(GetComponentInstanceStorage(ci))->listeners, nullptr);
    ASSERT_EQ(VYAddComponentPropertyListener(ci, kClass, kVolume, recordingListener, &a), kErrNone);
    // Closing with a listener still added must free the collection (checked by the sanitizer build).
}

TEST(ListenerCollection, OrderDuplicatesAndExactMatching) {
    VYComponentPropertyListenersRef c = nullptr;
    ASSERT_EQ(VYComponentPropertyListenerCollectionCreate(&c), kErrNone);
    EXPECT_TRUE(VYComponentPropertyListenerCollectionIsEmpty(c));
    std::vector<Heard> log;
    Ear a{"a", &log}, b{"b", &log};
    // A made-up value, since these tests run without a component. recordingListener only stores
    // it, and the expected logs check that it is handed through unchanged.
    auto* ci = reinterpret_cast<ComponentInstance>(uintptr_t{7});
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kVolume, recordingListener, &a),
              kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kFixed, recordingListener, &b),
              kErrNone);
    // The same class, ID, procedure and refcon as the first add. It is accepted as a second entry,
    // so a single notification calls the listener twice.
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kVolume, recordingListener, &a),
              kErrNone);
    EXPECT_FALSE(VYComponentPropertyListenerCollectionIsEmpty(c));
    // A listener without a procedure is refused when it is added, so notifying never meets one.
    EXPECT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kVolume, nullptr, &a), kErrParam);

    ASSERT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(c, ci, kClass, kVolume, nullptr, 0),
              kErrNone);
    EXPECT_EQ(log, (std::vector<Heard>{{ci, kClass, kVolume, "a"}, {ci, kClass, kVolume, "a"}}));
    log.clear();
    // Finding no match is a success, not an error: the ID is known but the class differs, so
    // nobody is called.
    ASSERT_EQ(
        VYComponentPropertyListenerCollectionNotifyListeners(c, ci, FourCC("othr"), kVolume, nullptr, 0),
        kErrNone);
    EXPECT_TRUE(log.empty());
    // A duplicate is removed one at a time.
    ASSERT_EQ(VYComponentPropertyListenerCollectionRemoveListener(c, kClass, kVolume, recordingListener, &a),
              kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(c, ci, kClass, kVolume, nullptr, 0),
              kErrNone);
    // Two equal entries minus one removed leaves one call.
    EXPECT_EQ(log.size(), 1u);
    // A different refcon is a different listener.
    EXPECT_EQ(VYComponentPropertyListenerCollectionRemoveListener(c, kClass, kVolume, recordingListener, &b),
              kErrParam);
    VYComponentPropertyListenerCollectionRelease(c);
}

// A listener that removes itself, adds another and notifies again from inside the call.
struct Reentrant {
    // Filled in by the create call in the test before any listener can use it. The callbacks reach
    // the collection through this refcon because they are not given it as an argument.
    VYComponentPropertyListenersRef c;
    int calls = 0;
    int otherCalls = 0;
};
void otherListener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refcon) {
    ++static_cast<Reentrant*>(refcon)->otherCalls;
}
// The order matters. It removes itself before notifying again; otherwise the inner notification
// would call it once more and recurse without end. otherListener is added before the inner
// notification so that this one can reach it.
void reentrantListener(ComponentInstance ci, ComponentPropertyClass c, ComponentPropertyID id, void* refcon) {
    auto* r = static_cast<Reentrant*>(refcon);
    ++r->calls;
    EXPECT_EQ(VYComponentPropertyListenerCollectionRemoveListener(r->c, c, id, reentrantListener, r), kErrNone);
    EXPECT_EQ(VYComponentPropertyListenerCollectionAddListener(r->c, c, id, otherListener, r), kErrNone);
    EXPECT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(r->c, ci, c, id, nullptr, 0), kErrNone);
}

TEST(ListenerCollection, ListenersMayReenter) {
    Reentrant r;
    ASSERT_EQ(VYComponentPropertyListenerCollectionCreate(&r.c), kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(r.c, kClass, kVolume, reentrantListener, &r),
              kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(r.c, nullptr, kClass, kVolume, nullptr, 0),
              kErrNone);
    // The outer notification calls reentrantListener, whose inner one calls otherListener. Back in
    // the outer pass, the newly added listener is not visited, so each count is 1.
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.otherCalls, 1);  // from the inner notification only
    ASSERT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(r.c, nullptr, kClass, kVolume, nullptr, 0),
              kErrNone);
    EXPECT_EQ(r.calls, 1);
    // The change made during the first notification lasts: only otherListener is left, so its
    // count goes from 1 to 2 and the other stays at 1.
    EXPECT_EQ(r.otherCalls, 2);
    VYComponentPropertyListenerCollectionRelease(r.c);
}

// Two listeners for the same property differ only in how they were added. "now" is called at once
// whatever the flags, while "later" can be queued, but only in a deferrable collection and only
// when the notification asks for it.
TEST(ListenerCollection, DeferredNotificationsWaitForDispatchAndMerge) {
    VYComponentPropertyListenersRef c = nullptr;
    ASSERT_EQ(VYComponentPropertyListenerCollectionCreate(&c), kErrNone);
    std::vector<Heard> log;
    Ear now{"now", &log}, later{"later", &log};
    // Two made-up instances, needed because merging goes by instance as well as by property.
    auto* one = reinterpret_cast<ComponentInstance>(uintptr_t{1});
    auto* two = reinterpret_cast<ComponentInstance>(uintptr_t{2});
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kVolume, recordingListener, &now),
              kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddDeferredListener(c, kClass, kVolume, recordingListener,
                                                                       &later),
              kErrNone);

    // Not deferrable yet: the deferred listener is called at once.
    ASSERT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(c, one, kClass, kVolume, nullptr,
                                                                   kComponentPropertyNotifyDeferred),
              kErrNone);
    EXPECT_EQ(log.size(), 2u);
    log.clear();

    // From here on the deferred flag takes effect. The same notification that called both
    // listeners a moment ago now calls only "now" and queues "later".
    ASSERT_EQ(VYComponentPropertyListenerCollectionMakeDeferrable(c, 4), kErrNone);
    const UInt32 defer = kComponentPropertyNotifyDeferred;
    VYComponentPropertyListenerCollectionNotifyListeners(c, one, kClass, kVolume, nullptr, defer);
    VYComponentPropertyListenerCollectionNotifyListeners(c, one, kClass, kVolume, nullptr, defer);  // merged
    VYComponentPropertyListenerCollectionNotifyListeners(c, two, kClass, kVolume, nullptr, defer);
    VYComponentPropertyListenerCollectionNotifyListeners(c, two, kClass, kVolume, nullptr,
                                                         0);  // same thread: now
    // Four notifications give "now" four entries. "later" appears once, from the last one, which
    // carried no deferred flag.
    EXPECT_EQ(log, (std::vector<Heard>{{one, kClass, kVolume, "now"},
                                       {one, kClass, kVolume, "now"},
                                       {two, kClass, kVolume, "now"},
                                       {two, kClass, kVolume, "now"},
                                       {two, kClass, kVolume, "later"}}));
    log.clear();
    ASSERT_EQ(VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(c), kErrNone);
    // Three deferred notifications left two queued calls: the two for one were merged, and the one
    // for two stayed separate. The immediate call for two did not cancel its queued one, and the
    // queue is emptied in the order it was filled.
    EXPECT_EQ(log, (std::vector<Heard>{{one, kClass, kVolume, "later"}, {two, kClass, kVolume, "later"}}));
    log.clear();
    // The queue was emptied by the previous dispatch. Dispatching with nothing pending succeeds
    // and calls nobody.
    ASSERT_EQ(VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(c), kErrNone);
    EXPECT_TRUE(log.empty());

    // Removing a listener drops what was queued for it; releasing drops the rest.
    VYComponentPropertyListenerCollectionNotifyListeners(c, one, kClass, kVolume, nullptr, defer);
    ASSERT_EQ(
        VYComponentPropertyListenerCollectionRemoveListener(c, kClass, kVolume, recordingListener, &later),
        kErrNone);
    // Discards the entry that "now" logged at once for the notification above, so anything found
    // after the dispatch could only have come from the queue.
    log.clear();
    VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(c);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddDeferredListener(c, kClass, kVolume, recordingListener,
                                                                       &later),
              kErrNone);
    // Leaves a call pending on purpose, so the release below has to discard a queue that is not
    // empty.
    VYComponentPropertyListenerCollectionNotifyListeners(c, one, kClass, kVolume, nullptr, defer);
    VYComponentPropertyListenerCollectionRelease(c);
}

TEST(ListenerCollection, NullCollectionIsRefused) {
    EXPECT_EQ(VYComponentPropertyListenerCollectionCreate(nullptr), kErrParam);
    EXPECT_EQ(VYComponentPropertyListenerCollectionAddListener(nullptr, kClass, kVolume, recordingListener,
                                                               nullptr),
              kErrParam);
    EXPECT_EQ(
        VYComponentPropertyListenerCollectionNotifyListeners(nullptr, nullptr, kClass, kVolume, nullptr, 0),
        kErrParam);
    EXPECT_EQ(VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(nullptr), kErrParam);
    // A missing collection counts as empty, and releasing null below does nothing. PropClose
    // depends on the latter when no listener was ever added.
    EXPECT_TRUE(VYComponentPropertyListenerCollectionIsEmpty(nullptr));
    VYComponentPropertyListenerCollectionRelease(nullptr);
}

TEST(ComponentPropertyCalls, AComponentWithoutPropertiesAnswersBadSelector) {
    static Component plain = RegisterComponentWithEntry(
        {{FourCC("tnop"), FourCC("tnop"), 0, 0, 0},
         [](ComponentParameters* p, void*) -> VYStatus {
             return p->what == kComponentOpenSelect || p->what == kComponentCloseSelect
                        ? kErrNone
                        : kErrBadComponentSelector;
         },
         "Plain",
         nullptr,
         1});
    ComponentInstance ci = OpenComponent(plain);
    ASSERT_NE(ci, nullptr);
    SInt32 v = 0;
    // The component's own answer comes back unchanged, so a caller can tell "has no properties at
    // all" from kErrPropertyNotSupported, which means that this one is unknown.
    EXPECT_EQ(VYGetComponentProperty(ci, kClass, kVolume, 4, &v, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(VYAddComponentPropertyListener(ci, kClass, kVolume, recordingListener, nullptr),
              kErrBadComponentSelector);
    CloseComponent(ci);
}

// A component whose property list is the records its component refcon points at.
struct ListedProperties {
    // Records of 20 bytes laid end to end with no count or terminator, so the number of properties
    // is the size divided by 20. Empty means that the component lists none.
    std::vector<UInt8> records;
};
// Writes five 32-bit fields in this order: class, ID, value type, value size and flags. They are
// stored big-endian whatever the host's byte order. Type and size are fixed because the tests vary
// only the identity and the flags.
void AddRecord(ListedProperties* l, OSType cls, OSType id, UInt32 flags) {
    UInt8 r[20];
    StoreBE32(r, cls);
    StoreBE32(r + 4, id);
    StoreBE32(r + 8, FourCC("long"));
    StoreBE32(r + 12, 4);
    StoreBE32(r + 16, flags);
    l->records.insert(l->records.end(), r, r + 20);
}
VYStatus ListingDispatch(ComponentParameters* p, void* storage) {
    if (p->what == kComponentOpenSelect) {
        auto self = FromComponentSlot<ComponentInstance>(p->params[0]);
        // The storage is the list that the registration's refcon points at, not a block of its
        // own. That is why closing frees nothing and why the list must outlive the instance.
        SetComponentInstanceStorage(self, reinterpret_cast<void*>(GetComponentRefcon(self)));
        return kErrNone;
    }
    if (p->what == kComponentCloseSelect) return kErrNone;
    if (p->what != kComponentGetComponentPropertySelect) return kErrBadComponentSelector;
    const auto cls = FromComponentSlot<OSType>(p->params[0]), id = FromComponentSlot<OSType>(p->params[1]);
    // The only property served is the list itself. The properties named in the records cannot be
    // read through this component; it only describes them.
    if (cls != FourCC("pnfo") || id != FourCC("list")) return kErrPropertyNotSupported;
    const auto* l = static_cast<const ListedProperties*>(storage);
    BKDataRef data = BKDataCreate(nullptr, l->records.data(), static_cast<BKIndex>(l->records.size()));
    // Hands back the data object's reference, not its bytes, by copying the pointer into the
    // caller's buffer. It is not released here, so the created reference passes to the caller.
    std::memcpy(FromComponentSlot<void*>(p->params[3]), &data, sizeof data);
    return kErrNone;
}

std::string StringValue(BKDictionaryRef d, const char* key) {
    BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
    auto v = static_cast<BKStringRef>(BKDictionaryGetValue(d, k));
    BKRelease(k);
    char buffer[16] = {};
    if (!v || !BKStringGetCString(v, buffer, sizeof buffer, kBKStringEncodingUTF8)) return "<none>";
    return buffer;
}
// The array still belongs to d and must not be used after d is released. The cast checks no type.
BKArrayRef ArrayValue(BKDictionaryRef d, const char* key) {
    BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
    auto v = static_cast<BKArrayRef>(BKDictionaryGetValue(d, k));
    BKRelease(k);
    return v;
}

// The instance's own properties first, then those of its base that it does not list itself.
TEST(InterfaceDictionary, ListsTheInstanceThenWhatItsBaseAdds) {
    // Static because the components keep plain pointers to them as refcons. "nrml/enab" is in both
    // derived and base with different flags, which reveals whose record wins.
    static ListedProperties derived, base, none;
    AddRecord(&derived, FourCC("area"), FourCC("widt"), 0xA);
    AddRecord(&derived, FourCC("nrml"), FourCC("enab"), 0x8);
    AddRecord(&base, FourCC("nrml"), FourCC("enab"), 0xA);
    AddRecord(&base, FourCC("nrml"), FourCC("layr"), 0x10A);
    ComponentInstance instances[3] = {};
    ListedProperties* lists[3] = {&derived, &base, &none};
    for (int i = 0; i < 3; ++i) {
        // Adding i gives each component its own type, so the three registrations stay distinct.
        const OSType type = FourCC("tls0") + static_cast<OSType>(i);
        Component c =
            RegisterComponentWithEntry({{type, type, 0, 0, 0}, ListingDispatch, "Listing", nullptr, 1});
        ASSERT_NE(c, nullptr);
        SetComponentRefcon(c, reinterpret_cast<RefConType>(lists[i]));
        instances[i] = OpenComponent(c);
        ASSERT_NE(instances[i], nullptr);
    }
    struct Case {
        ComponentInstance self, base;
        std::vector<std::string> properties;  // class/ID, CanWrite
    };
    // In the first case derived's own "nrml/enab" has 0x8 and reads as not writable; base's record
    // for it has 0xA and would read as writable, but is left out. "nrml/layr" is only in base and
    // follows at the end. In the third case the instance lists nothing, so base's "nrml/enab"
    // appears and is writable.
    const Case cases[] = {
        {instances[0], instances[1], {"area/widt 1", "nrml/enab 0", "nrml/layr 1"}},
        {instances[0], nullptr, {"area/widt 1", "nrml/enab 0"}},
        {instances[2], instances[1], {"nrml/enab 1", "nrml/layr 1"}},
        {instances[2], nullptr, {}},
    };
    for (const Case& c : cases) {
        BKDictionaryRef d = nullptr;
        ASSERT_EQ(kErrNone, CopyComponentInterfaceDictionary(&d, c.self, c.base, 0));
        BKArrayRef properties = ArrayValue(d, "Properties");
        std::vector<std::string> seen;
        for (BKIndex i = 0; i < BKArrayGetCount(properties); ++i) {
            auto e = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(properties, i));
            BKStringRef k = BKStringCreateWithCString(nullptr, "CanWrite", kBKStringEncodingUTF8);
            const bool canWrite = BKBooleanGetValue(static_cast<BKBooleanRef>(BKDictionaryGetValue(e, k)));
            BKRelease(k);
            // Builds text like "area/widt 1", so one vector comparison covers order, identity and
            // writability. The bit 0x2 in the flags makes the difference: 0xA gives 1 and 0x8
            // gives 0.
            seen.push_back(StringValue(e, "Class") + "/" + StringValue(e, "ID") + (canWrite ? " 1" : " 0"));
        }
        EXPECT_EQ(c.properties, seen);
        EXPECT_EQ(0, BKArrayGetCount(ArrayValue(d, "Messages")));
        BKRelease(d);
    }
    // Starts as a non-null dummy so that the null found afterwards proves the failing call cleared
    // it. The last argument has to be 0; passing 1 is what makes this call fail.
    BKDictionaryRef d = reinterpret_cast<BKDictionaryRef>(1);
    EXPECT_EQ(kErrParam, CopyComponentInterfaceDictionary(&d, instances[0], nullptr, 1));
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(kErrParam, CopyComponentInterfaceDictionary(&d, nullptr, nullptr, 0));
    EXPECT_EQ(kErrParam, CopyComponentInterfaceDictionary(nullptr, instances[0], nullptr, 0));
    for (ComponentInstance ci : instances)
        CloseComponent(ci);
}

}  // namespace

namespace {

// An interface description read from an XML property list: "ObjectMetaData"'s entries in order, an
// empty "Messages" when it has none, and refusals of what is not such a description.
TEST(InterfaceDictionary, ReadFromAnXMLDescription) {
    // Has "Properties" but deliberately no "Messages", and carries a "version" key that is
    // neither, to show that other entries are kept.
    const std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Vistrel//DTD PLIST 1.0//EN\" \"http://www.vistrel.org/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><key>ObjectMetaData</key><dict><key>version</key><integer>1</integer>"
        "<key>Properties</key><array>"
        "<dict><key>Name</key><string>Height</string><key>ID</key><string>hght</string></dict>"
        "<dict><key>Name</key><string>Name</string><key>CanWrite</key><false/></dict>"
        "</array></dict></dict></plist>\n";
    BKDictionaryRef d = nullptr;
    ASSERT_EQ(CreateComponentInterfaceDictionaryFromXMLData(good.data(), static_cast<UInt32>(good.size()), &d),
              kErrNone);
    ASSERT_NE(d, nullptr);
    // Captures d by reference and returns a borrowed value, so its results are valid only until
    // the BKRelease(d) below.
    const auto value = [&](const char* key) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        BKTypeRef v = BKDictionaryGetValue(d, k);
        BKRelease(k);
        return v;
    };
    auto properties = static_cast<BKArrayRef>(value("Properties"));
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(BKArrayGetCount(properties), 2);
    auto messages = static_cast<BKArrayRef>(value("Messages"));
    ASSERT_NE(messages, nullptr);
    // The cast above accepts any object, so the type is checked before the object is counted as an
    // array.
    EXPECT_EQ(BKGetTypeID(messages), BKArrayGetTypeID());
    EXPECT_EQ(BKArrayGetCount(messages), 0);
    EXPECT_NE(value("version"), nullptr);
    BKRelease(d);

    struct Case {
        const char* what;
        std::string xml;
    };
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The cases fail at different depths: text that does not parse, a root of the wrong type,
    // "ObjectMetaData" missing or of the wrong type, a list that is not an array, and an array
    // entry that is not a dictionary.
    const Case bad[] = {
        {"no ObjectMetaData", head + "<dict><key>Other</key><dict/></dict></plist>"},
        {"ObjectMetaData not a dictionary", head + "<dict><key>ObjectMetaData</key><string>x</string></dict></plist>"},
        {"Properties not an array",
         head + "<dict><key>ObjectMetaData</key><dict><key>Properties</key><integer>3</integer></dict></dict></plist>"},
        {"an entry not a dictionary",
         head + "<dict><key>ObjectMetaData</key><dict><key>Messages</key><array><string>x</string></array>"
                "</dict></dict></plist>"},
        {"a root array", head + "<array/></plist>"},
        {"not XML", "<plist"},
        {"an entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"b\">]><plist version=\"1.0\"><dict/></plist>"},
    };
    for (const Case& c : bad) {
        // The address of d serves only as a non-null dummy and is never used as a dictionary. A
        // refused description must overwrite it with null, so a caller never keeps a stale
        // reference.
        BKDictionaryRef out = reinterpret_cast<BKDictionaryRef>(&d);
        EXPECT_EQ(CreateComponentInterfaceDictionaryFromXMLData(c.xml.data(), static_cast<UInt32>(c.xml.size()), &out),
                  kErrParam)
            << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // Even a valid description is refused when there is nowhere to put the result.
    EXPECT_EQ(CreateComponentInterfaceDictionaryFromXMLData(good.data(), static_cast<UInt32>(good.size()), nullptr),
              kErrParam);
}

}  // namespace
