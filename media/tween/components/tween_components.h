// The tween components ('twen'/'brnk'): each computes the value of one tween at a point of its
// progress and hands it to the tween record's data procedure. List picks one of a list of values,
// multi-matrix combines the matrices of several sub-tweens, polygon maps a quadrilateral onto one
// moving between two others, spin rotates. They have no base.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/interfaces/tween_types.h"
#include "host/tween/tween.h"

inline constexpr UInt32 kTweenComponentVersion = 0x00010011;

struct ListTweenGlobals {
    VYAtomContainer copy;  // the data atom and its children
    Fixed countFixed;
    SInt32 count;
    VYAtom dataAtom;  // in the copy
    OSType elementType;
    OSType dataType;
};

struct MultiMatrixTweenGlobals {
    VYAtomContainer copy;
    SInt16 count;
    VYTween* tweens;
    Handle result;
};

struct PolygonTweenGlobals {
    UInt8 data[108];  // source, start and end quadrilaterals: a count word and four points each
    MatrixRecord result;
};

// The path tweens: the subtype chooses what is delivered.
inline constexpr OSType kPathMatrixTranslation = FourCC("gxmt");
inline constexpr OSType kPathMatrixRotationTranslation = FourCC("gxmr");
inline constexpr OSType kPathMatrixRotation = FourCC("gxpr");
inline constexpr OSType kPathPoint = FourCC("gxfp");
inline constexpr OSType kPathYFromX = FourCC("gxxy");
inline constexpr OSType kPathXFromY = FourCC("gxyx");

struct PathTweenGlobals {
    Ptr path;  // a copy of the path data
    Fixed pathLength;
    MatrixRecord result;
    FixedPoint previousPoint;
    Fixed span;
    Fixed previousValue;
    Boolean relative;
    FixedPoint startPoint;
    OSType subtype;
    ComponentInstance curve;
    Boolean hasInitialRotation;
    MatrixRecord initialRotation;
};

struct SpinTweenGlobals {
    Fixed start;
    Fixed turns;
};

extern const ComponentRegistration kListTweenRegistration;
extern const ComponentRegistration kMultiMatrixTweenRegistration;
extern const ComponentRegistration kPolygonTweenRegistration;
extern const ComponentRegistration kSpinTweenRegistration;
extern const ComponentRegistration kPathTweenRegistrations[6];

VYStatus ListTweenComponentDispatch(ComponentParameters* params, void* storage);
VYStatus MultiMatrixTweenComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PolygonTweenComponentDispatch(ComponentParameters* params, void* storage);
VYStatus SpinTweenComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PathTweenComponentDispatch(ComponentParameters* params, void* storage);

namespace tweens {
VYStatus Version(void*);
// Hands a value to the record's data procedure; its status is not used.
void Deliver(TweenRecord* tween, void* value, SInt32 size);

VYStatus ListOpen(ListTweenGlobals*, ComponentInstance self);
VYStatus ListClose(ListTweenGlobals*, ComponentInstance self);
VYStatus ListInitialize(ListTweenGlobals*, VYAtomContainer container, VYAtom tweenAtom, VYAtom dataAtom);
VYStatus ListDoTween(ListTweenGlobals*, TweenRecord* tween);
VYStatus ListReset(ListTweenGlobals*);

VYStatus MultiMatrixOpen(MultiMatrixTweenGlobals*, ComponentInstance self);
VYStatus MultiMatrixClose(MultiMatrixTweenGlobals*, ComponentInstance self);
VYStatus MultiMatrixInitialize(MultiMatrixTweenGlobals*, VYAtomContainer container, VYAtom tweenAtom,
                               VYAtom dataAtom);
VYStatus MultiMatrixDoTween(MultiMatrixTweenGlobals*, TweenRecord* tween);
VYStatus MultiMatrixReset(MultiMatrixTweenGlobals*);

VYStatus PolygonOpen(PolygonTweenGlobals*, ComponentInstance self);
VYStatus PolygonClose(PolygonTweenGlobals*, ComponentInstance self);
VYStatus PolygonInitialize(PolygonTweenGlobals*, VYAtomContainer container, VYAtom tweenAtom, VYAtom dataAtom);
VYStatus PolygonDoTween(PolygonTweenGlobals*, TweenRecord* tween);
VYStatus PolygonReset(PolygonTweenGlobals*);

VYStatus SpinOpen(SpinTweenGlobals*, ComponentInstance self);
VYStatus SpinClose(SpinTweenGlobals*, ComponentInstance self);
VYStatus SpinInitialize(SpinTweenGlobals*, VYAtomContainer container, VYAtom tweenAtom, VYAtom dataAtom);
VYStatus SpinDoTween(SpinTweenGlobals*, TweenRecord* tween);
VYStatus SpinReset(SpinTweenGlobals*);
VYStatus PathOpen(PathTweenGlobals*, ComponentInstance self);
VYStatus PathClose(PathTweenGlobals*, ComponentInstance self);
VYStatus PathInitialize(PathTweenGlobals*, VYAtomContainer container, VYAtom tweenAtom, VYAtom dataAtom);
VYStatus PathDoTween(PathTweenGlobals*, TweenRecord* tween);
VYStatus PathReset(PathTweenGlobals*);
}  // namespace tweens
