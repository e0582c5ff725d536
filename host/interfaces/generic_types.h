// The records and flags of the derived-handler protocol between the generic base media
// handler ('mhlr'/'gnrc') and the handlers built on it; the selectors and wrappers are in
// generic_glue.h.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_glue.h"

// Handler capability bits (MediaSetHandlerCapabilities).
inline constexpr UInt32 kMediaHandlerCapDraws = 0x1;
inline constexpr UInt32 kMediaHandlerCapClips = 0x2;
inline constexpr UInt32 kMediaHandlerCapMattes = 0x4;
inline constexpr UInt32 kMediaHandlerCapTransferModes = 0x8;
inline constexpr UInt32 kMediaHandlerCapAlwaysOffscreen = 0x10;
inline constexpr UInt32 kMediaHandlerCapNeverIdles = 0x20;
inline constexpr UInt32 kMediaHandlerCapNotSampleDriven = 0x40;
inline constexpr UInt32 kMediaHandlerCapIdleEveryTask = 0x80;
inline constexpr UInt32 kMediaHandlerCapDrawsToMoviePort = 0x100;
inline constexpr UInt32 kMediaHandlerCapNoModifierSource = 0x200;
inline constexpr UInt32 kMediaHandlerCapAnyMatrix = 0x400;
inline constexpr UInt32 kMediaHandlerCapNeedsDestination = 0x800;
inline constexpr UInt32 kMediaHandlerCapNeverFeedsVideo = 0x1000;
inline constexpr UInt32 kMediaHandlerCapSwapsPortForShowSample = 0x2000;

// Idle and movies-task flags. In:
inline constexpr SInt32 kMediaIdleShowingSample = 0x4;
inline constexpr SInt32 kMediaIdleMustDraw = 0x8;
inline constexpr SInt32 kMediaIdleAtEnd = 0x10;
inline constexpr SInt32 kMediaIdleReportOnly = 0x20;
// Out:
inline constexpr SInt32 kMediaIdleDrew = 0x1;
inline constexpr SInt32 kMediaIdleWouldDraw = 0x4;
inline constexpr SInt32 kMediaIdleDrawAgain = 0x8;
inline constexpr SInt32 kMediaIdleDrawingRgnValid = 0x10;

// MediaForceUpdate flags.
inline constexpr SInt32 kMediaForceUpdateRedraw = 0x1;
inline constexpr SInt32 kMediaForceUpdateNewBuffer = 0x2;

// Completion of data handed to another track's handler (MediaSetNonPrimarySourceData). The consumer
// calls the procedure once it is done with the data; flags bit 0: the data may be released. The
// procedure may run on any thread.
inline constexpr SInt16 kMediaSourceDataDone = 0x1;
inline constexpr SInt16 kMediaSourceDataDestDone = 0x2;
using MediaSourceDataDoneProcPtr = void (*)(VYStatus status, SInt16 flags, RefConType refCon);
struct MediaSourceDataCompletion {
    MediaSourceDataDoneProcPtr completionProc;
    RefConType completionRefCon;
};

// Completion of a pre-preroll (MediaPrePrerollBegin): called once with the handler that was asked
// (its delegate), the outcome (-128 when cancelled or replaced) and the caller's reference.
using MediaPrePrerollCompleteProcPtr = void (*)(ComponentInstanceRecord* mh, VYStatus status, void* refCon);

// Modifier input types a track's input map names.
inline constexpr OSType kTrackModifierTypeMatrix = 1;
inline constexpr OSType kTrackModifierTypeClip = 2;
inline constexpr OSType kTrackModifierTypeVolume = 3;
inline constexpr OSType kTrackModifierTypeBalance = 4;
inline constexpr OSType kTrackModifierTypeGraphicsMode = 5;
inline constexpr OSType kTrackModifierTypeSoundLocalization = 10;
inline constexpr OSType kTrackModifierTypeImage = FourCC("vide");
// Atom types of an input map: one input atom per input (ID = input index), holding a type atom.
inline constexpr VYAtomType kTrackModifierInput = 0x696E;
inline constexpr VYAtomType kTrackModifierType = 0x7479;
// Track reference type of a modifier source.
inline constexpr OSType kTrackModifierReference = FourCC("ssrc");

// Flags bit 0 of MediaGetCustomMediaHeaderType: the handler writes and reads the whole media
// header atom itself.
inline constexpr UInt32 kMediaCustomHeaderWholeAtom = 0x1;

// The two level bytes of the sound meters (0 silent, 255 full scale).
// Equaliser bands: the count (in: the room of the array) and the frequencies, 16.16 hertz.
struct MediaEQSpectrumBands {
    SInt16 count;
    Fixed* frequency;
};

struct LevelMeterInfo {
    SInt16 numChannels;
    UInt8 leftMeter;
    UInt8 rightMeter;
};
