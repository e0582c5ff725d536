#include "host/bedrock/bkbase.h"

#include <cstdio>
#include <cstdlib>

#include "host/bedrock/bkobject.h"

using bedrock::Object;
using bedrock::ToObject;

BKTypeRef BKRetain(BKTypeRef object) {
    Object* o = ToObject(object);
    if (o && !o->immortal) o->refCount.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void BKRelease(BKTypeRef object) {
    Object* o = ToObject(object);
    if (!o || o->immortal) return;
    const intptr_t before = o->refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        delete o;
    } else if (before <= 0) {
        std::fprintf(stderr, "Bedrock: object %p released more often than retained\n", object);
        std::abort();
    }
}

BKIndex BKGetRetainCount(BKTypeRef object) {
    const Object* o = ToObject(object);
    if (!o) return 0;
    return o->immortal ? INTPTR_MAX : o->refCount.load(std::memory_order_relaxed);
}

BKTypeID BKGetTypeID(BKTypeRef object) {
    const Object* o = ToObject(object);
    return o ? o->type : 0;
}

Boolean BKEqual(BKTypeRef a, BKTypeRef b) {
    if (a == b) return true;
    const Object* x = ToObject(a);
    const Object* y = ToObject(b);
    if (!x || !y || x->type != y->type) return false;
    return x->Equals(*y);
}

BKHashCode BKHash(BKTypeRef object) {
    const Object* o = ToObject(object);
    return o ? o->Hash() : 0;
}

// --- Booleans -----------------------------------------------------------------------------------------

struct BKBoolean : Object {
    static constexpr BKTypeID kTypeID = kBKBooleanTypeID;
    explicit BKBoolean(bool v) : Object(kTypeID), value(v) { immortal = true; }
    BKHashCode Hash() const override { return value ? 1 : 0; }
    const bool value;
};

namespace {
BKBoolean gTrue(true);
BKBoolean gFalse(false);
}  // namespace

const BKBooleanRef kBKBooleanTrue = &gTrue;
const BKBooleanRef kBKBooleanFalse = &gFalse;

BKTypeID BKBooleanGetTypeID() {
    return kBKBooleanTypeID;
}

Boolean BKBooleanGetValue(BKBooleanRef boolean) {
    const BKBoolean* b = bedrock::Cast<BKBoolean>(boolean);
    return b && b->value;
}
