// The sprite track's component properties (selectors -11, -12, -13): the track settings read from the
// handler's record and written both there and to the media property atom; everything the handler
// does not list goes to the generic base. Also the media property atom's read and write helpers.
#include <cstring>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

constexpr UInt32 kReadWrite = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;  // 0x0A
constexpr UInt32 kReadOnlyObject = 0x68;  // read now; a Bedrock object the caller releases
// Bedrock objects are handed over as pointers.
constexpr UInt32 kObjectSize = sizeof(BKTypeRef);

constexpr OSType kFocusEnabled = FourCC("fcen");
constexpr OSType kFocusFlags = FourCC("fcfl");
constexpr OSType kKeyFocusAtom = FourCC("kfoc");

struct TrackProperty {
    OSType propClass;
    OSType propID;
    OSType type;   // 0: from the base
    UInt32 size;   // 0: from the base
    UInt32 flags;  // 0: from the base
    OSType atom;   // the media property atom a set writes; 0 none
};

// In the order of the property list.
constexpr TrackProperty kTrackProperties[] = {
    {FourCC("nrml"), FourCC("visi"), FourCC("bool"), 1, kReadWrite, kSpriteTrackPropertyVisible},
    {FourCC("nrml"), FourCC("bclr"), FourCC("cRGB"), 6, kReadWrite, kSpriteTrackPropertyBackgroundColor},
    {FourCC("trak"), FourCC("a ok"), FourCC("bool"), 1, kReadWrite, kSpriteTrackPropertyHasActions},
    {FourCC("trak"), FourCC("idle"), FourCC("ui32"), 4, kReadWrite, kSpriteTrackPropertyQTIdleEventsFrequency},
    {FourCC("trak"), kFocusEnabled, 0, 0, 0, kSpriteTrackPropertyKeyEditable},
    {FourCC("trak"), kFocusFlags, 0, 0, 0, kKeyFocusAtom},
    {FourCC("sprt"), FourCC("spsc"), FourCC("bool"), 1, kReadWrite, kSpriteTrackPropertyScaleSpritesToScaleWorld},
    {FourCC("sprt"), FourCC("offd"), FourCC("ui16"), 2, kReadWrite, kSpriteTrackPropertyOffscreenBitDepth},
    {FourCC("sprt"), FourCC("dmod"), FourCC("ui16"), 2, kReadWrite, kSpriteTrackPropertyDepthPolicy},
    {FourCC("sprt"), FourCC("hmod"), FourCC("ui16"), 2, kReadWrite, kSpriteTrackPropertyHitTestMode},
    {FourCC("intf"), FourCC("iall"), FourCC("bkdr"), kObjectSize, kReadOnlyObject, 0},
    {FourCC("intf"), FourCC("iprp"), FourCC("bkdr"), kObjectSize, kReadOnlyObject, 0},
    {FourCC("intf"), FourCC("imsg"), FourCC("bkdr"), kObjectSize, kReadOnlyObject, 0},
};

// The handler's kept objects, by slot of SpriteGlobals::propertyObjects.
enum { kPropertyListSlot = 0, kObjectTableSlot = 1, kTrackInterfaceSlot = 2, kObjectInterfaceSlot = 3 };

const TrackProperty* FindRow(ComponentPropertyClass c, ComponentPropertyID id) {
    for (const TrackProperty& p : kTrackProperties)
        if (p.propClass == c && p.propID == id) return &p;
    return nullptr;
}

bool FromBase(const TrackProperty* row) { return row == nullptr || row->size == 0; }

VYStatus SizeAndFlags(G* g, ComponentPropertyClass c, ComponentPropertyID id, ComponentValueType* type,
                      ByteCount* size, UInt32* flags) {
    const TrackProperty* row = FindRow(c, id);
    if (FromBase(row)) return VYGetComponentPropertyInfo(g->base, c, id, type, size, flags);
    *type = row->type;
    *size = row->size;
    *flags = row->flags;
    return kErrNone;
}

VYStatus BuildPropertyList(G* g) {
    if (g->propertyObjects[kPropertyListSlot]) return kErrNone;
    std::vector<UInt8> bytes;
    BKDataRef base = nullptr;
    ByteCount used = 0;
    if (VYGetComponentProperty(g->base, FourCC("pnfo"), FourCC("list"), sizeof base, &base, &used) == kErrNone &&
        base) {
        const UInt8* p = BKDataGetBytePtr(base);
        bytes.assign(p, p + BKDataGetLength(base));
        BKRelease(base);
    }
    for (const TrackProperty& p : kTrackProperties) {
        ComponentValueType type = p.type;
        ByteCount size = p.size;
        UInt32 flags = p.flags;
        if (FromBase(&p) && VYGetComponentPropertyInfo(g->base, p.propClass, p.propID, &type, &size, &flags))
            continue;  // the base does not describe it
        UInt8 row[20];
        StoreBE32(row, p.propClass);
        StoreBE32(row + 4, p.propID);
        StoreBE32(row + 8, type);
        StoreBE32(row + 12, static_cast<UInt32>(size));
        StoreBE32(row + 16, flags);
        bytes.insert(bytes.end(), row, row + sizeof row);
    }
    BKDataRef list = BKDataCreate(nullptr, bytes.data(), static_cast<BKIndex>(bytes.size()));
    if (!list) return kErrMemFull;
    g->propertyObjects[kPropertyListSlot] = list;
    return kErrNone;
}

VYStatus InterfaceValue(G* g, ComponentPropertyID id, BKTypeRef* out) {
    if (!g->propertyObjects[kTrackInterfaceSlot]) {
        BKDictionaryRef d = nullptr;
        if (VYStatus err = CopyComponentInterfaceDictionary(&d, g->self, g->base, 0)) return err;
        BKMutableDictionaryRef withMessages = BKDictionaryCreateMutableCopy(nullptr, 0, d);
        BKRelease(d);
        if (!withMessages) return kErrMemFull;
        if (VYStatus err = FillTrackMessages(withMessages)) {
            BKRelease(withMessages);
            return err;
        }
        g->propertyObjects[kTrackInterfaceSlot] = withMessages;
    }
    auto dict = static_cast<BKDictionaryRef>(g->propertyObjects[kTrackInterfaceSlot]);
    BKTypeRef value = nullptr;
    if (id == FourCC("iall")) {
        value = dict;
    } else {
        const char* key = id == FourCC("iprp") ? "Properties" : id == FourCC("imsg") ? "Messages" : nullptr;
        if (!key) return kErrPropertyNotSupported;
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        if (!k) return kErrMemFull;
        value = BKDictionaryGetValue(dict, k);
        BKRelease(k);
        if (!value) return kErrPropertyNotSupported;
    }
    BKRetain(value);
    *out = value;
    return kErrNone;
}

// The stored (big-endian) bytes of a track setting, in its table size.
void StoreSetting(G* g, ComponentPropertyID id, UInt8* out) {
    switch (id) {
        case FourCC("visi"): out[0] = g->trackVisible ? 1 : 0; break;
        case FourCC("a ok"): out[0] = g->hasActions ? 1 : 0; break;
        case FourCC("spsc"): out[0] = g->scaleSpritesToWorld ? 1 : 0; break;
        case FourCC("bclr"):
            StoreBE16(out, g->backgroundColor.red);
            StoreBE16(out + 2, g->backgroundColor.green);
            StoreBE16(out + 4, g->backgroundColor.blue);
            break;
        case FourCC("idle"): StoreBE32(out, static_cast<UInt32>(g->idleEventFrequency)); break;
        case FourCC("offd"): StoreBE16(out, static_cast<UInt16>(g->requestedDepth)); break;
        case FourCC("dmod"): StoreBE16(out, static_cast<UInt16>(g->depthPolicy)); break;
        case FourCC("hmod"): StoreBE16(out, static_cast<UInt16>(g->hitTestMode)); break;
        default: break;
    }
}

// The value of a track setting in the caller's (native) form.
void NativeSetting(G* g, ComponentPropertyID id, void* out) {
    switch (id) {
        case FourCC("visi"): *static_cast<Boolean*>(out) = g->trackVisible; break;
        case FourCC("a ok"): *static_cast<Boolean*>(out) = g->hasActions; break;
        case FourCC("spsc"): *static_cast<Boolean*>(out) = g->scaleSpritesToWorld; break;
        case FourCC("bclr"): std::memcpy(out, &g->backgroundColor, sizeof(RGBColor)); break;
        case FourCC("idle"): {
            const UInt32 v = static_cast<UInt32>(g->idleEventFrequency);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case FourCC("offd"): case FourCC("dmod"): case FourCC("hmod"): {
            const SInt16 v = id == FourCC("offd") ? g->requestedDepth : id == FourCC("dmod") ? g->depthPolicy
                                                                                               : g->hitTestMode;
            const UInt16 u = static_cast<UInt16>(v);
            std::memcpy(out, &u, sizeof u);
            break;
        }
        default: break;
    }
}

// The idle-event frequency set to f, keeping the phase of the idle events (the last one fired at
// N - O), and an idle requested.
void SetIdleFrequency(G* g, SInt32 f) {
    const SInt32 o = g->idleEventFrequency;
    if (f == o) return;
    const UInt32 n = g->nextIdleEvent;
    const UInt32 last = n != 0 ? n - static_cast<UInt32>(o) : 0;
    if (f == kNoIdleEvents || static_cast<UInt32>(f) <= TickCount() - last) {
        g->nextIdleEvent = 0;
    } else {
        g->nextIdleEvent = last + static_cast<UInt32>(f);
    }
    g->idleEventFrequency = f;
    RequestIdle(g);
}

}  // namespace

VYStatus ReadMediaPropertyAtom(Media media, OSType type, SInt32 size, void* value, Handle* handle) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = GetMediaPropertyAtom(media, &c)) return err;
    if (!c) return kErrNone;
    VYStatus err = kErrNone;
    const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (a == 0) {
        err = kErrAtomNotFound;
    } else if (handle) {
        Handle h = NewHandle(0);
        err = h ? VYCopyAtomDataToHandle(c, a, h) : MemErrorOr(kErrMemFull);
        if (err == kErrNone) {
            *handle = h;
        } else {
            DisposeHandle(h);
        }
    } else if (value && size > 0) {
        if ((err = VYLockContainer(c)) == kErrNone) {
            // Exactly size bytes: a shorter atom is refused rather than read past.
            err = VYCopyAtomDataToPtr(c, a, false, size, value, nullptr);
            VYUnlockContainer(c);
        }
    }
    VYDisposeAtomContainer(c);
    return err;
}

VYStatus WriteMediaPropertyAtom(Media media, OSType type, SInt32 size, const void* value) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = GetMediaPropertyAtom(media, &c)) return err;
    if (!c) {
        if (VYStatus err = VYNewAtomContainer(&c)) return err;
    }
    VYStatus err = kErrNone;
    VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (a == 0) err = VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, 0, nullptr, &a);
    if (err == kErrNone) err = VYSetAtomData(c, a, size, value);
    if (err == kErrNone) err = SetMediaPropertyAtom(media, c);
    VYDisposeAtomContainer(c);
    return err;
}

VYStatus GetComponentPropertyInfo(G* g, ComponentPropertyClass c, ComponentPropertyID id, ComponentValueType* type,
                                  ByteCount* size, UInt32* flags) {
    if (c == kTrackPropertyClassVisual && id == kVideoMediaPropertyDecodeFailure) {
        if (type) *type = kVideoMediaPropertyDecodeFailure;
        if (size) *size = sizeof(VideoMediaDecodeFailure);
        if (flags) *flags = kComponentPropertyFlagCanGetNow;
        return kErrNone;
    }
    const TrackProperty* row = FindRow(c, id);
    if (FromBase(row)) return VYGetComponentPropertyInfo(g->base, c, id, type, size, flags);
    if (type) *type = row->type;
    if (size) *size = row->size;
    if (flags) *flags = row->flags;
    return kErrNone;
}

VYStatus GetComponentProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount bufferSize,
                              void* buffer, ByteCount* used) {
    // The first sample the track could not be drawn at, as the video handler reports its failed frames.
    if (c == kTrackPropertyClassVisual && id == kVideoMediaPropertyDecodeFailure) {
        if (!buffer) return kErrParam;
        if (bufferSize < sizeof(VideoMediaDecodeFailure)) return kErrPropertySizeMismatch;
        const VideoMediaDecodeFailure f{g->drawFailure, g->drawFailure ? g->drawFailureSample : 0};
        std::memcpy(buffer, &f, sizeof f);
        if (used) *used = sizeof f;
        return kErrNone;
    }
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = SizeAndFlags(g, c, id, &type, &size, &flags)) return err;
    if (bufferSize < size) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanGetNow) || !buffer) return kErrParam;
    const auto done = [&](VYStatus err) {
        if (err == kErrNone && used) *used = size;
        return err;
    };
    switch (id) {
        case FourCC("iall"): case FourCC("iprp"): case FourCC("imsg"): {
            BKTypeRef value = nullptr;
            if (VYStatus err = InterfaceValue(g, id, &value)) return err;
            std::memcpy(buffer, &value, sizeof value);
            return done(kErrNone);
        }
        case kFocusEnabled: case kFocusFlags: {
            const bool enabled = id == kFocusEnabled;
            UInt8 stored[2] = {0, 0};
            const SInt32 n = enabled ? 1 : 2;
            if (size < static_cast<ByteCount>(n)) return kErrPropertySizeMismatch;
            VYStatus err = ReadMediaPropertyAtom(g->media, enabled ? kSpriteTrackPropertyKeyEditable : kKeyFocusAtom,
                                                 n, stored, nullptr);
            if (err == kErrAtomNotFound) err = kErrNone;
            if (err) return err;
            if (enabled) {
                *static_cast<UInt8*>(buffer) = stored[0];
            } else {
                const UInt16 v = LoadBE16(stored);
                std::memcpy(buffer, &v, sizeof v);
            }
            return done(kErrNone);
        }
        case FourCC("bclr"): case FourCC("dmod"): case FourCC("a ok"): case FourCC("hmod"): case FourCC("idle"):
        case FourCC("spsc"): case FourCC("offd"): case FourCC("visi"):
            if (FindRow(c, id) == nullptr) break;  // another class's property of that ID is the base's
            NativeSetting(g, id, buffer);
            return done(kErrNone);
        case FourCC("tokn"):
            if (c != FourCC("objt")) break;
            if (g->trackObjectToken == 0) {
                const SInt32 fetching = -1;
                std::memcpy(buffer, &fetching, sizeof fetching);
                SInt32 token = 0;
                ByteCount got = 0;
                if (VYStatus err = VYGetComponentProperty(g->base, FourCC("objt"), FourCC("tokn"), sizeof token,
                                                          &token, &got))
                    return err;
                g->trackObjectToken = token;
            }
            std::memcpy(buffer, &g->trackObjectToken, sizeof g->trackObjectToken);
            return done(kErrNone);
        case FourCC("list"): {
            if (c != FourCC("pnfo")) break;
            if (VYStatus err = BuildPropertyList(g)) return err;
            BKTypeRef list = g->propertyObjects[kPropertyListSlot];
            BKRetain(list);
            std::memcpy(buffer, &list, sizeof list);
            return done(kErrNone);
        }
        default: break;
    }
    return VYGetComponentProperty(g->base, c, id, bufferSize, buffer, used);
}

VYStatus SetComponentProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount valueSize,
                              const void* value) {
    if (!value) return kErrParam;
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = SizeAndFlags(g, c, id, &type, &size, &flags)) return err;
    if (valueSize != size) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    const TrackProperty* row = FindRow(c, id);
    if (row == nullptr || row->atom == 0) return VYSetComponentProperty(g->base, c, id, valueSize, value);
    const auto u16 = [&] {
        UInt16 v = 0;
        std::memcpy(&v, value, sizeof v);
        return v;
    };
    switch (id) {
        case kFocusEnabled: {
            if (size < 1) return kErrPropertySizeMismatch;
            return WriteMediaPropertyAtom(g->media, row->atom, 1, value);
        }
        case kFocusFlags: {
            if (size < 2) return kErrPropertySizeMismatch;
            UInt8 stored[2];
            StoreBE16(stored, u16());
            return WriteMediaPropertyAtom(g->media, row->atom, 2, stored);
        }
        case FourCC("dmod"):
            if (u16() > 1) return kErrParam;
            g->depthPolicy = static_cast<SInt16>(u16());
            break;
        case FourCC("hmod"):
            if (u16() > 2) return kErrParam;
            g->hitTestMode = static_cast<SInt16>(u16());
            break;
        case FourCC("offd"): g->requestedDepth = static_cast<SInt16>(u16()); break;
        case FourCC("visi"): g->trackVisible = *static_cast<const UInt8*>(value) != 0; break;
        case FourCC("a ok"): g->hasActions = *static_cast<const UInt8*>(value) != 0; break;
        case FourCC("spsc"): g->scaleSpritesToWorld = *static_cast<const UInt8*>(value) != 0; break;
        case FourCC("bclr"): std::memcpy(&g->backgroundColor, value, sizeof(RGBColor)); break;
        case FourCC("idle"): {
            SInt32 f = 0;
            std::memcpy(&f, value, sizeof f);
            SetIdleFrequency(g, f);
            break;
        }
        default: return VYSetComponentProperty(g->base, c, id, valueSize, value);
    }
    UInt8 stored[8] = {};
    StoreSetting(g, id, stored);
    return WriteMediaPropertyAtom(g->media, row->atom, static_cast<SInt32>(row->size), stored);
}

}  // namespace sprite
