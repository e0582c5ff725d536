// The generic base media handler ('mhlr'/'gnrc'): the base of every media handler without a sample
// table of its own. It stands between a derived handler (its target) and the sample-table base
// ('mhlr'/'mhlr') it opens below itself, and turns the movie toolbox's media calls into the
// derived-handler protocol of host/interfaces/generic_glue.h.
//
// The instance record and the routines the parts of the handler share.
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

struct GenericGlobals {
    ComponentInstance self;
    ComponentInstance target;  // receives every derived operation; self until a target is set
    ComponentInstance base;    // the sample-table base opened in Open
    UInt32 capabilities;
    MatrixRecord trackMatrix;   // as last given by the host
    MatrixRecord targetMatrix;  // as last handed to the target
    Fixed width;
    Fixed height;
    Rect trackBounds;    // media rectangle transformed by trackMatrix
    RgnHandle clip;      // owned
    PixMapHandle matte;  // not owned
    CGrafPtr moviePort;
    GDHandle movieDevice;
    Fixed rate;
    OSType mediaType;
    Movie movie;
    Track track;
    Media media;
    UInt32 graphicsMode;  // the track's own transfer mode
    RGBColor opColor;
    UInt8 matteInUse;  // the target draws with an identity matrix because a matte is set
    UInt8 showingSample;
    SInt8 loadIntoRamState;  // -1 / +1 while a load into memory runs
    SInt16 balance;
    SInt16 volume;          // 8.8
    SInt16 modifierVolume;  // 8.8 multiplier from a modifier track
    UInt8 enabled;
    UInt8 needsRedraw;
    UInt8 forceUpdate;
    UInt8 offscreenDirty;   // decide the offscreen buffer again before the next idle
    RgnHandle clipSaveRgn;  // saves the port clip during an idle
    GWorldPtr offscreen;
    SInt32 offscreenSeed;   // colour-table seed of the device the buffer was made for
    SInt32 nextChangeTime;  // track time of the next sample change; -1 until computed
    SInt32 lastIdleTime;
    SInt32 lastIdledSample;
    SInt32 offscreenSample;  // sample whose image the buffer holds
    SInt32 activeStart;
    SInt32 activeEnd;
    UInt32 playHints;
    Handle modifierTargets;  // GenericModifierTarget records
    SInt32 modifierTargetCount;
    SInt32 lastSentSample;
    Handle releaseList;      // first chunk handle waiting for its deferred release
    VYMLMutex releaseMutex;  // guards releaseList, the queued marks and the use counts
    UInt8 hasModifierMatrix;
    UInt8 hasModifierClip;
    UInt8 graphicsModeNesting;
    UInt8 inEmptyEdit;
    MatrixRecord modifierMatrix;
    SInt32 modifierSeed;
    RgnHandle modifierClip;    // owned
    VYAtomContainer inputMap;  // not owned
    Handle inputTypes;         // GenericInputType records
    SInt32 inputTypeCount;
    UInt32 modifierGraphicsMode;
    RGBColor modifierOpColor;
    UInt8 hasModifierGraphicsMode;
    UInt8 hasModifierBalance;
    SInt16 modifierBalance;
    UInt8 balanceNesting;
    UInt8 matrixNeedsWarp;  // trackMatrix is not identity, translation or non-negative scaling
    UInt8 feedsVideo;       // a video track uses this track as a modifier source
    UInt8 foreignTarget;    // the target's subtype differs from mediaType
    Handle mediaInfo;       // kept for a target that keeps none
    UInt8 alwaysReportDrawn;
    UInt8 powerManaged;
    UInt8 allowIdleSleep;
    SInt32 imageDescriptionSeed;
    Handle imageDescription;  // of the buffer's pixels, for video modifier targets
    UInt32 offscreenHint;     // kGenericOffscreenHint while a buffer exists
    TimeBase timeBase;
    SInt32 currentTrackTime;
    IdleManager idleManager;
    UInt8 ownsIdleManager;
    UInt8 targetHasIdleManager;
    UInt8 idleNowPending;
    UInt8 forceSourceCopy;
    UInt8 customHeaderKnown;
    OSType customHeaderType;  // 0: 'gmhd'
    UInt32 customHeaderFlags;
};

// The header the generic handler keeps in front of every cached chunk, after the cache's own eight
// bytes (loaded byte, chunk flags, two unused bytes, chunk number). Native, in memory only. The use
// count, the queued mark and the link are read and changed only under the owner's releaseMutex.
struct GenericChunkHeader {
    UInt8 loaded;  // the cache's: 1 once the read succeeded
    UInt8 chunkFlags;
    UInt16 unused;
    UInt32 chunkNumber;
    SInt16 useCount;  // sample data pointers handed out into the chunk
    UInt8 queued;     // the chunk is on releaseList
    Handle next;      // next on releaseList
    GenericGlobals* owner;
    Handle handle;  // the chunk handle itself
};
inline constexpr UInt8 kChunkFlagKept = 0x01;

struct GenericModifierTarget {
    ComponentInstance handler;  // media handler of a track that uses this track as a source
    SInt32 inputIndex;
    OSType inputType;  // 'vide' for a video input
};

struct GenericInputType {
    SInt32 inputID;
    OSType inputType;
};

inline constexpr UInt32 kGenericVersion = 0x00040019;
inline constexpr UInt32 kGenericOffscreenHint = 0x1000;
inline constexpr UInt32 kGenericHintAllowIdleSleep = 0x02000000;
inline constexpr UInt32 kGenericDefaultGraphicsMode = 0x40;
// Buffers this large or larger go straight to temporary memory.
inline constexpr int64_t kGenericOrdinaryBufferLimit = 20922368;
// The manufacturer code that, with subtype 'STpn', names the panorama handler.
inline constexpr OSType kPanoramaMediaSubType = FourCC("STpn");
inline constexpr OSType kPanoramaManufacturer = kVistrelManufacturer;
// The component's strings: 1, the language of the name as a decimal number; 2, the name.
inline constexpr SInt16 kGenericStringListID = -19157;

// Its registration, in the bundle's list (bundle/components.cpp).
extern const ComponentRegistration kGenericMediaHandlerRegistration;
VYStatus GenericComponentDispatch(ComponentParameters* params, void* storage);

namespace generic {

// Effective transfer state.
UInt32 EffectiveMode(const GenericGlobals* g);
const RGBColor& EffectiveOpColor(const GenericGlobals* g);
SInt16 EffectiveBalance(const GenericGlobals* g);
SInt16 EffectiveVolume(const GenericGlobals* g);
bool TrackIsOpaque(const GenericGlobals* g);
bool Has(const GenericGlobals* g, UInt32 capability);
void ClassifyMatrix(GenericGlobals* g);

// Geometry and the offscreen buffer.
VYStatus UpdateOffscreen(GenericGlobals* g);
VYStatus PortChanged(GenericGlobals* g, CGrafPtr port, GDHandle device);
void SetVisualProperty(GenericGlobals* g);
void ReportCompositingChanged(GenericGlobals* g);

// Timing.
void ScheduleNextIdle(GenericGlobals* g);
void ComputeNextChangeTime(GenericGlobals* g);

// Modifiers and sample data.
VYStatus ReferencesChanged(GenericGlobals* g);
void DrainReleaseList(GenericGlobals* g, bool releaseChunks, Handle watch, bool* watchDrained);
void DataDoneProc(VYStatus status, SInt16 flags, RefConType refCon);
void DataReadyProc(Handle chunk, VYStatus status, RefConType refCon);

// The idle.
VYStatus DoIdle(GenericGlobals* g, TimeValue mediaTime, SInt32 flags, SInt32* flagsOut,
                       const TimeRecord* movieTime, SInt32 sample);

}  // namespace generic
