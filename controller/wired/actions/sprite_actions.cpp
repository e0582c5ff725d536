// Sprite actions 0xC00-0xC16: one sprite of a sprite track, reached through the sprite media
// handler's property calls: its matrix, image, visibility, layer, graphics mode and hit-testability,
// moves, scales, rotations and distortions, and hit tests at a point.
#include <cmath>
#include <cstring>

#include "controller/wired/actions/sprite_actions.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kSpriteSubType = FourCC("sprt");
constexpr SInt32 kPropertyMatrix = 1;
constexpr SInt32 kPropertyImageDescription = 2;
constexpr SInt32 kPropertyVisible = 4;
constexpr SInt32 kPropertyLayer = 5;
constexpr SInt32 kPropertyGraphicsMode = 6;
constexpr SInt32 kPropertyHitTestable = 9;
constexpr SInt32 kPropertyImageIndex = 100;
constexpr SInt32 kImageRegistrationPoint = 1000;
constexpr SInt32 kSpriteHitTestFlags = 0x1E;
constexpr int16_t kPerspectiveMatrixType = 6;

// Holds the call by reference, so it must not outlive the performSpriteAction call that builds it.
struct Sprite {
    const WiredFamilyCall& call;
    ComponentInstance mh;
    SInt32 id;
};

// Unlike a plain fetch, this hands on the bounds and current value that the relative, wrap and
// toggle flags work from; null stands for none.
VYStatus Fetch(const Sprite& s, SInt32 index, SInt32 type, UInt32 flags, const void* lo, const void* hi,
               const void* cur, void* out, bool isUnsigned = false) {
    return fetchParameterAs(s.call.r, s.call.container, s.call.action, index, type, flags, lo, hi, cur, out,
                            isUnsigned);
}

// A 16-bit or Boolean property (the handler writes up to 32 bits).
VYStatus GetSmall(const Sprite& s, SInt32 property, SInt16* out) {
    // The two flag properties come back as 0 or 1 whatever nonzero value the handler gave; others
    // keep their low 16 bits.
    SInt32 v = 0;
    if (VYStatus err = SpriteMediaGetSpriteProperty(s.mh, s.id, property, &v)) return err;
    *out = property == kPropertyVisible || property == kPropertyHitTestable ? static_cast<SInt16>(v != 0)
                                                                            : static_cast<SInt16>(v);
    return kErrNone;
}
// Small properties are set by value inside the pointer argument, while a matrix or graphics mode
// is set by address. Reading always takes an address.
VYStatus SetByValue(const Sprite& s, SInt32 property, SInt32 v) {
    return SpriteMediaSetSpriteProperty(s.mh, s.id, property, reinterpret_cast<void*>(static_cast<intptr_t>(v)));
}
VYStatus GetMatrix(const Sprite& s, MatrixRecord* m) {
    return SpriteMediaGetSpriteProperty(s.mh, s.id, kPropertyMatrix, m);
}
VYStatus SetMatrix(const Sprite& s, MatrixRecord* m) {
    return SpriteMediaSetSpriteProperty(s.mh, s.id, kPropertyMatrix, m);
}

// A Boolean-like 16-bit property under the toggle flag (visible, hit-testable).
VYStatus SetFlagProperty(const Sprite& s, SInt32 property) {
    // The current value is read first because a toggle is worked out from it. If either read
    // fails, the sprite is left alone.
    SInt16 cur = 0, v = 0;
    if (VYStatus err = GetSmall(s, property, &cur)) return err;
    if (VYStatus err = Fetch(s, 1, kWiredTypeShort, kWiredParamToggle, nullptr, nullptr, &cur, &v)) return err;
    return SetByValue(s, property, v);
}

// The matrix's bottom row as doubles. The sprite's origin lands at (tx / w, ty / w). The first two
// entries are 16.16 Fixed but the third is 2.30 Fract, hence the different conversions.
struct Perspective {
    double tx, ty, w;
};
Perspective PerspectiveOf(const MatrixRecord& m) {
    return {Fix2X(m.matrix[2][0]), Fix2X(m.matrix[2][1]), Frac2X(m.matrix[2][2])};
}
// Perspective matrices take their own path in the move, scale and rotation below, where the
// origin's place must be divided by w rather than read straight from the bottom row.
bool IsPerspective(const MatrixRecord& m) {
    return GetMatrixType(&m) == kPerspectiveMatrixType;
}

// Parameters and matrix are all read before anything is stored, so a failed fetch leaves the
// sprite where it was.
VYStatus Translate(const Sprite& s) {
    Fixed dx = 0, dy = 0;
    Boolean absolute = false;
    if (VYStatus err = Fetch(s, 1, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &dx)) return err;
    if (VYStatus err = Fetch(s, 2, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &dy)) return err;
    if (VYStatus err = Fetch(s, 3, kWiredTypeBoolean, 0, nullptr, nullptr, nullptr, &absolute)) return err;
    MatrixRecord m;
    if (VYStatus err = GetMatrix(s, &m)) return err;
    if (IsPerspective(m)) {
        const Perspective p = PerspectiveOf(m);
        double x = Fix2X(dx), y = Fix2X(dy);
        // Turns an absolute target into a move from the present origin: origin (40, 20) and target
        // (100, 50) give (60, 30). With w at 0 there is no finite origin to subtract, and the
        // values act as a relative move.
        if (absolute && p.w != 0.0) {
            x -= p.tx / p.w;
            y -= p.ty / p.w;
        }
        // Appending the move keeps the perspective: each row gains the move times its third entry.
        for (int row = 0; row < 3; ++row) {
            // With tx = 20 and w = 0.5 the origin is at 40. A move of 60 adds 60 * 0.5, so tx
            // becomes 50 and the origin 50 / 0.5 = 100.
            const double third = Frac2X(m.matrix[row][2]);
            m.matrix[row][0] = X2Fix(Fix2X(m.matrix[row][0]) + x * third);
            m.matrix[row][1] = X2Fix(Fix2X(m.matrix[row][1]) + y * third);
        }
    } else {
        // Clearing the offsets first makes the move land exactly at (dx, dy), with the scale and
        // rotation entries kept.
        if (absolute) m.matrix[2][0] = m.matrix[2][1] = 0;
        TranslateMatrix(&m, dx, dy);
    }
    return SetMatrix(s, &m);
}

// Scales around the sprite's origin, so its position on the track stays put while its size
// changes.
VYStatus Scale(const Sprite& s) {
    Fixed sx = 0, sy = 0;
    if (VYStatus err = Fetch(s, 1, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &sx)) return err;
    if (VYStatus err = Fetch(s, 2, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &sy)) return err;
    MatrixRecord m;
    if (VYStatus err = GetMatrix(s, &m)) return err;
    if (IsPerspective(m)) {
        const Perspective p = PerspectiveOf(m);
        // The origin has no finite place to scale around, so the action fails before storing
        // anything.
        if (p.w == 0.0) return kErrParam;
        MatrixRecord k;
        SetIdentityMatrix(&k);
        k.matrix[0][0] = sx;
        k.matrix[1][1] = sy;
        // The offset that holds the origin still. With the origin at 40 and sx = 2 it is (1 - 2) *
        // 40 = -40, and 40 * 2 - 40 is 40 again.
        k.matrix[2][0] = X2Fix((1.0 - Fix2X(sx)) * p.tx / p.w);
        k.matrix[2][1] = X2Fix((1.0 - Fix2X(sy)) * p.ty / p.w);
        // Applies k after the sprite's own matrix and leaves the product in m, which is what gets
        // stored. Swapping the arguments would leave m unchanged.
        ConcatMatrix(&k, &m);
    } else {
        // The offsets are taken out before scaling and put back after. Otherwise they would scale
        // too, and a sprite at 40 doubled in size would jump to 80.
        const Fixed tx = m.matrix[2][0], ty = m.matrix[2][1];
        TranslateMatrix(&m, -tx, -ty);
        ScaleMatrix(&m, sx, sy, 0, 0);
        TranslateMatrix(&m, tx, ty);
    }
    return SetMatrix(s, &m);
}

// Same plan as Scale: the turn is made around the sprite's origin, not the track's.
VYStatus Rotate(const Sprite& s) {
    Fixed angle = 0;
    if (VYStatus err = Fetch(s, 1, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &angle)) return err;
    MatrixRecord m;
    if (VYStatus err = GetMatrix(s, &m)) return err;
    if (IsPerspective(m)) {
        const Perspective p = PerspectiveOf(m);
        if (p.w == 0.0) return kErrParam;
        const double a = p.tx / p.w, b = p.ty / p.w;
        MatrixRecord k;
        SetIdentityMatrix(&k);
        // Rotating an identity matrix yields the turn's four terms with RotateMatrix's own sign
        // convention; they are read back to work out the offset.
        RotateMatrix(&k, angle, 0, 0);
        const double r11 = Fix2X(k.matrix[0][0]), r12 = Fix2X(k.matrix[0][1]);
        const double r21 = Fix2X(k.matrix[1][0]), r22 = Fix2X(k.matrix[1][1]);
        // Solves for the offset that returns the origin (a, b) to itself. With r11 = r22 = 0, r12
        // = 1, r21 = -1 and origin (40, 20) the offsets are 60 and -20: x is -20 + 60 = 40, y is
        // 40 - 20 = 20.
        k.matrix[2][0] = X2Fix(a * (1.0 - r11) - b * r21);
        k.matrix[2][1] = X2Fix(b * (1.0 - r22) - a * r12);
        ConcatMatrix(&k, &m);
    } else {
        const Fixed tx = m.matrix[2][0], ty = m.matrix[2][1];
        TranslateMatrix(&m, -tx, -ty);
        RotateMatrix(&m, angle, 0, 0);
        TranslateMatrix(&m, tx, ty);
    }
    return SetMatrix(s, &m);
}

// Builds the matrix that carries the current image's rectangle onto the four corners given as
// parameters. Nothing is stored until all eight values are in and the mapping exists.
VYStatus Distort(const Sprite& s) {
    SInt16 image = 0;
    if (VYStatus err = GetSmall(s, kPropertyImageIndex, &image)) return err;
    // The registration point belongs to the image, not the sprite, so the sprite's image index is
    // needed first.
    FixedPoint registration{0, 0};
    if (VYStatus err = SpriteMediaGetIndImageProperty(s.mh, image, kImageRegistrationPoint, &registration))
        return err;
    Handle description = nullptr;
    if (VYStatus err = SpriteMediaGetSpriteProperty(s.mh, s.id, kPropertyImageDescription, &description)) return err;
    // With no description there is no size to map from; the action succeeds and changes nothing.
    if (!description) return kErrNone;
    // The stored description: width and height at 32 and 34.
    if (GetHandleSize(description) < 36) return kErrParam;
    const Fixed w = Long2Fix(LoadBE16(reinterpret_cast<const uint8_t*>(*description) + 32));
    const Fixed h = Long2Fix(LoadBE16(reinterpret_cast<const uint8_t*>(*description) + 34));
    const Fixed rx = registration.x, ry = registration.y;
    // Corners run from top left to top right, bottom right and bottom left, relative to the
    // registration point. A 100 by 50 image registered at (10, 5) gives (-10, -5), (90, -5), (90,
    // 45), (-10, 45). The parameters must name the target corners in the same order.
    const FixedPoint from[4] = {{-rx, -ry}, {w - rx, -ry}, {w - rx, h - ry}, {-rx, h - ry}};
    FixedPoint to[4];
    // Parameters come as x, y pairs: i = 5 fetches parameter 6 into to[2].y.
    for (SInt32 i = 0; i < 8; ++i) {
        Fixed v = 0;
        if (VYStatus err = Fetch(s, i + 1, kWiredTypeFixed, 0, nullptr, nullptr, nullptr, &v)) return err;
        if (i % 2 == 0) to[i / 2].x = v;
        else to[i / 2].y = v;
    }
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Corners that do not make a quadrilateral have no matrix: the sprite keeps its own.
    if (!QuadToQuadMatrix(from, to, &m)) return kErrParam;
    // Replaces the sprite's matrix rather than combining with it, so repeated distortions do not
    // add up and any earlier move or scale is gone.
    return SetMatrix(s, &m);
}

}  // namespace

VYStatus performSpriteAction(const WiredFamilyCall& call) {
    // Finds the handler step by step; a missing track, media or handler and a handler of another
    // subtype all end in the same error.
    Media media = call.track ? GetTrackMedia(call.track) : nullptr;
    ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
    ComponentDescription d{};
    if (!mh || GetComponentInfo(mh, &d, nullptr, nullptr, nullptr) != kErrNone || d.componentSubType != kSpriteSubType)
        return kErrMediaTypesDontMatch;
    const Sprite s{call, mh, call.spriteID};
    switch (call.code) {
        case 0xC00: {
            // The bounds span the full Fixed range in all nine entries, so they restrict no value
            // by themselves. The current matrix is there for a relative change to build on.
            MatrixRecord cur, lo, hi, v;
            for (auto& row : lo.matrix)
                for (Fixed& e : row) e = static_cast<Fixed>(0x80000000u);
            for (auto& row : hi.matrix)
                for (Fixed& e : row) e = 0x7FFFFFFF;
            if (VYStatus err = GetMatrix(s, &cur)) return err;
            if (VYStatus err = Fetch(s, 1, kWiredTypeMatrix, kWiredParamRelative | kWiredParamWrap, &lo, &hi, &cur, &v))
                return err;
            return SetMatrix(s, &v);
        }
        case 0xC01: {
            SInt16 count = 0, cur = 0;
            if (VYStatus err = SpriteMediaCountImages(mh, &count)) return err;
            if (VYStatus err = GetSmall(s, kPropertyImageIndex, &cur)) return err;
            // The range runs from 0 to the image count, with a negative count taken as 0. The
            // values are unsigned 16-bit, which is why the fetch is told so.
            const UInt16 lo = 0, hi = static_cast<UInt16>(count < 0 ? 0 : count);
            UInt16 current = static_cast<UInt16>(cur), v = 0;
            if (VYStatus err = Fetch(s, 1, kWiredTypeShort, kWiredParamRelative | kWiredParamWrap, &lo, &hi, &current,
                                     &v, true))
                return err;
            return SetByValue(s, kPropertyImageIndex, v);
        }
        case 0xC02:
            return SetFlagProperty(s, kPropertyVisible);
        case 0xC16:
            return SetFlagProperty(s, kPropertyHitTestable);
        // Layers are signed, so unlike the image index this fetch keeps the default signed
        // reading, and SetByValue carries a negative layer through with its sign.
        case 0xC03: {
            SInt16 cur = 0, v = 0;
            const SInt16 lo = -32768, hi = 32767;
            if (VYStatus err = GetSmall(s, kPropertyLayer, &cur)) return err;
            if (VYStatus err = Fetch(s, 1, kWiredTypeShort, kWiredParamRelative | kWiredParamWrap, &lo, &hi, &cur, &v))
                return err;
            return SetByValue(s, kPropertyLayer, v);
        }
        case 0xC04: {
            WiredGraphicsMode cur{}, v{};
            if (VYStatus err = SpriteMediaGetSpriteProperty(mh, s.id, kPropertyGraphicsMode, &cur)) return err;
            // The first field is bounded as a signed 32-bit value and the other three as 0 to
            // 0xFFFF.
            const WiredGraphicsMode lo{static_cast<SInt32>(0x80000000u), 0, 0, 0};
            const WiredGraphicsMode hi{0x7FFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
            if (VYStatus err = Fetch(s, 1, kWiredTypeGraphicsMode, kWiredParamRelative | kWiredParamWrap, &lo, &hi,
                                     &cur, &v, true))
                return err;
            // Goes by address, as the record does not fit the by-value form used for small
            // properties.
            return SpriteMediaSetSpriteProperty(mh, s.id, kPropertyGraphicsMode, &v);
        }
        case 0xC06: {
            Boolean hit = false;
            // Uses the controller's last mouse point as it stands, without the matrix steps of
            // 0xC07. The action reports success whatever the test finds.
            SpriteMediaHitTestOneSprite(mh, s.id, kSpriteHitTestFlags, call.r->lastMousePoint, &hit);
            return kErrNone;
        }
        case 0xC07: {
            Point p{0, 0};
            const Point lo{-32768, -32768}, hi{32767, 32767};
            if (VYStatus err = Fetch(s, 1, kWiredTypePoint, 0, &lo, &hi, nullptr, &p)) return err;
            MatrixRecord m, display;
            if (VYStatus err = GetMatrix(s, &m)) return err;
            // The given point is in the sprite's own coordinates and goes through the sprite's
            // matrix, then the track's display matrix. The order matters: with a sprite offset of
            // (10, 0) and a display scale of 2, (5, 5) becomes (15, 5), then (30, 10); reversed it
            // would end at (20, 10).
            TransformPoints(&m, &p, 1);
            GetTrackDisplayMatrix(call.track, &display);
            TransformPoints(&display, &p, 1);
            Boolean hit = false;
            SpriteMediaHitTestOneSprite(mh, s.id, kSpriteHitTestFlags, p, &hit);
            return kErrNone;
        }
        case 0xC08:
            return Translate(s);
        case 0xC09:
            return Scale(s);
        case 0xC0A:
            return Rotate(s);
        case 0xC0B:
            return Distort(s);
        // Codes with no case here, such as 0xC05 and 0xC0C to 0xC15, end as a parameter error.
        default:
            return kErrParam;
    }
}
