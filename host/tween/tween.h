// Tweens: values that change over a duration, described by a 'twen' atom in an atom container.
// The atom's 'twnt' child names the tween's type. Long (2), fixed (3), colour (8) and double (11)
// tweens, with one 'data' child holding the start value followed by the end value, and 'atom'
// tweens, whose first and last 'data' children are the start and end, are evaluated here; any other
// type names the tween component ('twen', the type as subtype) that evaluates it. Values are
// delivered in this host's native form (a long, a 16.16 number, an RGB colour, a double, a matrix
// record); an 'atom' tween and a list tween deliver their data's bytes as stored.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/interfaces/tween_types.h"

struct VYTweenRecord;
using VYTween = VYTweenRecord*;

inline constexpr OSType kTweenTypeAtom = FourCC("atom");
inline constexpr UInt32 kTweenTypeLong = 2;
inline constexpr UInt32 kTweenTypeFixed = 3;
inline constexpr UInt32 kTweenTypeRGBColor = 8;
inline constexpr UInt32 kTweenTypeDouble = 11;

// A tween of `tweenAtom` in the container, over `duration` (in the caller's units). The container
// must outlive the tween. -50 without an atom or a 'twnt' child, -2002 for a 'data' child of the
// wrong size; the component's status when it cannot be opened (-2003 when none is registered) or
// refuses the tween.
VYStatus VYNewTween(VYTween* tween, VYAtomContainer container, VYAtom tweenAtom, TimeValue duration);
// The value at `time` (0 to the duration; held at the ends): copied into `result` (grown to fit)
// with its size into *resultSize when they are given, and handed to `dataProc` when it is given, with
// a tween record whose receiving media handler and input index are those of `reference` (when
// given). The data procedure's status is returned.
VYStatus VYDoTween(VYTween tween, TimeValue time, Handle result, SInt32* resultSize, TweenerDataProcPtr dataProc,
                   const TweenRecord* reference);
VYStatus VYDisposeTween(VYTween tween);  // null passes
