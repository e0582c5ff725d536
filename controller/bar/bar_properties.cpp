// The standard controller's component properties: identity and interface, the bar's area, the
// wired-action restrictions, keys, visibility, attachment and the notification skip, answered
// from one table of rows.
#include <cstring>
#include <span>
#include <vector>

#include "controller/common/std_bar.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/components/property_rows.h"
#include "host/core/fourcc.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/text_encodings.h"

namespace {

using R = StdPlayerInstance;
using Row = PropertyRow<R>;

constexpr UInt32 kRO = kComponentPropertyFlagCanGetNow;                                    // 0x8
constexpr UInt32 kRW = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;  // 0xA
constexpr UInt32 kObjectRO = 0x20 | kComponentPropertyFlagValueIsObject | kRO;            // 0x68

constexpr OSType kBool = FourCC("bool"), kShort = FourCC("shor"), kLong = FourCC("long"), kCode = FourCC("code"),
                 kUI32 = FourCC("ui32"), kObject = FourCC("mobj"), kOpaque = FourCC("opaq"),
                 kPoint = FourCC("PWpt"), kRectType = FourCC("pwrt");
constexpr OSType kControllerClass = FourCC("cntr");

VYStatus PutBool(PropertyAnswer& a, bool v) {
    return a.Put(static_cast<Boolean>(v ? 1 : 0));
}

Boolean ByteOf(const void* value) {
    return *static_cast<const UInt8*>(value);
}

OSType SubTypeOf(ComponentInstance ci) {
    ComponentDescription d{};
    if (!ci || GetComponentInfo(ci, &d, nullptr, nullptr, nullptr) != kErrNone) return 0;
    return d.componentSubType;
}

// ---- Flags of the controller ----

VYStatus GetAttached(R* r, const Row&, PropertyAnswer& a) {
    return PutBool(a, MCIsControllerAttached(r->target) != 0);
}
VYStatus SetAttached(R* r, const Row&, ByteCount, const void* v) {
    return MCSetControllerAttached(r->target, ByteOf(v));
}
VYStatus GetVisible(R* r, const Row&, PropertyAnswer& a) {
    return PutBool(a, MCGetVisible(r->target) != 0);
}
VYStatus SetVisible(R* r, const Row&, ByteCount, const void* v) {
    return MCSetVisible(r->target, ByteOf(v));
}
VYStatus GetKeys(R* r, const Row&, PropertyAnswer& a) {
    return PutBool(a, r->controllerKeysDisabled == 0);
}
VYStatus SetKeys(R* r, const Row&, ByteCount, const void* v) {
    MCDoAction(r->target, kMCActionSetControllerKeysEnabled,
               reinterpret_cast<void*>(static_cast<uintptr_t>(ByteOf(v))));
    return kErrNone;
}

// Fields kept for the caller, as they are.
template <auto Field>
VYStatus GetField(R* r, const Row&, PropertyAnswer& a) {
    return a.Put(r->*Field);
}
template <auto Field>
VYStatus SetField(R* r, const Row& row, ByteCount, const void* v) {
    std::memcpy(&(r->*Field), v, row.size);
    return kErrNone;
}

// ---- Identity ----

VYStatus GetOne(R*, const Row&, PropertyAnswer& a) {
    return a.Put(static_cast<SInt32>(1));
}
VYStatus GetType(R* r, const Row&, PropertyAnswer& a) {
    return a.Put(SubTypeOf(r->target));
}
VYStatus GetClass(R*, const Row&, PropertyAnswer& a) {
    return a.Put(kControllerClass);
}
VYStatus GetSubClass(R* r, const Row&, PropertyAnswer& a) {
    return a.Put(r->target == r->selfInstance ? kControllerClass : SubTypeOf(r->target));
}
VYStatus GetSelf(R* r, const Row&, PropertyAnswer& a) {
    return a.Put(r->target);
}
VYStatus GetName(R* r, const Row&, PropertyAnswer& a) {
    Handle name = NewHandleClear(256);
    if (!name) return kErrMemFull;
    BKStringRef s = nullptr;
    if (GetComponentInfo(r->target, nullptr, name, nullptr, nullptr) == kErrNone) {
        const Size n = GetHandleSize(name);
        if (n > 0 && static_cast<Size>(static_cast<UInt8>((*name)[0])) < n)
            s = BKStringCreateWithPascalString(kBKAllocatorDefault, reinterpret_cast<ConstStringPtr>(*name),
                                               GetApplicationTextEncoding());
    }
    DisposeHandle(name);
    if (!s) return kErrMemFull;
    return a.Put(s);
}

// ---- Objects ----

VYStatus GetChapters(R* r, const Row&, PropertyAnswer& a) {
    BKArrayRef copy = nullptr;
    if (r->chapterArray) {
        copy = BKArrayCreateMutableCopy(kBKAllocatorDefault, 0, static_cast<BKArrayRef>(r->chapterArray));
        if (!copy) return kErrMemFull;
    }
    return a.Put(copy);
}

VYStatus GetInterface(R* r, const Row&, PropertyAnswer& a) {
    if (!r->interfaceCache) {
        BKDictionaryRef dictionary = nullptr;
        if (VYStatus err = CopyComponentInterfaceDictionary(&dictionary, r->selfInstance, nullptr, 0)) return err;
        r->interfaceCache = const_cast<void*>(static_cast<const void*>(dictionary));
    }
    return a.Put(static_cast<BKDictionaryRef>(BKRetain(r->interfaceCache)));
}

VYStatus GetPropertyList(R* r, const Row&, PropertyAnswer& a);

// ---- The bar's area ----

// Readable always; writable only while detached.
VYStatus AreaInfo(R* r, PropertyInfo& info) {
    if (r->attached) info.flags &= ~kComponentPropertyFlagCanSetNow;
    return kErrNone;
}

VYStatus BarArea(R* r, Rect* b) {
    if (VYStatus err = MCGetControllerBoundsRect(r->target, b)) return err;
    if (r->attached && r->movie) {
        Rect box{};
        GetMovieBox(r->movie, &box);
        b->top = static_cast<SInt16>(b->top + (box.bottom - box.top));
    }
    return kErrNone;
}

VYStatus GetArea(R* r, const Row& row, PropertyAnswer& a) {
    Rect b{};
    if (VYStatus err = BarArea(r, &b)) return err;
    switch (row.propID) {
        case FourCC("rect"): return a.Put(b);
        case FourCC("topl"):
        case FourCC("loc "): return a.Put(Point{b.top, b.left});
        case FourCC("btrt"): return a.Put(Point{b.bottom, b.right});
        case FourCC("widt"): return a.Put(static_cast<SInt16>(b.right - b.left));
        case FourCC("hght"): return a.Put(static_cast<SInt16>(b.bottom - b.top));
        case FourCC("top "): return a.Put(b.top);
        case FourCC("left"): return a.Put(b.left);
        case FourCC("rght"): return a.Put(b.right);
        case FourCC("botm"): return a.Put(b.bottom);
    }
    return kErrPropertyNotSupported;
}

VYStatus SetArea(R* r, const Row& row, ByteCount, const void* v) {
    Rect b{};
    if (VYStatus err = MCGetControllerBoundsRect(r->target, &b)) return err;
    const SInt16 w = static_cast<SInt16>(b.right - b.left), h = static_cast<SInt16>(b.bottom - b.top);
    SInt16 n = 0;
    Point p{};
    if (row.size == 2) std::memcpy(&n, v, 2);
    if (row.size == 4) std::memcpy(&p, v, 4);
    auto moveTo = [&](SInt16 top, SInt16 left) {
        b = Rect{top, left, static_cast<SInt16>(top + h), static_cast<SInt16>(left + w)};
    };
    switch (row.propID) {
        case FourCC("rect"): std::memcpy(&b, v, sizeof b); break;
        case FourCC("topl"):
        case FourCC("loc "): moveTo(p.v, p.h); break;
        case FourCC("btrt"): moveTo(static_cast<SInt16>(p.v - h), static_cast<SInt16>(p.h - w)); break;
        case FourCC("top "): moveTo(n, b.left); break;
        case FourCC("left"): moveTo(b.top, n); break;
        case FourCC("rght"): moveTo(b.top, static_cast<SInt16>(n - w)); break;
        case FourCC("botm"): moveTo(static_cast<SInt16>(n - h), b.left); break;
        case FourCC("hght"): b.bottom = static_cast<SInt16>(b.top + n); break;
        case FourCC("widt"): b.right = static_cast<SInt16>(b.left + n); break;
    }
    return MCSetControllerBoundsRect(r->target, &b);
}

#define AREA(id, type, size) Row::Make("area", id, type, size, kRW, GetArea, SetArea).If(AreaInfo)

// clang-format off
constexpr Row kControllerProperties[] = {
    Row::Make("****", "atch", kBool, 1, kRW, GetAttached, SetAttached),
    Row::Make("chap", "clst", FourCC("bkar"), sizeof(void*), kObjectRO, GetChapters),
    Row::Make("edit", "keys", kBool, 1, kRW, GetKeys, SetKeys),
    Row::Make("nrml", "visi", kBool, 1, kRW, GetVisible, SetVisible),
    Row::Make("play", "view", kUI32, 4, kRW, GetField<&R::viewCode>, SetField<&R::viewCode>),
    Row::Make("play", "skip", kShort, 2, kRW, GetField<&R::skipAction>, SetField<&R::skipAction>),
    Row::Make("wire", "!wir", kBool, 1, kRW, GetField<&R::noWiredActions>, SetField<&R::noWiredActions>),
    Row::Make("wire", "!url", kBool, 1, kRW, GetField<&R::noURLLinks>, SetField<&R::noURLLinks>),
    Row::Make("wire", "!usr", kBool, 1, kRW, GetField<&R::noUserInput>, SetField<&R::noUserInput>),
    AREA("rect", kRectType, 8),
    AREA("topl", kPoint, 4),
    AREA("loc ", kPoint, 4),
    AREA("btrt", kPoint, 4),
    AREA("widt", kShort, 2),
    AREA("hght", kShort, 2),
    AREA("top ", kShort, 2),
    AREA("left", kShort, 2),
    AREA("rght", kShort, 2),
    AREA("botm", kShort, 2),
    Row::Make("nrml", "nam1", FourCC("bkst"), sizeof(void*), kRO, GetName),
    Row::Make("nrml", "ID  ", kLong, 4, kRO, GetOne),
    Row::Make("nrml", "numb", kLong, 4, kRO, GetOne),
    Row::Make("nrml", "type", kCode, 4, kRO, GetType),
    Row::Make("objt", "tokn", kObject, sizeof(RefConType), kRW, GetField<&R::objectToken>, SetField<&R::objectToken>),
    Row::Make("objt", "momy", kObject, sizeof(RefConType), kRW, GetField<&R::objectMemory>, SetField<&R::objectMemory>),
    Row::Make("objt", "clas", kCode, 4, kRO, GetClass),
    Row::Make("objt", "scls", kCode, 4, kRO, GetSubClass),
    Row::Make("objt", "self", kOpaque, sizeof(ComponentInstance), kRO, GetSelf),
    Row::Make("intf", "iall", FourCC("bkdr"), sizeof(void*), kObjectRO, GetInterface),
    Row::Make("intf", "iprp", FourCC("bkdr"), sizeof(void*), kObjectRO, GetInterface),
    Row::Make("pnfo", "list", FourCC("bkdt"), sizeof(void*), kObjectRO, GetPropertyList),
};
// clang-format on
static_assert(std::size(kControllerProperties) == 31);

VYStatus GetPropertyList(R* r, const Row&, PropertyAnswer& a) {
    if (!r->propertyInfoCache) {
        std::vector<UInt8> records;
        AppendPropertyListRecords<R>(r, kControllerProperties, &records);
        BKDataRef data = BKDataCreate(kBKAllocatorDefault, records.data(), static_cast<BKIndex>(records.size()));
        if (!data) return kErrMemFull;
        r->propertyInfoCache = const_cast<void*>(static_cast<const void*>(data));
    }
    return a.Put(static_cast<BKDataRef>(BKRetain(r->propertyInfoCache)));
}

const Row* Find(ComponentPropertyClass c, ComponentPropertyID id) {
    return FindPropertyRow<R>(kControllerProperties, c, id);
}

}  // namespace

VYStatus BarGetPropertyInfo(StdPlayerInstance* r, ComponentPropertyClass propClass, ComponentPropertyID propID,
                            ComponentValueType* type, ByteCount* size, UInt32* flags) {
    const Row* row = Find(propClass, propID);
    if (!row) return kErrParam;
    PropertyInfo info;
    if (VYStatus err = PropertyRowInfo(r, *row, &info)) return err;
    if (type) *type = info.type;
    if (size) *size = info.size;
    if (flags) *flags = info.flags;
    return kErrNone;
}

VYStatus BarGetProperty(StdPlayerInstance* r, ComponentPropertyClass propClass, ComponentPropertyID propID,
                        ByteCount bufferSize, void* buffer, ByteCount* sizeUsed) {
    const Row* row = Find(propClass, propID);
    if (!row) return kErrParam;
    PropertyInfo info;
    if (VYStatus err = PropertyRowInfo(r, *row, &info)) return err;
    if (!buffer || bufferSize < info.size) return kErrPropertySizeMismatch;
    if (!(info.flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    return GetPropertyFromRow(r, *row, bufferSize, buffer, sizeUsed);
}

VYStatus BarSetProperty(StdPlayerInstance* r, ComponentPropertyClass propClass, ComponentPropertyID propID,
                        ByteCount size, const void* value) {
    const Row* row = Find(propClass, propID);
    if (!row) return kErrParam;
    PropertyInfo info;
    if (VYStatus err = PropertyRowInfo(r, *row, &info)) return err;
    if (!value || size != info.size) return kErrPropertySizeMismatch;
    if (!(info.flags & kComponentPropertyFlagCanSetNow) || !row->set) return kErrParam;
    return row->set(r, *row, size, value);
}

void BarDisposePropertyCaches(StdPlayerInstance* r) {
    BKRelease(r->propertyInfoCache);
    BKRelease(r->interfaceCache);
    r->propertyInfoCache = r->interfaceCache = nullptr;
}
