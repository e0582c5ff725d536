// The sprite track's wired side: the actions that answer an event (with the actions a sprite's
// behaviours add), the queued events delivered through the actions callback, target ref-cons
// (sprite IDs) for the wired-action engine, and the track's action variables.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/interfaces/component.h"
#include "host/bedrock/decimal.h"
#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

constexpr OSType kVariableAtomType = FourCC("vari");
constexpr OSType kStringVariableChild = FourCC("strv");
constexpr OSType kIdleEvent = FourCC("idle");
constexpr OSType kListEvent = FourCC("list");
constexpr OSType kKeyEvent = FourCC("key ");
constexpr OSType kClickEvent = FourCC("clik");
constexpr OSType kClickEndEvent = FourCC("cend");
constexpr OSType kEnterEvent = FourCC("entr");
constexpr OSType kExitEvent = FourCC("exit");
constexpr OSType kTriggerEvent = FourCC("trig");
constexpr OSType kIndexAtom = FourCC("indx");
constexpr OSType kOtherAtom = FourCC("othr");

// Actions the behaviours add.
constexpr SInt32 kActionSpriteSetImageIndex = 3073;
constexpr SInt32 kActionSetCursor = 2054;
constexpr SInt32 kActionStatusString = 6153;
constexpr OSType kOperandSpriteTrackVariableAsString = 3079;
constexpr SInt32 kStatusStringFlags = 2;

VYAtom FirstTopLevel(VYAtomContainer c, OSType type) {
    return c ? VYFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr) : 0;
}

// The actions of an event for sprite `handler` whose shown image is `image`, in one sample container.
VYAtom FindSpriteEventSource(VYAtomContainer c, SInt32 handler, OSType type, SInt16 image) {
    if (!c) return 0;
    const VYAtom s = VYFindChildByID(c, kParentAtomIsContainer, kSpriteAtomType, handler, nullptr);
    const VYAtom e = s ? VYFindChildByID(c, s, kSpriteEventAtomType, static_cast<VYAtomID>(type), nullptr) : 0;
    if (!e) return 0;
    if (VYAtom i = VYFindChildByID(c, e, kIndexAtom, image, nullptr)) return i;
    if (VYAtom o = VYFindChildByIndex(c, e, kOtherAtom, 1, nullptr)) return o;
    return e;
}

// One of the four 32-bit values of a behaviour array; -1 (no change) when the array is missing or short.
SInt32 BehaviourValue(VYAtomContainer key, VYAtom beha, OSType type, int state) {
    const VYAtom a = VYFindChildByIndex(key, beha, type, 1, nullptr);
    Ptr p = nullptr;
    int32_t n = 0;
    if (!a || VYGetAtomDataPtr(key, a, &n, &p) != kErrNone || !p || n < 16) return -1;
    return static_cast<SInt32>(LoadBE32(p + 4 * state));
}

VYStatus InsertParameter(VYAtomContainer c, VYAtom parent, const void* data, SInt32 size, VYAtom* out = nullptr) {
    return VYInsertChild(c, parent, FourCC("parm"), 0, 0, size, data, out);
}

VYStatus FindVariable(G* g, SInt32 id, VYAtom* out) {
    *out = g->actionVariables ? VYFindChildByID(g->actionVariables, kParentAtomIsContainer, kVariableAtomType, id,
                                                nullptr)
                              : 0;
    return *out ? kErrNone : kErrAtomNotFound;
}

VYStatus EnsureVariables(G* g) {
    return g->actionVariables ? kErrNone : VYNewAtomContainer(&g->actionVariables);
}

// A copy of the queue taken out of the instance, so that the callback may queue, dispose or rebuild.
std::vector<SpriteEventRecord> TakeQueue(G* g) {
    std::vector<SpriteEventRecord> out;
    if (g->eventQueue && *g->eventQueue) {
        const size_t n = static_cast<size_t>(GetHandleSize(g->eventQueue)) / sizeof(SpriteEventRecord);
        out.resize(n);
        if (n) std::memcpy(out.data(), *g->eventQueue, n * sizeof(SpriteEventRecord));
    }
    DisposeHandle(g->eventQueue);
    g->eventQueue = nullptr;
    g->eventsQueued = false;
    return out;
}

}  // namespace

VYStatus PrependAction(VYAtomContainer c, VYAtom parent, SInt32 code, SInt32 value) {
    VYAtom action = 0;
    if (VYStatus err = VYInsertChild(c, parent, FourCC("actn"), 0, 1, 0, nullptr, &action)) return err;
    UInt8 word[4];
    StoreBE32(word, static_cast<UInt32>(code));
    if (VYStatus err = VYInsertChild(c, action, FourCC("whic"), 1, 0, 4, word, nullptr)) return err;
    switch (code) {
        case kActionSpriteSetImageIndex: {
            UInt8 index[2];
            StoreBE16(index, static_cast<UInt16>(value));
            return InsertParameter(c, action, index, 2);
        }
        case kActionSetCursor:
            StoreBE32(word, static_cast<UInt32>(value));
            return InsertParameter(c, action, word, 4);
        case kActionStatusString: {
            VYAtom text = 0;
            if (VYStatus err = InsertParameter(c, action, nullptr, 0, &text)) return err;
            VYAtom operand = 0;
            if (VYStatus err = VYInsertChild(c, text, kOperandSpriteTrackVariableAsString, 1, 0, 0, nullptr, &operand))
                return err;
            StoreBE32(word, static_cast<UInt32>(value));
            if (VYStatus err = InsertParameter(c, operand, word, 4)) return err;
            StoreBE32(word, kStatusStringFlags);
            return InsertParameter(c, action, word, 4);
        }
        default: return kErrNone;
    }
}

void SendWorldMessage(G* g, OSType message, VYAtom world) {
    if (!g->worldComponent) return;
    SpriteWorldMessage m{};
    m.message = message;
    if (message == kSpriteWorldInit) {
        m.movie = g->movie;
        m.track = g->track;
        m.keyContainer = g->keyContainer;
        m.worldAtom = world;
    }
    CallComponentExecuteWiredAction(g->worldComponent, nullptr, 0, &m, nullptr);
}

void StartWorldComponent(G* g) {
    const VYAtom world = FirstTopLevel(g->keyContainer, FourCC("Wrld"));
    if (!world) return;
    if (!g->worldComponent) g->worldComponent = OpenDefaultComponent(FourCC("wire"), FourCC("coco"));
    SendWorldMessage(g, kSpriteWorldInit, world);
}

void CloseWorldComponent(G* g) {
    if (!g->worldComponent) return;
    SendWorldMessage(g, kSpriteWorldClose, 0);
    CloseComponent(g->worldComponent);
    g->worldComponent = nullptr;
}

VYStatus QueueSpriteEvent(G* g, OSType type, SInt32 spriteID) {
    if (g->eventQueue == nullptr) {
        g->eventQueue = NewHandle(0);
        if (g->eventQueue == nullptr) return MemErrorOr(kErrMemFull);
    }
    SpriteEventRecord e{};
    e.eventType = type;
    e.targetSpriteID = spriteID;
    if (VYStatus err = PtrAndHand(&e, g->eventQueue, sizeof e)) return err;
    g->eventsQueued = true;
    return kErrNone;
}

void QueueFrameEvent(G* g) {
    if (g->deferFrameEvents) {
        g->deferredFrameSample = g->displayedSample;
        return;
    }
    QueueSpriteEvent(g, kSpriteFrameAtomType, 0);
}

VYStatus GetSpriteActionsForEvent(G* g, const void* event, SInt32 spriteID, VYAtomContainer* container,
                                  VYAtom* atom) {
    if (!event || !container || !atom) return kErrParam;
    *container = nullptr;
    *atom = 0;
    const OSType type = static_cast<const SpriteEventRecord*>(event)->eventType;
    VYAtomContainer sourceContainer = nullptr;
    VYAtom source = 0;
    bool behaviours = false;
    SpriteEntry* s = nullptr;
    SpriteEntry* h = nullptr;
    if (type == kSpriteFrameAtomType || type == kListEvent) {
        for (VYAtomContainer c : {g->overrideContainer, g->keyContainer}) {
            source = type == kSpriteFrameAtomType
                         ? FirstTopLevel(c, kSpriteFrameAtomType)
                         : (c ? VYFindChildByID(c, kParentAtomIsContainer, kSpriteEventAtomType, kListEvent, nullptr) : 0);
            if (source) {
                sourceContainer = c;
                break;
            }
        }
        if (!source) return kErrNone;
    } else {
        s = EntryByID(g, spriteID);
        if (!s) return kErrNone;
        h = s;
        if (s->actionHandlingSpriteID != 0) {
            h = EntryByID(g, s->actionHandlingSpriteID);
            if (!h) return kErrNone;
        }
        for (VYAtomContainer c : {g->overrideContainer, g->keyContainer}) {
            if ((source = FindSpriteEventSource(c, h->spriteID, type, s->imageIndex)) != 0) {
                sourceContainer = c;
                break;
            }
        }
        if (type == kClickEndEvent) g->pressedSprite = nullptr;
        if (type == kClickEvent) {
            g->pressedSprite = s->sprite;
            g->targetSprite = s->sprite;
            g->targetSpriteID = s->spriteID;
        }
        behaviours = h->hasBehaviours && type != kKeyEvent;
        if (behaviours && g->pressedSprite && g->pressedSprite != s->sprite) return kErrNone;
    }
    VYAtomContainer out = nullptr;
    if (source) {
        if (VYStatus err = VYCopyAtom(sourceContainer, source, &out)) return err;
    } else if (behaviours) {
        if (VYStatus err = VYNewAtomContainer(&out)) return err;
    } else {
        return kErrNone;
    }
    *container = out;
    VYAtom first = 0;
    if (VYStatus err = VYNextChildAnyType(out, kParentAtomIsContainer, 0, &first)) {
        VYDisposeAtomContainer(out);
        *container = nullptr;
        return err;
    }
    *atom = first;
    if (!behaviours) return kErrNone;
    const VYAtom sa = g->keyContainer ? VYFindChildByID(g->keyContainer, kParentAtomIsContainer, kSpriteAtomType,
                                                        h->spriteID, nullptr)
                                      : 0;
    const VYAtom beha = sa ? VYFindChildByIndex(g->keyContainer, sa, kSpriteBehaviorsAtomType, 1, nullptr) : 0;
    if (!beha) return kErrNone;
    int state = -1;
    if (type == kEnterEvent) {
        s->mouseOver = true;
        state = s->pressed ? 2 : 1;
    } else if (type == kExitEvent) {
        s->mouseOver = false;
        state = s->pressed ? 3 : 0;
    } else if (type == kClickEvent) {
        s->pressed = true;
        state = 2;
    } else if (type == kClickEndEvent) {
        s->pressed = false;
        if (s->mouseOver) return kErrNone;
        state = 0;
    } else if (type == kTriggerEvent) {
        state = 1;
    }
    if (state < 0) return kErrNone;
    // An empty container has no atom to put actions under: the container itself takes them.
    const VYAtom parent = *atom ? *atom : kParentAtomIsContainer;
    const SInt32 image = BehaviourValue(g->keyContainer, beha, FourCC("imag"), state);
    const SInt32 cursor = BehaviourValue(g->keyContainer, beha, FourCC("crsr"), state);
    const SInt32 status = BehaviourValue(g->keyContainer, beha, FourCC("sstr"), state);
    if (image != -1)
        if (VYStatus err = PrependAction(out, parent, kActionSpriteSetImageIndex, image)) return err;
    if (cursor != -1)
        if (VYStatus err = PrependAction(out, parent, kActionSetCursor, cursor)) return err;
    if (status != -1)
        if (VYStatus err = PrependAction(out, parent, kActionStatusString, status)) return err;
    return kErrNone;
}

VYStatus GetSpriteActionsForVYEvent(G* g, const void* event, SInt32 spriteID, VYAtomContainer* container,
                                    VYAtom* atom) {
    return GetSpriteActionsForEvent(g, event, spriteID, container, atom);
}

VYStatus GetActionsForVYEvent(G* g, const void* event, RefConType refCon, VYAtomContainer* container, VYAtom* atom) {
    return GetSpriteActionsForEvent(g, event, static_cast<SInt32>(refCon), container, atom);
}

VYStatus SetActionsCallback(G* g, void* proc, void* refCon) {
    g->actionsCallback = proc;
    g->actionsRefCon = refCon;
    return kErrNone;
}

namespace {
// A sprite's ID as the callback's target (the ID's 32 bits, zero-extended).
RefConType SpriteTarget(SInt32 id) { return static_cast<RefConType>(static_cast<UInt32>(id)); }
}  // namespace

VYStatus DoIdleActions(G* g) {
    // Delivered from a copy: events the callback queues meanwhile are dropped, and a sprite it disposes
    // is skipped.
    const std::vector<SpriteEventRecord> queue = TakeQueue(g);
    const auto proc = reinterpret_cast<MediaActionsCallbackProc>(g->actionsCallback);
    for (const SpriteEventRecord& r : queue) {
        if (r.eventType != kIdleEvent) {
            if (g->actionsCallback) proc(g->actionsRefCon, g->track, SpriteTarget(r.targetSpriteID), &r);
            continue;
        }
        std::vector<SInt32> ids;
        if (SpriteEntry* e = Entries(g))
            for (SInt16 i = 1; i <= g->spriteCount; ++i) ids.push_back(e[i].spriteID);
        for (SInt32 id : ids) {
            if (!g->actionsCallback || !EntryByID(g, id)) continue;
            SpriteEventRecord each = r;
            each.targetSpriteID = id;
            proc(g->actionsRefCon, g->track, SpriteTarget(id), &each);
        }
    }
    // The callback's own events are not delivered later either.
    TakeQueue(g);
    return kErrNone;
}

VYStatus RefConSetProperty(G* g, RefConType refCon, SInt32 property, void* value) {
    if (property != 2) return kErrParam;
    if (value == nullptr) {
        g->targetSprite = nullptr;
        g->targetSpriteID = 0;
        return kErrNone;
    }
    SpriteEntry* e = EntryByID(g, static_cast<SInt32>(refCon));
    g->targetSprite = e ? e->sprite : nullptr;
    g->targetSpriteID = e ? e->spriteID : 0;
    return kErrNone;
}

VYStatus RefConGetProperty(G* g, RefConType, SInt32 property, void* value) {
    if (property != 1 || !value) return kErrParam;
    *static_cast<Boolean*>(value) = g->spriteCount > 0;
    return kErrNone;
}

VYStatus NavigateTargetRefCon(G* g, SInt32 navigation, RefConType* refCon) {
    if (!refCon) return kErrParam;
    SpriteEntry* e = Entries(g);
    const SInt16 n = e ? g->spriteCount : 0;
    const auto from = static_cast<SInt32>(*refCon);
    SInt16 at = 0;
    if (from != 0 && !EntryByID(g, from, &at)) at = -1;
    switch (navigation) {
        case 0:
            if (from == 0) *refCon = n ? static_cast<RefConType>(e[1].spriteID) : 0;
            else *refCon = at > 0 && at < n ? static_cast<RefConType>(e[at + 1].spriteID) : 0;
            return kErrNone;
        case 1:
            if (from == 0) *refCon = n ? static_cast<RefConType>(e[n].spriteID) : 0;
            else *refCon = at > 1 ? static_cast<RefConType>(e[at - 1].spriteID) : 0;
            return kErrNone;
        default: *refCon = 0; return kErrParam;
    }
}

VYStatus ResolveTargetRefCon(G* g, VYAtomContainer c, VYAtom atom, RefConType* out) {
    if (!c || !out) return kErrParam;
    *out = 0;
    if (VYAtom a = VYFindChildByIndex(c, atom, FourCC("spna"), 1, nullptr)) {
        UInt8 name[256] = {};
        int32_t got = 0;
        if (VYStatus err = VYCopyAtomDataToPtr(c, a, true, sizeof name, name, &got)) return err;
        const SInt16 len = got > 0 ? static_cast<SInt16>(std::min<int32_t>(name[0], got - 1)) : 0;
        SpriteEntry* e = Entries(g);
        for (SInt16 i = 1; e && i <= g->spriteCount; ++i) {
            Str255 own{};
            GetSpriteName(g, e[i].spriteID, own);
            if (IdenticalText(name + 1, own + 1, len, own[0], nullptr) == 0) {
                *out = static_cast<RefConType>(e[i].spriteID);
                return kErrNone;
            }
        }
        return kErrNone;
    }
    if (VYAtom a = VYFindChildByIndex(c, atom, FourCC("spid"), 1, nullptr)) {
        UInt8 v[4];
        if (VYStatus err = VYCopyAtomDataToPtr(c, a, false, 4, v, nullptr)) return err;
        *out = static_cast<RefConType>(static_cast<SInt32>(LoadBE32(v)));
        return kErrNone;
    }
    if (VYAtom a = VYFindChildByIndex(c, atom, FourCC("spin"), 1, nullptr)) {
        UInt8 v[2];
        if (VYStatus err = VYCopyAtomDataToPtr(c, a, false, 2, v, nullptr)) return err;
        const SInt16 index = LoadBES16(v);
        SpriteEntry* e = Entries(g);
        if (e && index >= 1 && index <= g->spriteCount) *out = static_cast<RefConType>(e[index].spriteID);
    }
    return kErrNone;
}

// ---- Action variables ----

VYStatus SetActionVariable(G* g, SInt32 id, const float* value) {
    if (id == 0 || !value) return kErrParam;
    if (VYStatus err = EnsureVariables(g)) return err;
    VYAtom v = 0;
    if (FindVariable(g, id, &v) == kErrNone) {
        // A string variable becomes a float one.
        for (;;) {
            VYAtom child = 0;
            if (VYStatus err = VYNextChildAnyType(g->actionVariables, v, 0, &child)) return err;
            if (!child) break;
            if (VYStatus err = VYRemoveAtom(g->actionVariables, child)) return err;
        }
    } else if (VYStatus err = VYInsertChild(g->actionVariables, kParentAtomIsContainer, kVariableAtomType, id, 0, 0,
                                            nullptr, &v)) {
        return err;
    }
    return VYSetAtomData(g->actionVariables, v, sizeof(float), value);
}

VYStatus SetActionVariableToString(G* g, SInt32 id, const char* text) {
    if (id == 0 || !text) return kErrParam;
    if (VYStatus err = EnsureVariables(g)) return err;
    VYAtom v = 0;
    if (FindVariable(g, id, &v) == kErrNone)
        if (VYStatus err = VYRemoveAtom(g->actionVariables, v)) return err;
    if (VYStatus err = VYInsertChild(g->actionVariables, kParentAtomIsContainer, kVariableAtomType, id, 0, 0, nullptr,
                                     &v))
        return err;
    return VYInsertChild(g->actionVariables, v, kStringVariableChild, 1, 0, static_cast<int32_t>(std::strlen(text) + 1),
                         text, nullptr);
}

namespace {

// The number a text begins with (0 when it does not begin with one), by the host's decimal scan.
double DecimalTextValue(const char* text) {
    decimal d{};
    int16_t ix = 0;
    int16_t valid = 0;
    str2dec(text, &ix, &d, &valid);
    return valid ? dec2num(&d) : 0.0;
}

// A whole number as an integer, anything else in fixed notation with three decimals.
std::string DecimalTextOf(float value) {
    if (value == std::trunc(value) && value >= -2147483648.0f && value < 2147483648.0f) {
        Str255 digits{};
        NumToString(static_cast<int32_t>(value), digits);
        return std::string(reinterpret_cast<const char*>(digits + 1), digits[0]);
    }
    const decform form{FIXEDDECIMAL, 3};
    decimal d{};
    num2dec(&form, value, &d);
    char text[kVYDecStrLen] = {};
    dec2str(&form, &d, text);
    return text;
}

bool IsStringVariable(G* g, VYAtom v) { return VYCountChildrenOfType(g->actionVariables, v, 0) > 0; }

// The characters of a string variable, ending at its zero byte and never past the atom; false without 'strv'.
bool StringOf(G* g, VYAtom v, std::string* out) {
    const VYAtom s = VYFindChildByID(g->actionVariables, v, kStringVariableChild, 1, nullptr);
    Ptr p = nullptr;
    int32_t n = 0;
    if (!s || VYGetAtomDataPtr(g->actionVariables, s, &n, &p) != kErrNone) return false;
    const void* zero = p ? std::memchr(p, 0, static_cast<size_t>(n)) : nullptr;
    out->assign(p ? p : "", zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : static_cast<size_t>(n));
    return true;
}

}  // namespace

VYStatus GetActionVariable(G* g, SInt32 id, float* out) {
    if (id == 0 || !out) return kErrParam;
    *out = 0;
    if (!g->actionVariables) return kErrNone;
    VYAtom v = 0;
    if (VYStatus err = FindVariable(g, id, &v)) return err;
    if (!IsStringVariable(g, v)) {
        return VYCopyAtomDataToPtr(g->actionVariables, v, false, sizeof(float), out, nullptr);
    }
    std::string text;
    if (!StringOf(g, v, &text)) return kErrParam;
    *out = static_cast<float>(DecimalTextValue(text.c_str()));
    return kErrNone;
}

VYStatus GetActionVariableAsString(G* g, SInt32 id, Handle* out) {
    if (id == 0 || !out) return kErrParam;
    *out = nullptr;
    if (!g->actionVariables) return kErrAtomNotFound;
    VYAtom v = 0;
    if (VYStatus err = FindVariable(g, id, &v)) return err;
    std::string text;
    if (IsStringVariable(g, v)) {
        if (!StringOf(g, v, &text)) return kErrParam;
    } else {
        float value = 0;
        if (VYStatus err = VYCopyAtomDataToPtr(g->actionVariables, v, false, sizeof value, &value, nullptr))
            return err;
        text = DecimalTextOf(value);
    }
    Handle h = NewHandle(static_cast<Size>(text.size() + 1));
    if (!h) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, text.c_str(), text.size() + 1);
    *out = h;
    return kErrNone;
}

}  // namespace sprite
