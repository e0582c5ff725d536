/*
 * Keeps the table of client-defined classes and makes their instances. Registering gives a class
 * the next slot, and its identifier is the slot's index plus a fixed base; every later lookup
 * turns the identifier back into the class record. An instance is an Object that forwards
 * finalising, comparing and hashing to that record and owns a separate block of storage for the
 * client's data.
 */
#include "host/bedrock/bkruntime.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "host/bedrock/bkobject.h"

using bedrock::Object;
using bedrock::ToObject;

namespace {

// Identifiers of registered classes start here, past the host's own kinds.
constexpr BKTypeID kFirstRegisteredTypeID = 64;
constexpr size_t kMaxRegisteredClasses = 512;

// Written once per slot under the mutex; a slot is published by the count's release store.
const BKRuntimeClass* gClasses[kMaxRegisteredClasses];
std::atomic<size_t> gClassCount{0};
std::mutex gRegisterLock;

// The lower bound is tested before the subtraction. The acquire load pairs with the release store
// in BKRuntimeRegisterClass, so a counted slot is seen filled, without taking the mutex.
const BKRuntimeClass* ClassOf(BKTypeID typeID) {
    if (typeID < kFirstRegisteredTypeID) return nullptr;
    const size_t index = typeID - kFirstRegisteredTypeID;
    return index < gClassCount.load(std::memory_order_acquire) ? gClasses[index] : nullptr;
}

struct RuntimeInstance final : Object {
    RuntimeInstance(BKTypeID t, const BKRuntimeClass* c, void* s) : Object(t), cls(c), storage(s) {}
    ~RuntimeInstance() override {
        // The finalise procedure runs while the storage still exists, so it can read what the
        // instance holds.
        if (cls->finalize) cls->finalize(this);
        ::operator delete(storage, std::align_val_t{alignof(std::max_align_t)});
    }
    bool Equals(const Object& other) const override {
        return cls->equal ? cls->equal(this, &other) != 0 : this == &other;
    }
    // The fallback hashes the address, so a class that supplies `equal` needs a `hash` that agrees
    // with it.
    BKHashCode Hash() const override { return cls->hash ? cls->hash(this) : Object::Hash(); }

    const BKRuntimeClass* const cls;
    void* const storage;
};

}  // namespace

// The record is kept by pointer and must outlive its instances. The first class gets 64 and the
// 512th gets 575. Registering one record twice gives two identifiers.
BKTypeID BKRuntimeRegisterClass(const BKRuntimeClass* cls) {
    if (!cls || !cls->className) return kBKNotATypeID;
    std::lock_guard<std::mutex> hold(gRegisterLock);
    const size_t n = gClassCount.load(std::memory_order_relaxed);
    if (n >= kMaxRegisteredClasses) return kBKNotATypeID;
    gClasses[n] = cls;
    gClassCount.store(n + 1, std::memory_order_release);
    return kFirstRegisteredTypeID + n;
}

const BKRuntimeClass* BKRuntimeGetClass(BKTypeID typeID) {
    return ClassOf(typeID);
}

BKTypeRef BKRuntimeCreateInstance(BKAllocatorRef, BKTypeID typeID, BKIndex extraBytes) {
    const BKRuntimeClass* cls = ClassOf(typeID);
    if (!cls || extraBytes < 0) return nullptr;
    // At least one byte is allocated, so a null storage pointer can only mean that the object is
    // no such instance.
    const size_t size = extraBytes > 0 ? static_cast<size_t>(extraBytes) : 1;
    void* storage = ::operator new(size, std::align_val_t{alignof(std::max_align_t)});
    std::memset(storage, 0, size);
    try {
        return new RuntimeInstance(typeID, cls, storage);
    } catch (...) {
        ::operator delete(storage, std::align_val_t{alignof(std::max_align_t)});
        // Until the instance is built nothing else owns the storage, hence the release before
        // rethrowing.
        throw;
    }
}

void* BKRuntimeGetInstanceStorage(BKTypeRef object) {
    const Object* o = ToObject(object);
    // The type must be checked first: only a registered identifier marks an object as a
    // RuntimeInstance, which the cast relies on.
    if (!o || !ClassOf(o->type)) return nullptr;
    return static_cast<const RuntimeInstance*>(o)->storage;
}

BKStringRef BKCopyDescription(BKTypeRef object) {
    const Object* o = ToObject(object);
    if (!o) return nullptr;
    if (const BKRuntimeClass* cls = ClassOf(o->type); cls && cls->copyDescription)
        return cls->copyDescription(object);
    char text[64];
    std::snprintf(text, sizeof text, "<%s %p>", ClassOf(o->type) ? ClassOf(o->type)->className : "BKType",
                  object);
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingUTF8);
}

// Each call makes a new string that is never freed, so call it once per text and keep the result.
BKStringRef BKStringMakeConstant(const char* cString) {
    BKStringRef s = BKStringCreateWithCString(kBKAllocatorDefault, cString, kBKStringEncodingUTF8);
    if (s) ToObject(s)->immortal = true;
    return s;
}
