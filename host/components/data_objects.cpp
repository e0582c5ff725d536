// The host's data-object service (see data_objects.h).
#include "host/components/data_objects.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct DataClass {
    OSType code;
    std::string name;
    VYDataObjectClassRecord record;
};

std::mutex gLock;  // the class table (classes are never removed, so a found class stays)
std::vector<std::unique_ptr<DataClass>>& Classes() {
    static auto* classes = new std::vector<std::unique_ptr<DataClass>>;
    return *classes;
}

const DataClass* ClassOf(VYDataObjectClassID id) {
    std::lock_guard hold(gLock);
    if (id == 0 || id > Classes().size()) return nullptr;
    return Classes()[id - 1].get();
}

}  // namespace

struct VYDataObjectRecord {
    std::atomic<UInt32> count{1};
    VYDataObjectClassID classID = 0;
    const DataClass* dataClass = nullptr;
    std::unique_ptr<unsigned char[]> data;
};

namespace {

VYDataObjectRef NewInstance(VYDataObjectClassID id, const DataClass* c) {
    auto* o = new (std::nothrow) VYDataObjectRecord;
    if (!o) return nullptr;
    o->classID = id;
    o->dataClass = c;
    // Never empty, so the data has an address even for a class of no data; aligned as new[] aligns.
    o->data.reset(new (std::nothrow) unsigned char[c->record.instanceSize ? c->record.instanceSize : 1]());
    if (!o->data) {
        delete o;
        return nullptr;
    }
    return o;
}

}  // namespace

VYStatus VYDataObjectRegisterClass(OSType classCode, const char* name, const VYDataObjectClassRecord* record,
                                   VYDataObjectClassID* outClass) {
    if (!record || !record->construct || !record->dispatch || !name || !*name || !outClass ||
        record->instanceSize > kVYDataObjectMaxInstanceSize)
        return kErrParam;
    std::lock_guard hold(gLock);
    auto& classes = Classes();
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i]->code == classCode) {
            *outClass = static_cast<VYDataObjectClassID>(i + 1);
            return kErrNone;
        }
    classes.push_back(std::make_unique<DataClass>(DataClass{classCode, name, *record}));
    *outClass = static_cast<VYDataObjectClassID>(classes.size());
    return kErrNone;
}

VYDataObjectClassID VYDataObjectFindClass(OSType classCode) {
    std::lock_guard hold(gLock);
    auto& classes = Classes();
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i]->code == classCode) return static_cast<VYDataObjectClassID>(i + 1);
    return 0;
}

VYStatus VYDataObjectCreate(VYDataObjectClassID classID, const VYDataObjectEntryList* entries,
                            VYDataObjectRef* outInstance) {
    if (!outInstance) return kErrParam;
    *outInstance = nullptr;
    const DataClass* c = ClassOf(classID);
    if (!c) return kVYDataObjectClassNotFound;
    VYDataObjectRef o = NewInstance(classID, c);
    if (!o) return kErrMemFull;
    const VYStatus err = c->record.construct(o, o->data.get(), entries);
    if (err != kErrNone) {
        delete o;  // never constructed: nothing to finalize
        return err;
    }
    *outInstance = o;
    return kErrNone;
}

VYStatus VYDataObjectCopy(VYDataObjectRef source, VYDataObjectRef* outInstance) {
    if (!source || !outInstance) return kErrParam;
    *outInstance = nullptr;
    const DataClass* c = source->dataClass;
    if (!c->record.copy) return kErrUnimplemented;
    VYDataObjectRef o = NewInstance(source->classID, c);
    if (!o) return kErrMemFull;
    const VYStatus err = c->record.copy(source, source->data.get(), o, o->data.get());
    if (err != kErrNone) {
        delete o;
        return err;
    }
    *outInstance = o;
    return kErrNone;
}

VYDataObjectRef VYDataObjectRetain(VYDataObjectRef instance) {
    if (instance) instance->count.fetch_add(1, std::memory_order_relaxed);
    return instance;
}

void VYDataObjectRelease(VYDataObjectRef instance) {
    if (!instance) return;
    const UInt32 was = instance->count.fetch_sub(1, std::memory_order_acq_rel);
    if (was == 0) {
        std::fprintf(stderr, "VYDataObjectRelease: an instance released more often than retained\n");
        std::abort();
    }
    if (was != 1) return;
    if (instance->dataClass->record.finalize) instance->dataClass->record.finalize(instance, instance->data.get());
    delete instance;
}

UInt32 VYDataObjectGetRetainCount(VYDataObjectRef instance) {
    return instance ? instance->count.load(std::memory_order_relaxed) : 0;
}

Boolean VYDataObjectEqual(VYDataObjectRef a, VYDataObjectRef b) {
    if (a == b) return a != nullptr;
    if (!a || !b || a->classID != b->classID || !a->dataClass->record.equal) return false;
    return a->dataClass->record.equal(a, a->data.get(), b, b->data.get()) ? 1 : 0;
}

BKStringRef VYDataObjectCopyDescription(VYDataObjectRef instance) {
    if (!instance) return nullptr;
    if (instance->dataClass->record.copyDebugDescription) {
        if (BKStringRef s = instance->dataClass->record.copyDebugDescription(instance, instance->data.get())) return s;
    }
    char text[256];
    std::snprintf(text, sizeof text, "<%s %p>", instance->dataClass->name.c_str(), static_cast<void*>(instance));
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
}

VYDataObjectClassID VYDataObjectGetClass(VYDataObjectRef instance) {
    return instance ? instance->classID : 0;
}

void* VYDataObjectGetData(VYDataObjectRef instance) {
    return instance ? instance->data.get() : nullptr;
}

VYStatus VYDataObjectSendMessage(VYDataObjectRef instance, UInt32 messageClass, UInt32 messageID,
                                 VYDataObjectEntryList* entries) {
    if (!instance) return kErrParam;
    return instance->dataClass->record.dispatch(instance, instance->data.get(), messageClass, messageID, entries);
}
