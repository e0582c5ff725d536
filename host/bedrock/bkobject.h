// The object header every Bedrock object shares. Private to host/bedrock.
#pragma once

#include <atomic>
#include <cstddef>

#include "host/bedrock/bkbase.h"

namespace bedrock {

struct Object {
    explicit Object(BKTypeID t) : type(t) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Only called with another object of the same type.
    virtual bool Equals(const Object& other) const { return this == &other; }
    virtual BKHashCode Hash() const { return reinterpret_cast<uintptr_t>(this) >> 4; }

    const BKTypeID type;
    std::atomic<intptr_t> refCount{1};
    bool immortal = false;  // shared constants: never counted, never freed
};

inline Object* ToObject(BKTypeRef ref) {
    return const_cast<Object*>(static_cast<const Object*>(ref));
}

// The object behind ref when it is of type T, else null (a wrong or null argument is refused, not used).
template <typename T>
T* Cast(BKTypeRef ref) {
    Object* o = ToObject(ref);
    return (o && o->type == T::kTypeID) ? static_cast<T*>(o) : nullptr;
}

}  // namespace bedrock
