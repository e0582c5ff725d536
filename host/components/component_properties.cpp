#include "host/components/component_properties.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

VYStatus VYGetComponentPropertyInfo(ComponentInstance ci, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* outType,
                                           ByteCount* outSize, UInt32* outFlags) {
    return CallComponent(ci, kComponentGetComponentPropertyInfoSelect, propClass, propID, outType, outSize,
                         outFlags);
}
VYStatus VYGetComponentProperty(ComponentInstance ci, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                       ByteCount* outSizeUsed) {
    return CallComponent(ci, kComponentGetComponentPropertySelect, propClass, propID, bufferSize, buffer,
                         outSizeUsed);
}
VYStatus VYSetComponentProperty(ComponentInstance ci, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value) {
    return CallComponent(ci, kComponentSetComponentPropertySelect, propClass, propID, size, value);
}
VYStatus VYAddComponentPropertyListener(ComponentInstance ci, ComponentPropertyClass propClass,
                                               ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                               void* refcon) {
    return CallComponent(ci, kComponentAddComponentPropertyListenerSelect, propClass, propID, proc, refcon);
}
VYStatus VYRemoveComponentPropertyListener(ComponentInstance ci, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID,
                                                  ComponentPropertyListenerProc proc, void* refcon) {
    return CallComponent(ci, kComponentRemoveComponentPropertyListenerSelect, propClass, propID, proc,
                         refcon);
}

namespace {
struct Listener {
    ComponentPropertyClass propClass;
    ComponentPropertyID propID;
    ComponentPropertyListenerProc proc;
    void* refcon;
    bool deferred;
    std::thread::id addedBy;
    // Under the collection's lock:
    bool removed = false;
    int running = 0;  // calls in progress
};

struct Pending {
    std::shared_ptr<Listener> listener;
    ComponentInstance instance;
    ComponentPropertyClass propClass;
    ComponentPropertyID propID;
};
}  // namespace

struct VYComponentPropertyListenerCollectionRecord {
    std::atomic<long> references{1};
    std::mutex lock;
    std::condition_variable quiet;  // signalled when a listener call ends
    std::vector<std::shared_ptr<Listener>> listeners;
    std::deque<Pending> pending;
    bool deferrable = false;
};

namespace {
using Collection = VYComponentPropertyListenerCollectionRecord;

// Collections whose listeners the current thread is running (innermost last): a
// removal from inside one of them must not wait for calls to end.
thread_local std::vector<const Collection*> tDelivering;

bool delivering(const Collection* c) {
    return std::find(tDelivering.begin(), tDelivering.end(), c) != tDelivering.end();
}

// Keeps a collection alive across a notification or dispatch.
struct Hold {
    explicit Hold(Collection* c) : c(c) { VYComponentPropertyListenerCollectionRetain(c); }
    ~Hold() { VYComponentPropertyListenerCollectionRelease(c); }
    Collection* c;
};

void deliver(Collection* c, const std::shared_ptr<Listener>& l, ComponentInstance instance,
             ComponentPropertyClass propClass, ComponentPropertyID propID) {
    {
        std::lock_guard guard(c->lock);
        if (l->removed) return;
        ++l->running;
    }
    tDelivering.push_back(c);
    try {
        l->proc(instance, propClass, propID, l->refcon);
    } catch (...) {
        // A listener's failure is its own; the others still hear of the change.
    }
    tDelivering.pop_back();
    std::lock_guard guard(c->lock);
    if (--l->running == 0) c->quiet.notify_all();
}

VYStatus addListener(Collection* c, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ComponentPropertyListenerProc proc, void* refcon, bool deferred) {
    if (!c || !proc) return kErrParam;
    try {
        auto l = std::make_shared<Listener>(
            Listener{propClass, propID, proc, refcon, deferred, std::this_thread::get_id()});
        std::lock_guard guard(c->lock);
        c->listeners.push_back(std::move(l));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}
}  // namespace

VYStatus VYComponentPropertyListenerCollectionCreate(VYComponentPropertyListenersRef* outCollection) {
    if (!outCollection) return kErrParam;
    *outCollection = new (std::nothrow) Collection;
    return *outCollection ? kErrNone : kErrMemFull;
}

void VYComponentPropertyListenerCollectionRetain(VYComponentPropertyListenersRef collection) {
    if (collection) collection->references.fetch_add(1, std::memory_order_relaxed);
}

void VYComponentPropertyListenerCollectionRelease(VYComponentPropertyListenersRef collection) {
    if (collection && collection->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete collection;
}

VYStatus VYComponentPropertyListenerCollectionAddListener(VYComponentPropertyListenersRef collection,
                                                          ComponentPropertyClass propClass,
                                                          ComponentPropertyID propID,
                                                          ComponentPropertyListenerProc proc, void* refcon) {
    return addListener(collection, propClass, propID, proc, refcon, false);
}

VYStatus VYComponentPropertyListenerCollectionAddDeferredListener(VYComponentPropertyListenersRef collection,
                                                                  ComponentPropertyClass propClass,
                                                                  ComponentPropertyID propID,
                                                                  ComponentPropertyListenerProc proc,
                                                                  void* refcon) {
    return addListener(collection, propClass, propID, proc, refcon, true);
}

VYStatus VYComponentPropertyListenerCollectionRemoveListener(VYComponentPropertyListenersRef collection,
                                                             ComponentPropertyClass propClass,
                                                             ComponentPropertyID propID,
                                                             ComponentPropertyListenerProc proc,
                                                             void* refcon) {
    if (!collection) return kErrParam;
    std::unique_lock guard(collection->lock);
    auto& list = collection->listeners;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<Listener>& l) {
        return l->propClass == propClass && l->propID == propID && l->proc == proc && l->refcon == refcon;
    });
    if (it == list.end()) return kErrParam;
    std::shared_ptr<Listener> l = *it;
    list.erase(it);
    l->removed = true;
    auto& queue = collection->pending;
    queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Pending& p) { return p.listener == l; }),
                queue.end());
    if (!delivering(collection)) collection->quiet.wait(guard, [&] { return l->running == 0; });
    return kErrNone;
}

VYStatus VYComponentPropertyListenerCollectionNotifyListeners(VYComponentPropertyListenersRef collection,
                                                              ComponentInstance instance,
                                                              ComponentPropertyClass propClass,
                                                              ComponentPropertyID propID, const void*,
                                                              UInt32 flags) {
    if (!collection) return kErrParam;
    Hold hold(collection);
    std::vector<std::shared_ptr<Listener>> now;
    try {
        std::lock_guard guard(collection->lock);
        const std::thread::id self = std::this_thread::get_id();
        for (const std::shared_ptr<Listener>& l : collection->listeners) {
            if (l->propClass != propClass || l->propID != propID) continue;
            const bool queue = l->deferred && collection->deferrable &&
                               ((flags & kComponentPropertyNotifyDeferred) || l->addedBy != self);
            if (!queue) {
                now.push_back(l);
                continue;
            }
            auto& pending = collection->pending;
            const bool merged = std::any_of(pending.begin(), pending.end(), [&](const Pending& p) {
                return p.listener == l && p.instance == instance && p.propClass == propClass &&
                       p.propID == propID;
            });
            if (!merged) pending.push_back({l, instance, propClass, propID});
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    for (const std::shared_ptr<Listener>& l : now)
        deliver(collection, l, instance, propClass, propID);
    return kErrNone;
}

Boolean VYComponentPropertyListenerCollectionIsEmpty(VYComponentPropertyListenersRef collection) {
    if (!collection) return true;
    std::lock_guard guard(collection->lock);
    return collection->listeners.empty();
}

VYStatus VYComponentPropertyListenerCollectionMakeDeferrable(VYComponentPropertyListenersRef collection,
                                                             UInt32 deferrable) {
    if (!collection) return kErrParam;
    std::lock_guard guard(collection->lock);
    collection->deferrable = deferrable != 0;
    return kErrNone;
}

VYStatus VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(
    VYComponentPropertyListenersRef collection) {
    if (!collection) return kErrParam;
    Hold hold(collection);
    std::deque<Pending> batch;
    {
        std::lock_guard guard(collection->lock);
        batch.swap(collection->pending);
    }
    for (const Pending& p : batch)
        deliver(collection, p.listener, p.instance, p.propClass, p.propID);
    return kErrNone;
}

// ---- Interface dictionaries ----------------------------------------------------------

namespace {

constexpr size_t kPropertyListRecordSize = 20;
constexpr UInt32 kPropertyFlagValueMustBeReleased = 0x20;

// Owns one reference to an object; the object goes with the last holder.
template <class T>
class Owned {
  public:
    explicit Owned(T object) : object_(object) {}
    ~Owned() { BKRelease(object_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T get() const { return object_; }
    T release() { return std::exchange(object_, nullptr); }

  private:
    T object_;
};

BKStringRef FourCharString(OSType code) {
    const UInt8 chars[4] = {static_cast<UInt8>(code >> 24), static_cast<UInt8>(code >> 16),
                            static_cast<UInt8>(code >> 8), static_cast<UInt8>(code)};
    return BKStringCreateWithBytes(kBKAllocatorDefault, chars, 4, kBKStringEncodingOrvaneRoman, false);
}

// The records of the instance's property list; none when it answers no list.
std::vector<UInt8> PropertyListOf(ComponentInstance ci) {
    if (!ci) return {};
    BKDataRef list = nullptr;
    ByteCount used = 0;
    if (VYGetComponentProperty(ci, FourCC("pnfo"), FourCC("list"), sizeof list, &list, &used) != kErrNone ||
        !list)
        return {};
    std::vector<UInt8> bytes;
    if (BKGetTypeID(list) == BKDataGetTypeID()) {
        const BKIndex length = BKDataGetLength(list);
        const UInt8* p = BKDataGetBytePtr(list);
        if (p && length > 0)
            bytes.assign(
                p, p + (static_cast<size_t>(length) / kPropertyListRecordSize) * kPropertyListRecordSize);
    }
    BKRelease(list);
    return bytes;
}

bool AddValue(BKMutableDictionaryRef d, const char* key, BKTypeRef value) {
    Owned<BKStringRef> k(BKStringCreateWithCString(kBKAllocatorDefault, key, kBKStringEncodingUTF8));
    return k.get() && value && BKDictionarySetValue(d, k.get(), value);
}

// One "Properties" entry from a 20-byte record.
BKMutableDictionaryRef PropertyEntry(const UInt8* record) {
    Owned<BKMutableDictionaryRef> d(BKDictionaryCreateMutable(kBKAllocatorDefault, 0));
    if (!d.get()) return nullptr;
    const UInt32 flags = LoadBE32(record + 16);
    const SInt32 size = static_cast<SInt32>(LoadBE32(record + 12));
    Owned<BKStringRef> cls(FourCharString(LoadBE32(record))), id(FourCharString(LoadBE32(record + 4))),
        type(FourCharString(LoadBE32(record + 8)));
    Owned<BKNumberRef> sizeNumber(BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &size));
    auto flag = [flags](UInt32 bit) { return (flags & bit) ? kBKBooleanTrue : kBKBooleanFalse; };
    const bool ok = AddValue(d.get(), "Class", cls.get()) && AddValue(d.get(), "ID", id.get()) &&
                    AddValue(d.get(), "DataType", type.get()) &&
                    AddValue(d.get(), "DataSize", sizeNumber.get()) &&
                    AddValue(d.get(), "CanRead", flag(kComponentPropertyFlagCanGetNow)) &&
                    AddValue(d.get(), "CanWrite", flag(kComponentPropertyFlagCanSetNow)) &&
                    AddValue(d.get(), "ValueMustBeReleased", flag(kPropertyFlagValueMustBeReleased)) &&
                    AddValue(d.get(), "ValueIsBKTypeRef", flag(kComponentPropertyFlagValueIsObject)) &&
                    AddValue(d.get(), "NotifiesListeners", flag(kComponentPropertyFlagWillNotifyListeners));
    return ok ? d.release() : nullptr;
}

}  // namespace

VYStatus CopyComponentInterfaceDictionary(BKDictionaryRef* outDictionary, ComponentInstance self,
                                          ComponentInstance base, UInt32 flags) {
    if (!outDictionary) return kErrParam;
    *outDictionary = nullptr;
    if (!self || flags != 0) return kErrParam;
    std::vector<UInt8> records = PropertyListOf(self);
    const size_t own = records.size();
    const std::vector<UInt8> inherited = PropertyListOf(base);
    for (size_t at = 0; at < inherited.size(); at += kPropertyListRecordSize) {
        bool listed = false;
        for (size_t k = 0; k < own && !listed; k += kPropertyListRecordSize)
            listed = std::equal(&records[k], &records[k] + 8, &inherited[at]);  // same class and ID
        if (!listed) records.insert(records.end(), &inherited[at], &inherited[at] + kPropertyListRecordSize);
    }
    Owned<BKMutableArrayRef> properties(BKArrayCreateMutable(kBKAllocatorDefault, 0));
    Owned<BKMutableArrayRef> messages(BKArrayCreateMutable(kBKAllocatorDefault, 0));
    Owned<BKMutableDictionaryRef> result(BKDictionaryCreateMutable(kBKAllocatorDefault, 0));
    const SInt32 one = 1;
    Owned<BKNumberRef> version(BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &one));
    if (!properties.get() || !messages.get() || !result.get() || !version.get()) return kErrMemFull;
    for (size_t at = 0; at < records.size(); at += kPropertyListRecordSize) {
        Owned<BKMutableDictionaryRef> entry(PropertyEntry(&records[at]));
        if (!entry.get() || !BKArrayAppendValue(properties.get(), entry.get())) return kErrMemFull;
    }
    if (!AddValue(result.get(), "version", version.get()) ||
        !AddValue(result.get(), "Properties", properties.get()) ||
        !AddValue(result.get(), "Messages", messages.get()))
        return kErrMemFull;
    *outDictionary = result.release();
    return kErrNone;
}

namespace {

// An array whose every element is a dictionary; absent passes.
bool ArrayOfDictionariesOrAbsent(BKTypeRef value) {
    if (!value) return true;
    if (BKGetTypeID(value) != BKArrayGetTypeID()) return false;
    auto array = static_cast<BKArrayRef>(value);
    for (BKIndex i = 0; i < BKArrayGetCount(array); ++i)
        if (BKGetTypeID(BKArrayGetValueAtIndex(array, i)) != BKDictionaryGetTypeID()) return false;
    return true;
}

BKTypeRef ValueOf(BKDictionaryRef d, const char* key) {
    Owned<BKStringRef> k(BKStringCreateWithCString(kBKAllocatorDefault, key, kBKStringEncodingUTF8));
    return k.get() ? BKDictionaryGetValue(d, k.get()) : nullptr;
}

}  // namespace

VYStatus CreateComponentInterfaceDictionaryFromXMLData(const void* xml, UInt32 size, BKDictionaryRef* outDictionary) {
    if (!outDictionary) return kErrParam;
    *outDictionary = nullptr;
    if (!xml || size == 0) return kErrParam;
    BKTypeRef parsed = nullptr;
    if (VYStatus err = BKPropertyListCreateFromXMLData(static_cast<const UInt8*>(xml), size, &parsed)) return err;
    Owned<BKTypeRef> root(parsed);
    if (BKGetTypeID(root.get()) != BKDictionaryGetTypeID()) return kErrParam;
    BKTypeRef meta = ValueOf(static_cast<BKDictionaryRef>(root.get()), "ObjectMetaData");
    if (!meta || BKGetTypeID(meta) != BKDictionaryGetTypeID()) return kErrParam;
    auto metaDictionary = static_cast<BKDictionaryRef>(meta);
    if (!ArrayOfDictionariesOrAbsent(ValueOf(metaDictionary, "Properties")) ||
        !ArrayOfDictionariesOrAbsent(ValueOf(metaDictionary, "Messages")))
        return kErrParam;
    Owned<BKMutableDictionaryRef> result(BKDictionaryCreateMutableCopy(kBKAllocatorDefault, 0, metaDictionary));
    if (!result.get()) return kErrMemFull;
    if (!ValueOf(result.get(), "Messages")) {
        Owned<BKMutableArrayRef> messages(BKArrayCreateMutable(kBKAllocatorDefault, 0));
        if (!messages.get() || !AddValue(result.get(), "Messages", messages.get())) return kErrMemFull;
    }
    *outDictionary = result.release();
    return kErrNone;
}
