// Tweens: values that change over a duration, described by a 'twen' atom in an atom container.
// The atom's 'twnt' child names the tween's type. 16-bit (1), long (2), fixed (3), colour (8) and
// double (11) tweens, with one 'data' child holding the start value followed by the end value, and
// 'atom' tweens, whose first and last 'data' children are the start and end, are evaluated here;
// any other type names the tween component ('twen', the type as subtype) that evaluates it. Values
// are delivered in this host's native form (a 16-bit value, a long, a 16.16 number, an RGB colour,
// a double, a matrix record); an 'atom' tween and a list tween deliver their data's bytes as stored.
//
// A tween's time runs from the start of what holds it: a 'twst' child of the tween atom (or of the
// 'twen' child a 'seqe' entry names) places the tween's start that far in, and the value is held at
// the start value before it and at the end value after start + duration.
#pragma once

#include <cstddef>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/interfaces/tween_types.h"

struct VYTweenRecord;
using VYTween = VYTweenRecord*;

inline constexpr OSType kTweenTypeAtom = FourCC("atom");
inline constexpr UInt32 kTweenTypeInt16 = 1;
inline constexpr UInt32 kTweenTypeLong = 2;
inline constexpr UInt32 kTweenTypeFixed = 3;
inline constexpr UInt32 kTweenTypeRGBColor = 8;
inline constexpr UInt32 kTweenTypeDouble = 11;

// Where a tween keeps what a receiver of queued tweens may read of it: the first 12 bytes are the
// 16-bit form (start and end value, 16 bits each, then the start and end time, 32 bits each; for
// other types the values are 0), the 32-bit word at kTweenWordEvaluatedByComponent is non-zero
// when a tween component gives the value, and the one at kTweenWordStepped when the value jumps
// from start to end instead of moving linearly. A tween with both 0 can be ramped linearly from
// its values at two times.
inline constexpr size_t kTweenWordEvaluatedByComponent = 36;
inline constexpr size_t kTweenWordStepped = 64;

// A tween of `tweenAtom` in the container, over `duration` (in the caller's units). The container
// must outlive the tween. -50 without an atom or a 'twnt' child, -2002 for a 'data' child of the
// wrong size; the component's status when it cannot be opened (-2003 when none is registered) or
// refuses the tween.
VYStatus VYNewTween(VYTween* tween, VYAtomContainer container, VYAtom tweenAtom, TimeValue duration);
// The value at `time` (held at the ends): copied into `result` (grown to fit) with its size into
// *resultSize when they are given, and handed to `dataProc` when it is given, with a tween record
// whose receiving media handler and input index are those of `reference` (when given). The data
// procedure's status is returned.
VYStatus VYDoTween(VYTween tween, TimeValue time, Handle result, SInt32* resultSize, TweenerDataProcPtr dataProc,
                   const TweenRecord* reference);
VYStatus VYDisposeTween(VYTween tween);  // null passes

// The value of a tween at `time` into `result` (at most resultSize bytes), for receivers of queued
// tweens. `tween` is a tween of VYNewTween, or points at a bare 16-bit form (see above), whose
// value is linear between its start and end times and held outside them. kErrParam without a
// tween or a result of at least 2 bytes.
VYStatus VYDoTweenPtr(const void* tween, SInt32 time, void* result, UInt32 resultSize);
