// The record a tween component evaluates, and the component type. A tween's value goes out
// through the record's data procedure.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

// Tween components: type 'twen', subtype the tween's type ('list', 'mulm', 'poly', 'spin', and the
// path tweens 'gxmt', 'gxmr', 'gxpr', 'gxfp', 'gxxy', 'gxyx').
inline constexpr OSType kTweenComponentType = FourCC("twen");
inline constexpr OSType kListTweenType = FourCC("list");
inline constexpr OSType kMultiMatrixTweenType = FourCC("mulm");
inline constexpr OSType kPolygonTweenType = FourCC("poly");
inline constexpr OSType kSpinTweenType = FourCC("spin");

struct TweenRecord;
// Receives a value: the record, the value and its size, a description seed and description,
// a completion and a transfer procedure and a reference constant (the last three 0 from a
// component).
using TweenerDataProcPtr = VYStatus (*)(TweenRecord* tween, void* data, SInt32 dataSize, SInt32 dataDescSeed,
                                        Handle dataDescription, void* completion, void* transfer, RefConType refCon);

// The record, native, in word order: version, container and atoms, progress (16.16, 0 to 1.0),
// data procedure, the receiving media handler and its input index, a word of the host's own,
// and (version 2) flags.
struct TweenRecord {
    SInt32 version;
    VYAtomContainer container;
    VYAtom tweenAtom;
    VYAtom dataAtom;
    Fixed percent;
    TweenerDataProcPtr dataProc;
    ComponentInstance mediaHandler;
    SInt32 inputIndex;
    void* host;
    SInt32 flags;
};

// Flag of a version-2 record: the value is asked for a tween that cannot be combined (multi-matrix
// tweens refuse it).
inline constexpr SInt32 kTweenRecordNoCombine = 0x1;

struct VYTweenRecord;
// What a tween track queues on a receiving media handler (MediaQueueNonPrimarySourceData), native:
// the tween (VYDoTweenPtr evaluates it), where its sample starts and ends and where the tween
// starts and ends in movie time, and the tween's start and end as offsets into the sample in media
// time (the times the tween is evaluated at for its first and last value).
struct TweenQueueRecord {
    VYTweenRecord* tween;
    SInt32 sampleStart;
    SInt32 sampleEnd;
    SInt32 tweenStart;
    SInt32 tweenEnd;
    SInt32 tweenStartOffset;
    SInt32 tweenEndOffset;
};
