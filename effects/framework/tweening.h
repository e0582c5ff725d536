// Effect parameters that may change over the effect's duration, and the rounding, saturating fixed-point
// multiplies the effects' geometry uses.
//
// A parameter is an atom of the effect's choosing at the top level of the effect description: a leaf atom
// holds a constant, an atom with children a tween description that the host's tween service evaluates.
// An effect keeps one EffectTweenGlobals and one EffectTweenRecord per parameter, builds them lazily in
// its Begin and evaluates them once per frame:
//
//     InitializeTweenGlobals(&g->tweens, p);
//     CreateTweenRecord(&g->tweens, &g->percentage, FourCC("pcnt"), 1, 4, kTweenTypeFixed, 0, 0x10000, d);
//     EvaluateTweenRecord(&g->percentage, frameTime - virtualStart);
//     Fixed percentage = TweenRecordValue32(g->percentage);
//
// The value handle always holds the value in this host's native form: a constant's big-endian atom data
// is turned native as it is read (32-bit values whole, other sizes as 16-bit channels), as the tween
// service delivers its values.
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/tween/tween.h"

struct EffectTweenGlobals {
    Handle description;             // a copy of the effect description (an atom container)
    VYAtomContainer defaultTweens;  // the tweens built for absent parameters; null until one is needed
    uint8_t animated;               // set when any parameter got a tween
};

struct EffectTweenRecord {
    VYTween tween;  // null while the parameter is constant
    Handle value;   // the current value, of the parameter's size
    uint8_t ready;  // set once built
};

// The description copied out of the decompress parameters (data, bufferSize bytes). Memory errors are
// returned; a null or empty description copies nothing and passes (every parameter then takes its
// default).
VYStatus InitializeTweenGlobals(EffectTweenGlobals* globals, const CodecDecompressParams* p);

// Builds the record of the parameter atom (type, id) of the description. A ready record is left alone.
// `start` and `end` point at values of valueSize bytes in native form; the default, used when the atom is
// absent, is a tween of tweenType from start to end over `duration` (tween type 0, or equal start and
// end: the constant start value). A constant atom whose data are not valueSize bytes is kErrParam and
// leaves the record not ready; the tween service's and the atoms' errors are returned (a tween atom sets
// the animated flag even when its tween cannot be made).
VYStatus CreateTweenRecord(EffectTweenGlobals* globals, EffectTweenRecord* record, OSType atomType, VYAtomID atomID,
                           int32_t valueSize, UInt32 tweenType, const void* start, const void* end,
                           TimeValue duration);
// The same for a 32-bit value (value size 4), start and end given as the values.
VYStatus CreateTweenRecord(EffectTweenGlobals* globals, EffectTweenRecord* record, OSType atomType, VYAtomID atomID,
                           int32_t valueSize, UInt32 tweenType, int32_t start, int32_t end, TimeValue duration);

// With a tween, its value at the low 32 bits of `elapsed` (frame time less the virtual start) into the
// value handle; a constant stays. The tween service's status is returned.
VYStatus EvaluateTweenRecord(EffectTweenRecord* record, int64_t elapsed);
// The first four bytes of the value handle as a native 32-bit value (0 without one).
int32_t TweenRecordValue32(const EffectTweenRecord& record);

void DisposeTweenRecord(EffectTweenRecord* record);
void DisposeTweenGlobals(EffectTweenGlobals* globals);

// 16.16 multiply: the exact product rounded to nearest (halves upward), saturated to 0x7FFFFFFF or
// 0x80000000 when it does not fit.
Fixed StaticFixMul(Fixed a, Fixed b);
// 2.30 multiply, rounded and saturated the same way.
Fract StaticFracMul(Fract a, Fract b);
