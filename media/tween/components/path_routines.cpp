// The path tweens: a point found along a path by the vector path codec ('imdc'/'path'), delivered as
// a matrix, a point or one coordinate.
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"
#include "media/tween/components/tween_components.h"

namespace tweens {
namespace {

// Delivers a position on a path, the path's direction there, or one coordinate looked up from the
// other, as the component's subtype asks. PathOpen notes the subtype and opens the codec,
// PathInitialize reads the options and copies the path, and PathDoTween asks the codec for the
// place and shapes the result. The codec instance lasts from open to close, while the path lasts
// until the next reset or initialise. In relative mode each result is the difference from the one
// before, so the order of the tween calls matters.
constexpr OSType kImageDecompressorType = FourCC("imdc");
constexpr OSType kCurveSubType = FourCC("path");

// Through single precision, as the rotation rows are.
Fixed Single(Fixed v) { return X2Fix(static_cast<float>(Fix2X(v))); }

bool IsMatrixSubtype(OSType s) {
    return s == kPathMatrixTranslation || s == kPathMatrixRotationTranslation || s == kPathMatrixRotation;
}

}  // namespace

VYStatus PathOpen(PathTweenGlobals*, ComponentInstance self) {
    ComponentDescription desc{};
    // The same routines serve several path subtypes, so the subtype is read from the component
    // itself and kept for the later calls.
    if (VYStatus err = GetComponentInfo(self, &desc, nullptr, nullptr, nullptr)) return err;
    PathTweenGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->subtype = desc.componentSubType;
    SetIdentityMatrix(&g->result);
    return OpenADefaultComponent(kImageDecompressorType, kCurveSubType, &g->curve);
}

VYStatus PathReset(PathTweenGlobals* g) {
    DisposePtr(g->path);
    // A null path is what tells PathDoTween that there is nothing to deliver. The codec and
    // subtype stay, so the instance can be initialised again.
    g->path = nullptr;
    g->pathLength = 0;
    SetIdentityMatrix(&g->result);
    return kErrNone;
}

VYStatus PathClose(PathTweenGlobals* g, ComponentInstance self) {
    // There are no globals when the open failed before making them.
    if (!g) return kErrNone;
    // The globals go last, since the codec and the path are both reached through them.
    CloseComponent(g->curve);
    PathReset(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PathInitialize(PathTweenGlobals* g, VYAtomContainer container, VYAtom tweenAtom, VYAtom dataAtom) {
    // Drops the path of an earlier initialise, which would leak when the new one is stored.
    PathReset(g);
    // The walk below reads through a pointer into the container, so its data must not move until
    // the path is copied out.
    VYLockContainer(container);
    // Unlocks on every way out, including the early error returns.
    struct Unlock {
        VYAtomContainer c;
        ~Unlock() { VYUnlockContainer(c); }
    } unlock{container};
    UInt8 word[4];
    if (const VYAtom flag = VYFindChildByIndex(container, tweenAtom, FourCC("flag"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(container, flag, false, 4, word, nullptr)) return err;
        g->relative = (LoadBE32(word) & 1) != 0;
    }
    g->hasInitialRotation = false;
    if (const VYAtom inro = VYFindChildByIndex(container, tweenAtom, FourCC("inro"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(container, inro, false, 4, word, nullptr)) return err;
        SetIdentityMatrix(&g->initialRotation);
        // The stored value is a fraction of a full turn: 0.25 becomes 90 degrees, turned about the
        // origin.
        RotateMatrix(&g->initialRotation, FixMul(static_cast<Fixed>(LoadBE32(word)), Long2Fix(360)), 0, 0);
        g->hasInitialRotation = true;
    }
    SInt32 size = 0;
    Ptr data = nullptr;
    // With no data atom, or an empty one, initialising still succeeds, but without a path.
    if (dataAtom && VYGetAtomDataPtr(container, dataAtom, &size, &data) == kErrNone && size > 0) {
        // The vector stream: atoms of a 32-bit size (with their 8-byte header) and a type; the
        // first 'path' atom is the path, a 'zero' atom ends the stream.
        const auto* bytes = reinterpret_cast<const UInt8*>(data);
        // Held in 64 bits so that adding a 32-bit atom size cannot overflow.
        SInt64 at = 0;
        for (;;) {
            // A whole 8-byte header must fit: in 20 bytes the last one can start at 12. Data that
            // runs out before a 'path' atom is found also ends here.
            if (at > static_cast<SInt64>(size) - 8) return kErrInvalidMedia;
            const UInt32 atomSize = LoadBE32(bytes + at);
            const OSType type = LoadBE32(bytes + at + 4);
            if (type == FourCC("zero")) return kErrInvalidMedia;
            // An atom smaller than its header never advances the walk.
            if (atomSize < 8 || atomSize > static_cast<UInt64>(size - at)) return kErrInvalidMedia;
            if (type == FourCC("path")) {
                g->path = NewPtr(static_cast<Size>(atomSize - 8));
                if (!g->path) return MemErrorOr(kErrMemFull);
                // Copies the atom without its header, so the path no longer depends on the
                // container once it is unlocked.
                std::memcpy(g->path, bytes + at + 8, atomSize - 8);
                break;
            }
            at += atomSize;
        }
        UInt32 points = 0;
        CurveCountPointsInPath(g->curve, g->path, 0, &points);
        FixedPoint first{}, last{};
        Boolean firstOn = false, lastOn = false;
        CurveGetPathPoint(g->curve, g->path, 0, 0, &first, &firstOn);
        // Point indexes start at zero; the test keeps a count of 0 from wrapping to a huge index.
        CurveGetPathPoint(g->curve, g->path, 0, points ? points - 1 : 0, &last, &lastOn);
        wide length{};
        CurveGetLength(g->curve, g->path, 0, &length);
        g->pathLength = static_cast<Fixed>(length.lo);
        SetIdentityMatrix(&g->result);
        if (g->subtype == kPathMatrixTranslation || g->subtype == kPathPoint ||
            g->subtype == kPathMatrixRotationTranslation) {
            // Measures the first relative result from the start of the path.
            if (g->relative) g->previousPoint = first;
        } else if (g->subtype == kPathYFromX || g->subtype == kPathXFromY) {
            g->startPoint = first;
            // Looking up one coordinate from the other runs from the first point to the last, so
            // both must lie on the curve itself.
            if (!firstOn || !lastOn) return kErrInvalidMedia;
            const bool yFromX = g->subtype == kPathYFromX;
            g->span = static_cast<Fixed>(yFromX ? static_cast<UInt32>(last.x) - static_cast<UInt32>(first.x)
                                                : static_cast<UInt32>(last.y) - static_cast<UInt32>(first.y));
            // Holds the coordinate that is delivered, not the one looked up: the first y when y is
            // found from x.
            if (g->relative) g->previousValue = yFromX ? first.y : first.x;
        }
    }
    return kErrNone;
}

VYStatus PathDoTween(PathTweenGlobals* g, TweenRecord* tween) {
    if (!tween) return kErrParam;
    // A tween initialised without a path has nothing to deliver.
    if (!g->path) return kErrNone;
    if (g->subtype == kPathYFromX || g->subtype == kPathXFromY) {
        const bool yFromX = g->subtype == kPathYFromX;
        // Maps the percentage onto the input coordinate: with a start of 10 and a span of 40, 0.25
        // gives 20. The unsigned sum wraps instead of overflowing.
        const Fixed v = static_cast<Fixed>(static_cast<UInt32>(FixMul(tween->percent, g->span)) +
                                           static_cast<UInt32>(yFromX ? g->startPoint.x : g->startPoint.y));
        Fixed r = 0;
        CurveFindFirstXY(g->curve, g->path, v, yFromX, &r);
        Fixed out = r;
        // Delivers the change but remembers the absolute value. From a start of 5, found values 5,
        // 8 and 12 are delivered as 0, 3 and 4.
        if (g->relative) {
            out = static_cast<Fixed>(static_cast<UInt32>(r) - static_cast<UInt32>(g->previousValue));
            g->previousValue = r;
        }
        Deliver(tween, &out, sizeof out);
        return kErrNone;
    }
    // Another subtype delivers nothing and reports no error.
    if (!IsMatrixSubtype(g->subtype) && g->subtype != kPathPoint) return kErrNone;
    SetIdentityMatrix(&g->result);
    // Turns the percentage into a distance along the path: half of a length of 300 is 150.
    const Fixed d = FixMul(tween->percent, g->pathLength);
    FixedPoint point{}, tangent{};
    CurveLengthToPoint(g->curve, g->path, 0, d, &point, &tangent);
    if (g->relative) {
        // Kept before the subtraction overwrites point, since the next call needs the absolute
        // position. The tangent is not made relative.
        const FixedPoint absolute = point;
        point.x = static_cast<Fixed>(static_cast<UInt32>(point.x) - static_cast<UInt32>(g->previousPoint.x));
        point.y = static_cast<Fixed>(static_cast<UInt32>(point.y) - static_cast<UInt32>(g->previousPoint.y));
        g->previousPoint = absolute;
    }
    if (g->subtype == kPathPoint) {
        Deliver(tween, &point, sizeof point);
        return kErrNone;
    }
    // The tangent serves as cosine and sine, so the x axis turns to the path's direction: a
    // tangent of (0, 1) gives the rows (0, 1) and (-1, 0), a quarter turn.
    if (g->subtype != kPathMatrixTranslation) {
        g->result.matrix[0][0] = Single(tangent.x);
        g->result.matrix[0][1] = Single(tangent.y);
        g->result.matrix[1][0] = static_cast<Fixed>(0u - static_cast<UInt32>(Single(tangent.y)));
        g->result.matrix[1][1] = Single(tangent.x);
        // The translation is still zero here and is set afterwards, so the initial rotation
        // changes the direction without moving the point.
        if (g->hasInitialRotation) ConcatMatrix(&g->initialRotation, &g->result);
    }
    // A rotation-only tween keeps the zero translation of the identity matrix set above.
    if (g->subtype != kPathMatrixRotation) {
        g->result.matrix[2][0] = point.x;
        g->result.matrix[2][1] = point.y;
    }
    Deliver(tween, &g->result, sizeof g->result);
    return kErrNone;
}

}  // namespace tweens
