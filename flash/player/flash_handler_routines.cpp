// The Flash media handler's routines over its player: events in, wired actions out, hit tests,
// ref-cons and button actions.
#include "flash/player/flash_handler_routines.h"

#include <cmath>
#include <cstring>

#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/core/endian.h"
#include "host/dialogs/events.h"

using flash::SObject;
using flash::SPOINT;
using flash::SRECT;
using flash::VYPlayer;

namespace {

constexpr OSType kPropertyFocus = 2;
constexpr OSType kPropertyWholeTrack = 5;
constexpr OSType kPropertyIsEditText = 1;
constexpr OSType kPropertySwfVersion = FourCC("swfV");
// The rasterizer's sub-pixels a pixel at the best quality.
constexpr int32_t kDeviceUnitsPerPixel = 4;

VYPlayer* PlayerOf(FlashMediaGlobals* g) { return g ? g->player : nullptr; }

// The track's ref-con is a constant, not an address, so it becomes null; other values are cast
// unchecked, which is why callers ask Known first.
SObject* ObjectOf(RefConType refCon) {
    return refCon == kFlashTrackRefCon ? nullptr : reinterpret_cast<SObject*>(refCon);
}

// The ref-con names an object of the player's tree (never trusted as an address otherwise).
bool Known(VYPlayer* p, RefConType refCon) {
    return refCon && refCon != kFlashTrackRefCon && p->Attached(reinterpret_cast<const SObject*>(refCon));
}

// Each pass fetches the first child afresh, since the one found before has just been removed. A
// failed removal ends the loop, which would otherwise find the same atom for ever.
void EmptyActions(VYPlayer* p) {
    VYAtom a = 0;
    while (VYNextChildAnyType(p->actions, kParentAtomIsContainer, 0, &a) == kErrNone && a)
        if (VYRemoveAtom(p->actions, a) != kErrNone) break;
}

// The first button or edit text below root (depth first, an object before its children) placed
// from the character id, through the display.
SObject* FindObjectWithTag(VYPlayer* p, SObject* root, int32_t id) {
    // The range test comes before the narrowing cast: without it 65537 would become 1 and match
    // another character.
    if (!p->display || !root || id < 0 || id > 0xFFFF) return nullptr;
    return p->display->FindObjectWithTag(root, static_cast<uint16_t>(id));
}

// Splits the packed point; the signed casts keep positions left of or above the origin, so
// 0x0014FFFB gives v 20 and h -5.
bool MapEventPoint(FlashMediaGlobals* g, UInt32 where, SPOINT* out) {
    Point p;
    p.v = static_cast<int16_t>(where >> 16);
    p.h = static_cast<int16_t>(where & 0xFFFF);
    return mapDisplayPointToOffscreen(g, p, out);
}

}  // namespace

bool mapDisplayPointToOffscreen(FlashMediaGlobals* g, Point host, SPOINT* out) {
    VYPlayer* p = PlayerOf(g);
    return p && p->MapHostPoint(host, g->hint1000, out);
}

VYStatus FlashGetActionsForVYEvent(FlashMediaGlobals* g, const FlashHostEvent* e, RefConType, VYAtomContainer* container,
                                   VYAtom* atom) {
    if (!e || !container || !atom) return kErrParam;
    *container = nullptr;
    *atom = 0;
    VYPlayer* p = PlayerOf(g);
    if (!p) return kErrNone;
    // Drops what an earlier event or button call left in the player's container, so that the copy
    // below holds this event's actions alone.
    EmptyActions(p);
    // Set for the delivery and cleared before the final return; no path between the two leaves the
    // function.
    p->collecting = 1;
    SPOINT pt{0, 0};
    bool consumed = false;
    // A point that cannot be mapped delivers no event, keys included, and the call still ends with
    // kErrNone.
    if (MapEventPoint(g, e->where, &pt)) {
        switch (e->eventType) {
            case FourCC("key "): {
                const flash::VYHostKey k = flash::TranslateHostKey(static_cast<uint8_t>(e->param1), e->param2, e->param3);
                p->KeyDown(k.event);
                // KeyDown gets the translated event, HandleKeyDown the special key and modifiers;
                // the second one's result alone decides whether the event counts as consumed.
                consumed = p->HandleKeyDown(k.special, k.modifiers) != 0;
                break;
            }
            case FourCC("keyU"): {
                const flash::VYHostKey k = flash::TranslateHostKey(static_cast<uint8_t>(e->param1), e->param2, e->param3);
                p->KeyUp(k.event);
                p->HandleKeyUp(k.special, k.modifiers);
                break;
            }
            case FourCC("clik"): p->MouseDown(&pt); break;
            case FourCC("cend"):
            case FourCC("trig"): p->MouseUp(&pt); break;
            case FourCC("move"): p->MouseMove(&pt, StillDown() ? 1 : 0); break;
            case FourCC("entr"):
            case FourCC("exit"):
                p->DoButton(&pt, StillDown() ? 1 : 0, 0);
                p->UpdateCursor(0);
                break;
            default: break;
        }
    }
    // Copies only when there is something to copy, so an event without actions leaves the caller's
    // container null. The player's own container stays in place and is emptied by the next event
    // or button call.
    if (p->actions && VYCountChildrenOfType(p->actions, kParentAtomIsContainer, 0) > 0 &&
        VYCopyAtom(p->actions, kParentAtomIsContainer, container) != kErrNone)
        *container = nullptr;
    p->collecting = 0;
    return consumed ? kErrTextEditConsumed : kErrNone;
}

VYStatus FlashHitTestTargetRefCon(FlashMediaGlobals* g, RefConType refCon, SInt32, Point where, Boolean* hit) {
    if (!hit) return kErrParam;
    *hit = false;
    VYPlayer* p = PlayerOf(g);
    if (!p) return kErrNone;
    // During a drag or a text selection the ref-con asked about counts as hit, wherever the point
    // lies.
    if (p->dragObject || p->IsSelecting()) {
        *hit = true;
        return kErrNone;
    }
    SPOINT pt;
    if (!p->display || !mapDisplayPointToOffscreen(g, where, &pt)) return kErrNone;
    SObject* b = p->display->HitButton(&pt);
    *hit = b && reinterpret_cast<RefConType>(b) == refCon;
    return kErrNone;
}

// Answers in a fixed order: the dragged object, the edit text being selected in, the button under
// the point, and last, with the whole-track flag on, whatever object lies there or else the track
// itself. Without that flag a miss leaves 0.
VYStatus FlashHitTestForTargetRefCon(FlashMediaGlobals* g, SInt32, Point where, RefConType* refCon) {
    if (!refCon) return kErrParam;
    *refCon = 0;
    VYPlayer* p = PlayerOf(g);
    if (!p) return kErrNone;
    if (p->dragObject) {
        *refCon = reinterpret_cast<RefConType>(p->dragObject);
        return kErrNone;
    }
    if (p->IsSelecting()) {
        *refCon = reinterpret_cast<RefConType>(p->focusedEdit);
        return kErrNone;
    }
    SPOINT pt;
    if (!p->display || !mapDisplayPointToOffscreen(g, where, &pt)) return kErrNone;
    // The display takes the point by a non-const pointer, so each hit test gets a fresh copy of
    // the mapped one.
    SPOINT q = pt;
    if (SObject* b = p->display->HitButton(&q)) {
        *refCon = reinterpret_cast<RefConType>(b);
    } else if (g->wholeTrackHit) {
        q = pt;
        SObject* o = p->display->HitTest(&q);
        *refCon = o ? reinterpret_cast<RefConType>(o) : kFlashTrackRefCon;
    }
    return kErrNone;
}

VYStatus FlashRefConSetProperty(FlashMediaGlobals* g, RefConType refCon, OSType property, const void* value) {
    VYPlayer* p = PlayerOf(g);
    if (!p || !value) return kErrParam;
    if (property == kPropertyFocus) {
        if (refCon == kFlashTrackRefCon) return kErrNone;
        if (!Known(p, refCon)) return kErrParam;
        SObject* o = ObjectOf(refCon);
        if (*static_cast<const uint8_t*>(value)) p->ReceiveFocus(o);
        else p->LoseFocus(o);
        return kErrNone;
    }
    if (property == kPropertyWholeTrack) {
        g->wholeTrackHit = *static_cast<const uint8_t*>(value) ? 1 : 0;
        return kErrNone;
    }
    return kErrParam;
}

VYStatus FlashRefConGetProperty(FlashMediaGlobals* g, RefConType refCon, OSType property, void* value) {
    VYPlayer* p = PlayerOf(g);
    if (!p || !value) return kErrParam;
    switch (property) {
        case kPropertyWholeTrack: *static_cast<uint8_t*>(value) = g->wholeTrackHit; return kErrNone;
        case kPropertySwfVersion: {
            flash::ScriptPlayer* level0 = p->Level0();
            // Reads 0 until level 0 has its header.
            const uint16_t v = level0 && level0->gotHeader ? static_cast<uint16_t>(level0->version) : 0;
            std::memcpy(value, &v, sizeof v);
            return kErrNone;
        }
        case kPropertyIsEditText:
            if (refCon == kFlashTrackRefCon) {
                *static_cast<uint8_t*>(value) = 1;
                return kErrNone;
            }
            if (!Known(p, refCon)) return kErrParam;
            *static_cast<uint8_t*>(value) = ObjectOf(refCon)->charType == flash::kVYCharEditText ? 1 : 0;
            return kErrNone;
        default: return kErrParam;
    }
}

VYStatus FlashNavigateTargetRefCon(FlashMediaGlobals* g, SInt32 direction, RefConType* refCon) {
    if (!refCon) return kErrParam;
    VYPlayer* p = PlayerOf(g);
    if (!p) return kErrParam;
    // A ref-con that names no object of the tree, such as 0 or the track's, starts the search from
    // no object instead of failing.
    SObject* current = Known(p, *refCon) ? ObjectOf(*refCon) : nullptr;
    if (direction == 0 || direction == 1) {
        SObject* o = direction == 0 ? p->NextButton(current) : p->PreviousButton(current);
        *refCon = reinterpret_cast<RefConType>(o);
        return kErrNone;
    }
    *refCon = 0;
    return kErrParam;
}

// An ID that is not found, or is out of range, gives 0 with kErrNone; kErrParam is kept for a null
// output or a missing player.
VYStatus FlashIDToRefCon(FlashMediaGlobals* g, SInt32 id, RefConType* refCon) {
    if (!refCon) return kErrParam;
    VYPlayer* p = PlayerOf(g);
    if (!p) return kErrParam;
    *refCon = reinterpret_cast<RefConType>(FindObjectWithTag(p, &p->displayRoot, id));
    return kErrNone;
}

VYStatus FlashGetRefConID(FlashMediaGlobals* g, RefConType refCon, SInt32* id) {
    if (!id) return kErrParam;
    VYPlayer* p = PlayerOf(g);
    // The track's ref-con fails here too, as Known turns it down.
    if (!p || !Known(p, refCon)) return kErrParam;
    *id = ObjectOf(refCon)->characterId;
    return kErrNone;
}

VYStatus FlashGetRefConBounds(FlashMediaGlobals* g, RefConType refCon, SInt32* left, SInt32* top, SInt32* right,
                              SInt32* bottom) {
    if (!left || !top || !right || !bottom) return kErrParam;
    VYPlayer* p = PlayerOf(g);
    if (!p) return kErrParam;
    if (!Known(p, refCon) || !p->display) return kErrNone;
    SObject* o = FindObjectWithTag(p, &p->displayRoot, ObjectOf(refCon)->characterId);
    if (!o) return kErrNone;
    SRECT r;
    p->display->CalcButtonBounds(o, &r);
    if (flash::RectIsEmpty(&r)) return kErrNone;
    // The division drops the fraction toward zero: 10 becomes 2, -10 becomes -2. The order is
    // left, top, right, bottom, as FixedRect takes it and unlike that of SRECT.
    int32_t b[4] = {r.xmin / kDeviceUnitsPerPixel, r.ymin / kDeviceUnitsPerPixel, r.xmax / kDeviceUnitsPerPixel,
                    r.ymax / kDeviceUnitsPerPixel};
    const MatrixRecord& m = p->trackMatrix;
    // A matrix that does more than translate needs the whole transform, done on 16.16 values; a
    // plain offset is added in whole pixels below.
    if (GetMatrixType(&m) > kTranslateMatrixType) {
        FixedRect fr{static_cast<Fixed>(b[0] * 65536), static_cast<Fixed>(b[1] * 65536), static_cast<Fixed>(b[2] * 65536),
                     static_cast<Fixed>(b[3] * 65536)};
        TransformFixedRect(&m, &fr, nullptr);
        // Rounds to the nearest pixel with halves going up: 2.5 (0x28000) gives 3, -2.5 gives -2.
        // The 64-bit sum keeps the largest Fixed values from overflowing.
        auto round = [](Fixed f) { return static_cast<int32_t>((int64_t{f} + 0x8000) >> 16); };
        b[0] = round(fr.left);
        b[1] = round(fr.top);
        b[2] = round(fr.right);
        b[3] = round(fr.bottom);
    } else {
        // An offset of 1.75 (0x1C000) rounds to 2, so edges 10 and 30 become 12 and 32. Opposite
        // edges move by the same whole number, which keeps the size.
        const int32_t dx = static_cast<int32_t>((int64_t{m.matrix[2][0]} + 0x8000) >> 16);
        const int32_t dy = static_cast<int32_t>((int64_t{m.matrix[2][1]} + 0x8000) >> 16);
        b[0] += dx;
        b[2] += dx;
        b[1] += dy;
        b[3] += dy;
    }
    *left = b[0];
    *top = b[1];
    *right = b[2];
    *bottom = b[3];
    return kErrNone;
}

VYStatus FlashDoButtonActions(FlashMediaGlobals* g, const char* path, SInt32 buttonID, SInt32 transition) {
    VYPlayer* p = PlayerOf(g);
    if (!p || !path) return kErrParam;
    EmptyActions(p);
    p->collecting = 1;
    flash::ScriptThread* level0 = p->FindLayer(0);
    flash::ScriptThread* target = p->FindTarget(level0 ? level0->rootObject : nullptr, path);
    SObject* button = target ? FindObjectWithTag(p, target->rootObject, buttonID) : nullptr;
    if (button && p->display) {
        // DoButtonAction comes first so that DoActions finds the transition's actions; collecting
        // is on, so the wired actions they make stay in the container.
        p->display->DoButtonAction(button, transition);
        p->DoActions(0);
    }
    // Off again before both the failure return and the hand-over of the collected actions.
    p->collecting = 0;
    if (!button) return kErrParam;
    p->performVYActions(p->actions);
    return kErrNone;
}
