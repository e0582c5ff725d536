// The data-object service over a small class shaped like the capture contexts: instances of one device
// share one state, equality by the state's UID, messages through the class's dispatch, finalize on the
// last release, and a construction that fails leaving nothing behind.
#include "host/components/data_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/bedrock/bkbase.h"

namespace {

constexpr UInt32 kEntryClass = FourCC("acxt");

// One state per UID, shared by every instance constructed for it.
struct SharedState {
    std::string uid;
    int clients = 0;
};
std::map<std::string, std::unique_ptr<SharedState>> gStates;
std::vector<std::string> gFinalized;  // the UIDs of the instances finalized, in order

struct InstanceData {
    SharedState* state;
};

// Entries: 'uid ' of type 'cstr' (a const char*) is required; 'fail' makes the construction fail after
// it has read everything (so nothing shared may be left).
VYStatus Construct(VYDataObjectRef, void* data, const VYDataObjectEntryList* entries) {
    const char* uid = nullptr;
    bool fail = false;
    for (UInt32 i = 0; entries && i < entries->count; ++i) {
        const VYDataObjectEntry& e = entries->entries[i];
        if (e.propertyClass != kEntryClass) continue;
        if (e.propertyID == FourCC("uid ") && e.valueType == FourCC("cstr") && e.size == sizeof(const char*))
            std::memcpy(&uid, e.data, sizeof uid);
        if (e.propertyID == FourCC("fail")) fail = true;
    }
    if (!uid || fail) return kErrParam;
    auto& slot = gStates[uid];
    if (!slot) slot = std::make_unique<SharedState>(SharedState{uid, 0});
    ++slot->clients;
    static_cast<InstanceData*>(data)->state = slot.get();
    return kErrNone;
}

void Finalize(VYDataObjectRef, void* data) {
    SharedState* s = static_cast<InstanceData*>(data)->state;
    gFinalized.push_back(s->uid);
    if (--s->clients == 0) gStates.erase(s->uid);
}

VYStatus Copy(VYDataObjectRef, void*, VYDataObjectRef, void*) {
    return kErrUnimplemented;
}

Boolean Equal(VYDataObjectRef, void* a, VYDataObjectRef, void* b) {
    const SharedState* x = static_cast<InstanceData*>(a)->state;
    const SharedState* y = static_cast<InstanceData*>(b)->state;
    return !x->uid.empty() && !y->uid.empty() && x->uid == y->uid;
}

BKStringRef Describe(VYDataObjectRef, void* data) {
    const std::string text = "<context " + static_cast<InstanceData*>(data)->state->uid + ">";
    return BKStringCreateWithCString(nullptr, text.c_str(), kBKStringEncodingUTF8);
}

// 'prop'/'get ' answers 'ncli' (the state's clients, UInt32); anything else is unknown.
VYStatus Dispatch(VYDataObjectRef, void* data, UInt32 messageClass, UInt32 messageID, VYDataObjectEntryList* list) {
    if (messageClass != FourCC("prop") || messageID != FourCC("get ")) return kVYDataObjectClassNotFound;
    for (UInt32 i = 0; i < list->count; ++i) {
        VYDataObjectEntry& e = list->entries[i];
        if (e.propertyClass != kEntryClass || e.propertyID != FourCC("ncli")) return e.status = kVYDataObjectClassNotFound;
        e.valueType = FourCC("long");
        const UInt32 clients = static_cast<UInt32>(static_cast<InstanceData*>(data)->state->clients);
        if (e.data) {
            if (e.size < sizeof clients) return e.status = -210;
            std::memcpy(e.data, &clients, sizeof clients);
        }
        e.size = sizeof clients;
        e.status = 0;
    }
    return kErrNone;
}

const VYDataObjectClassRecord kRecord = {nullptr, Construct, Finalize, Copy,     Equal, nullptr,
                                         nullptr, Describe,  sizeof(InstanceData), Dispatch};

VYDataObjectClassID TestClass() {
    VYDataObjectClassID id = 0;
    EXPECT_EQ(VYDataObjectRegisterClass(FourCC("tcxt"), "VYTestContext", &kRecord, &id), kErrNone);
    return id;
}

struct Made {
    VYStatus status;
    VYDataObjectRef instance;
};
Made Make(const char* uid, bool fail = false) {
    VYDataObjectEntry entries[2] = {
        {kEntryClass, FourCC("uid "), FourCC("cstr"), sizeof(const char*), &uid, 0, 0},
        {kEntryClass, FourCC("fail"), 0, 0, nullptr, 0, 0},
    };
    VYDataObjectEntryList list{fail ? 2u : (uid ? 1u : 0u), entries};
    Made m{0, reinterpret_cast<VYDataObjectRef>(1)};
    m.status = VYDataObjectCreate(TestClass(), &list, &m.instance);
    return m;
}

UInt32 Clients(VYDataObjectRef instance) {
    UInt32 value = 0;
    VYDataObjectEntry e{kEntryClass, FourCC("ncli"), 0, sizeof value, &value, -1, 0};
    VYDataObjectEntryList list{1, &e};
    EXPECT_EQ(VYDataObjectSendMessage(instance, FourCC("prop"), FourCC("get "), &list), kErrNone);
    EXPECT_EQ(e.valueType, FourCC("long"));
    EXPECT_EQ(e.status, 0);
    return value;
}

TEST(DataObjects, InstancesOfOneDeviceShareTheirStateAndCompareByIt) {
    gFinalized.clear();
    Made a = Make("mic"), b = Make("mic"), c = Make("speaker");
    ASSERT_EQ(a.status, kErrNone);
    ASSERT_EQ(b.status, kErrNone);
    ASSERT_EQ(c.status, kErrNone);
    EXPECT_NE(a.instance, b.instance);
    EXPECT_EQ(static_cast<InstanceData*>(VYDataObjectGetData(a.instance))->state,
              static_cast<InstanceData*>(VYDataObjectGetData(b.instance))->state);
    EXPECT_EQ(Clients(a.instance), 2u);
    EXPECT_EQ(Clients(c.instance), 1u);
    EXPECT_TRUE(VYDataObjectEqual(a.instance, b.instance));
    EXPECT_FALSE(VYDataObjectEqual(a.instance, c.instance));
    EXPECT_FALSE(VYDataObjectEqual(a.instance, nullptr));
    EXPECT_EQ(VYDataObjectGetClass(a.instance), TestClass());

    // Counts: a retain keeps the instance past its creator's release.
    EXPECT_EQ(VYDataObjectGetRetainCount(a.instance), 1u);
    EXPECT_EQ(VYDataObjectRetain(a.instance), a.instance);
    EXPECT_EQ(VYDataObjectGetRetainCount(a.instance), 2u);
    VYDataObjectRelease(a.instance);
    EXPECT_TRUE(gFinalized.empty());
    // Finalize runs at each last release, in that order; the shared state goes with its last client.
    VYDataObjectRelease(b.instance);
    EXPECT_EQ(gStates.count("mic"), 1u);
    VYDataObjectRelease(c.instance);
    VYDataObjectRelease(a.instance);
    EXPECT_EQ(gFinalized, (std::vector<std::string>{"mic", "speaker", "mic"}));
    EXPECT_TRUE(gStates.empty());
    VYDataObjectRelease(nullptr);
    EXPECT_EQ(VYDataObjectRetain(nullptr), nullptr);
}

TEST(DataObjects, AFailedConstructionLeavesNothing) {
    gFinalized.clear();
    for (const bool fail : {false, true}) {
        Made m = Make(fail ? "mic" : nullptr, fail);  // no UID; a UID and then a failure
        EXPECT_EQ(m.status, kErrParam);
        EXPECT_EQ(m.instance, nullptr);
    }
    EXPECT_TRUE(gFinalized.empty());  // never constructed, never finalized
    // (The class's own construct left its state behind on the late failure: a class cleans up itself.)
    gStates.clear();
    VYDataObjectRef copy = reinterpret_cast<VYDataObjectRef>(1);
    Made a = Make("mic");
    EXPECT_EQ(VYDataObjectCopy(a.instance, &copy), kErrUnimplemented);
    EXPECT_EQ(copy, nullptr);
    VYDataObjectRelease(a.instance);
}

TEST(DataObjects, RegistrationMessagesAndDescriptions) {
    const VYDataObjectClassID id = TestClass();
    ASSERT_NE(id, 0u);
    // Once a process: the code registered again answers the first class, whatever record comes with it.
    VYDataObjectClassRecord other = kRecord;
    other.instanceSize = 1000;
    VYDataObjectClassID again = 0;
    ASSERT_EQ(VYDataObjectRegisterClass(FourCC("tcxt"), "Other", &other, &again), kErrNone);
    EXPECT_EQ(again, id);
    EXPECT_EQ(VYDataObjectFindClass(FourCC("tcxt")), id);
    EXPECT_EQ(VYDataObjectFindClass(FourCC("none")), 0u);

    struct Refusal {
        const char* what;
        VYDataObjectClassRecord record;
        const char* name;
    };
    VYDataObjectClassRecord noConstruct = kRecord, noDispatch = kRecord, huge = kRecord;
    noConstruct.construct = nullptr;
    noDispatch.dispatch = nullptr;
    huge.instanceSize = kVYDataObjectMaxInstanceSize + 1;
    for (const Refusal& r : {Refusal{"no construct", noConstruct, "A"}, Refusal{"no dispatch", noDispatch, "B"},
                             Refusal{"too large", huge, "C"}, Refusal{"no name", kRecord, ""}}) {
        VYDataObjectClassID out = 0;
        EXPECT_EQ(VYDataObjectRegisterClass(FourCC("bad!"), r.name, &r.record, &out), kErrParam) << r.what;
    }
    VYDataObjectRef none = reinterpret_cast<VYDataObjectRef>(1);
    EXPECT_EQ(VYDataObjectCreate(9999, nullptr, &none), kVYDataObjectClassNotFound);
    EXPECT_EQ(none, nullptr);

    Made a = Make("mic");
    // Messages: an unknown class or property, a buffer too small, a size query.
    VYDataObjectEntryList empty{0, nullptr};
    EXPECT_EQ(VYDataObjectSendMessage(a.instance, FourCC("obj "), FourCC("set "), &empty), kVYDataObjectClassNotFound);
    VYDataObjectEntry unknown{kEntryClass, FourCC("what"), 0, 4, nullptr, 0, 0};
    VYDataObjectEntryList one{1, &unknown};
    EXPECT_EQ(VYDataObjectSendMessage(a.instance, FourCC("prop"), FourCC("get "), &one), kVYDataObjectClassNotFound);
    EXPECT_EQ(unknown.status, kVYDataObjectClassNotFound);
    UInt16 small = 0;
    VYDataObjectEntry tight{kEntryClass, FourCC("ncli"), 0, sizeof small, &small, 0, 0};
    one.entries = &tight;
    EXPECT_EQ(VYDataObjectSendMessage(a.instance, FourCC("prop"), FourCC("get "), &one), -210);
    VYDataObjectEntry sizeOnly{kEntryClass, FourCC("ncli"), 0, 0, nullptr, 0, 0};
    one.entries = &sizeOnly;
    EXPECT_EQ(VYDataObjectSendMessage(a.instance, FourCC("prop"), FourCC("get "), &one), kErrNone);
    EXPECT_EQ(sizeOnly.size, 4u);
    EXPECT_EQ(VYDataObjectSendMessage(nullptr, FourCC("prop"), FourCC("get "), &one), kErrParam);

    BKStringRef d = VYDataObjectCopyDescription(a.instance);
    char text[64] = {};
    BKStringGetCString(d, text, sizeof text, kBKStringEncodingUTF8);
    EXPECT_STREQ(text, "<context mic>");
    BKRelease(d);
    VYDataObjectRelease(a.instance);
}

}  // namespace
