// The tween components' routines.
#include <cstdint>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/tween/components/tween_components.h"

namespace tweens {
namespace {

// The data atom's copy and, in it, the data atom (its first 'data' atom, or the root's copy).
VYStatus CopyData(VYAtomContainer container, VYAtom dataAtom, VYAtomContainer* copy, VYAtom* inCopy) {
    *copy = nullptr;
    if (VYStatus err = VYCopyAtom(container, dataAtom, copy)) return err;
    // The copy is handed back locked: ListDoTween later passes on a pointer straight into it.
    VYLockContainer(*copy);
    *inCopy = VYFindChildByIndex(*copy, kParentAtomIsContainer, FourCC("data"), 1, nullptr);
    // A copy without a 'data' child still returns success, with *inCopy 0, so both callers test
    // the atom themselves.
    return kErrNone;
}

VYStatus ReadType(VYAtomContainer c, VYAtom parent, OSType type, OSType* out) {
    const VYAtom a = VYFindChildByIndex(c, parent, type, 1, nullptr);
    if (!a) return kErrParam;
    UInt8 b[4];
    // The four bytes are big-endian, so they go through a buffer and LoadBE32 rather than straight
    // into *out.
    if (VYStatus err = VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr)) return err;
    *out = LoadBE32(b);
    return kErrNone;
}

// Sums of 16.16 numbers from a file wrap as 32-bit words do, instead of overflowing.
Fixed WrapAdd(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<UInt32>(a) + static_cast<UInt32>(b)); }

// a + progress x (b - a), the step as FixMul gives it when it fits.
Fixed Lerp(Fixed a, Fixed b, Fixed progress) {
    // The difference of two 32-bit values can need 33 bits, so it is taken in 64. Example: a =
    // 1.0, b = 3.0, progress = 0.5 gives delta 2.0, a step of 1.0 and the result 2.0.
    const SInt64 delta = static_cast<SInt64>(b) - a;
    if (delta >= INT32_MIN && delta <= INT32_MAX) return WrapAdd(a, FixMul(progress, static_cast<Fixed>(delta)));
    // The product still fits in 64 bits. The division drops the fraction towards zero, and the
    // unsigned casts keep the low 32 bits.
    return WrapAdd(a, static_cast<Fixed>(static_cast<UInt32>(static_cast<UInt64>((delta * progress) / 65536))));
}

// Open and Close of the components whose record needs no more than a cleared block and a reset.
template <class G>
VYStatus OpenRecord(ComponentInstance self) {
    G* g = nullptr;
    return NewComponentGlobals(self, &g);
}
template <class G>
VYStatus CloseRecord(G* g, ComponentInstance self, VYStatus (*reset)(G*)) {
    if (!g) return kErrNone;
    // The reset comes before the disposal because it reads the pointers held in the record.
    reset(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

MatrixRecord Identity() {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    return m;
}

}  // namespace

VYStatus Version(void*) { return static_cast<VYStatus>(kTweenComponentVersion); }

// A null record, or one without a data procedure, gets nothing and no error is raised. The 1 is
// the seed argument.
void Deliver(TweenRecord* tween, void* value, SInt32 size) {
    if (tween && tween->dataProc) tween->dataProc(tween, value, size, 1, nullptr, nullptr, nullptr, 0);
}

// ---- List ----

VYStatus ListOpen(ListTweenGlobals*, ComponentInstance self) { return OpenRecord<ListTweenGlobals>(self); }

// dataAtom and dataType keep their old values. ListDoTween tests copy first, so an atom of a
// disposed copy is not looked up.
VYStatus ListReset(ListTweenGlobals* g) {
    VYDisposeAtomContainer(g->copy);
    g->copy = nullptr;
    g->countFixed = 0;
    g->count = 0;
    g->elementType = 0;
    return kErrNone;
}

VYStatus ListClose(ListTweenGlobals* g, ComponentInstance self) { return CloseRecord(g, self, ListReset); }

VYStatus ListInitialize(ListTweenGlobals* g, VYAtomContainer container, VYAtom, VYAtom dataAtom) {
    // Frees the copy of an earlier initialisation. If a step below fails, the new copy stays in
    // the record until the next reset or close.
    ListReset(g);
    if (VYStatus err = CopyData(container, dataAtom, &g->copy, &g->dataAtom)) return err;
    if (!g->dataAtom) return kErrParam;
    if (VYStatus err = ReadType(g->copy, g->dataAtom, FourCC("type"), &g->elementType)) return err;
    if (VYStatus err = ReadType(g->copy, g->dataAtom, FourCC("daty"), &g->dataType)) return err;
    g->count = VYCountChildrenOfType(g->copy, g->dataAtom, g->elementType);
    g->countFixed = Long2Fix(g->count);
    return kErrNone;
}

VYStatus ListDoTween(ListTweenGlobals* g, TweenRecord* tween) {
    if (!tween || !g->copy) return kErrParam;
    // Scales progress to the element count and rounds up, so element i covers the progress from
    // just after (i-1)/count up to i/count. With 4 elements, 0.5 gives 2.0 and picks element 2,
    // while 0.6 gives about 2.4 and picks element 3.
    const Fixed p = FixMul(tween->percent, g->countFixed);
    SInt32 index = p >> 16;
    // A fraction of exactly 1/65536 does not reach the next element.
    if ((p & 0xFFFE) != 0) ++index;
    // Progress 0 gives index 0, but child indexes start at 1.
    if (index == 0) index = 1;
    // A larger index would not survive the cast to SInt16, so atom 0 is looked up in its place.
    const VYAtom element = index <= 0x7FFF ? VYFindChildByIndex(g->copy, g->dataAtom, g->elementType,
                                                                static_cast<SInt16>(index), nullptr)
                                           : 0;
    SInt32 size = 0;
    Ptr data = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(g->copy, element, &size, &data)) return err;
    // The receiver gets a pointer into the copy, good only until the next reset.
    Deliver(tween, data, size);
    return kErrNone;
}

// ---- Multi-matrix ----

VYStatus MultiMatrixOpen(MultiMatrixTweenGlobals*, ComponentInstance self) { return OpenRecord<MultiMatrixTweenGlobals>(self); }

VYStatus MultiMatrixReset(MultiMatrixTweenGlobals* g) {
    // Sub-tweens go first and the copy they were made from goes last.
    if (g->tweens)
        for (SInt16 i = 0; i < g->count; ++i) VYDisposeTween(g->tweens[i]);
    DisposePtr(reinterpret_cast<Ptr>(g->tweens));
    g->tweens = nullptr;
    g->count = 0;
    DisposeHandle(g->result);
    g->result = nullptr;
    VYDisposeAtomContainer(g->copy);
    g->copy = nullptr;
    return kErrNone;
}

VYStatus MultiMatrixClose(MultiMatrixTweenGlobals* g, ComponentInstance self) { return CloseRecord(g, self, MultiMatrixReset); }

VYStatus MultiMatrixInitialize(MultiMatrixTweenGlobals* g, VYAtomContainer container, VYAtom, VYAtom dataAtom) {
    MultiMatrixReset(g);
    VYAtom data = 0;
    VYStatus err = CopyData(container, dataAtom, &g->copy, &data);
    if (!err && !data) err = kErrParam;
    if (!err) {
        const SInt16 count = VYCountChildrenOfType(g->copy, data, FourCC("twen"));
        // At least one slot is asked for, so a null pointer means lack of memory even when there
        // are no 'twen' children.
        g->tweens = reinterpret_cast<VYTween*>(NewPtrClear(static_cast<Size>(sizeof(VYTween)) * (count > 0 ? count : 1)));
        g->result = NewHandle(0);
        if (!g->tweens || !g->result) err = kErrMemFull;
        for (SInt16 i = 1; !err && i <= count; ++i) {
            const VYAtom child = VYFindChildByIndex(g->copy, data, FourCC("twen"), i, nullptr);
            // The duration is 1.0 in 16.16, which lets MultiMatrixDoTween pass its own progress on
            // as the time.
            err = VYNewTween(&g->tweens[i - 1], g->copy, child, 0x10000);
            // The count grows only after a success. If the third child fails it is 2, and the
            // reset below disposes just those two tweens.
            if (!err) g->count = i;
        }
    }
    if (err) MultiMatrixReset(g);
    return err;
}

VYStatus MultiMatrixDoTween(MultiMatrixTweenGlobals* g, TweenRecord* tween) {
    if (!tween) return kErrParam;
    // The flags are looked at only in a version 2 record.
    if (tween->version == 2 && (tween->flags & kTweenRecordNoCombine)) return kErrCodecUnimplemented;
    MatrixRecord acc = Identity();
    for (SInt16 i = 0; i < g->count; ++i) {
        SInt32 size = 0;
        // A sub-tween that fails, or whose value is not the size of a matrix, is left out and the
        // others still combine.
        if (VYDoTween(g->tweens[i], tween->percent, g->result, &size, nullptr, nullptr) != kErrNone) continue;
        if (size == static_cast<SInt32>(sizeof(MatrixRecord)) && GetHandleSize(g->result) >= size) {
            HLock(g->result);
            MatrixRecord m;
            std::memcpy(&m, *g->result, sizeof m);
            HUnlock(g->result);
            // Matrix products depend on order, so the sub-tweens must be taken in child order.
            // With none, the identity is delivered.
            ConcatMatrix(&m, &acc);
        }
    }
    Deliver(tween, &acc, sizeof acc);
    return kErrNone;
}

// ---- Polygon ----

VYStatus PolygonOpen(PolygonTweenGlobals*, ComponentInstance self) {
    PolygonTweenGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // A cleared matrix is not the identity, so this Open cannot use OpenRecord.
    g->result = Identity();
    return kErrNone;
}

VYStatus PolygonReset(PolygonTweenGlobals* g) {
    g->result = Identity();
    return kErrNone;
}

VYStatus PolygonClose(PolygonTweenGlobals* g, ComponentInstance self) { return CloseRecord(g, self, PolygonReset); }

VYStatus PolygonInitialize(PolygonTweenGlobals* g, VYAtomContainer container, VYAtom, VYAtom dataAtom) {
    VYLockContainer(container);
    const VYStatus err = VYCopyAtomDataToPtr(container, dataAtom, false, sizeof g->data, g->data, nullptr);
    // The status is kept until after the unlock, so a failed copy also leaves the container
    // unlocked.
    VYUnlockContainer(container);
    return err;
}

VYStatus PolygonDoTween(PolygonTweenGlobals* g, TweenRecord* tween) {
    if (!tween) return kErrParam;
    auto quad = [&](int which, FixedPoint out[4]) {
        for (int i = 0; i < 4; ++i) {
            // Each quadrilateral takes 36 bytes: a 4-byte count, skipped here, and four points of
            // 8. The last y, at 2 x 36 + 4 + 24 + 4 = 104, ends exactly at byte 108.
            const UInt8* p = g->data + 36 * which + 4 + 8 * i;
            out[i] = {static_cast<Fixed>(LoadBE32(p)), static_cast<Fixed>(LoadBE32(p + 4))};
        }
    };
    FixedPoint source[4], from[4], to[4], now[4];
    quad(0, source);
    quad(1, from);
    quad(2, to);
    for (int i = 0; i < 4; ++i) {
        now[i].x = Lerp(from[i].x, to[i].x, tween->percent);
        now[i].y = Lerp(from[i].y, to[i].y, tween->percent);
    }
    bool point = true;
    // True only when all four corners coincide. The square that then replaces them lies at the
    // origin, not at the shared point.
    for (int i = 1; i < 4; ++i) point &= now[i].x == now[0].x && now[i].y == now[0].y;
    if (point) {  // a square of 1/65536 on a side
        now[0] = {0, 0};
        now[1] = {1, 0};
        now[2] = {1, 1};
        now[3] = {0, 1};
    }
    // A degenerate source delivers the identity rather than divide by zero.
    if (!QuadToQuadMatrix(source, now, &g->result)) g->result = Identity();
    Deliver(tween, &g->result, sizeof g->result);
    return kErrNone;
}

// ---- Spin ----

VYStatus SpinOpen(SpinTweenGlobals*, ComponentInstance self) { return OpenRecord<SpinTweenGlobals>(self); }

VYStatus SpinReset(SpinTweenGlobals* g) {
    // With no turns, SpinDoTween gives the start angle at any progress, so start can stay as it
    // is.
    g->turns = 0;
    return kErrNone;
}

VYStatus SpinClose(SpinTweenGlobals* g, ComponentInstance self) { return CloseRecord(g, self, SpinReset); }

VYStatus SpinInitialize(SpinTweenGlobals* g, VYAtomContainer container, VYAtom, VYAtom dataAtom) {
    UInt8 b[8];
    const VYStatus err = VYCopyAtomDataToPtr(container, dataAtom, false, 8, b, nullptr);
    if (err) {
        g->turns = 0;
        return err;
    }
    g->start = static_cast<Fixed>(LoadBE32(b));
    g->turns = static_cast<Fixed>(LoadBE32(b + 4));
    return kErrNone;
}

VYStatus SpinDoTween(SpinTweenGlobals* g, TweenRecord* tween) {
    if (!tween) return kErrParam;
    // Angles are in turns, and only the fraction of a turn counts. Start 0.25, turns 2 and
    // progress 0.5 give 1.25, so 0.25 x 360 = 90 degrees. A sum of -0.25 masks to 0.75, which is
    // 270 degrees, the same direction as -90.
    const Fixed a = WrapAdd(FixMul(tween->percent, g->turns), g->start);
    MatrixRecord m = Identity();
    RotateMatrix(&m, FixMul(a & 0xFFFF, Long2Fix(360)), 0, 0);
    Deliver(tween, &m, sizeof m);
    return kErrNone;
}

}  // namespace tweens
