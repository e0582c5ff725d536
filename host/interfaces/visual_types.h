// The objects of a visual pipeline as the visual-context ('vyvc') and visual-unit ('vyvu') components
// see them: the host's visual context, visual graph and image queue (opaque here; host/visual holds
// them), the video time stamp every pull carries, and the procedures a context and a unit call back.
#pragma once

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/pixelbuffer/pixel_buffer.h"

struct VYVisualContext;
using VYVisualContextRef = VYVisualContext*;
struct VYVisualGraph;
using VYVisualGraphRef = VYVisualGraph*;
struct VYImageQueue;
using VYImageQueueRef = VYImageQueue*;

// The time stamp of a pull. The visual components read only hostTime; a time stamp they make sets
// hostTime and flags = kVYVideoTimeStampHostTimeValid.
struct VYVideoTimeStamp {
    UInt32 version = 0;
    SInt32 videoTimeScale = 0;
    SInt64 videoTime = 0;
    UInt64 hostTime = 0;
    double rateScalar = 0;
    SInt64 videoRefreshPeriod = 0;
    UInt64 flags = 0;
    UInt64 reserved = 0;
};
inline constexpr UInt64 kVYVideoTimeStampHostTimeValid = 2;

// Callbacks of a visual context, each called with the context first and its refcon last.
using VYVCImageAvailableProc = void (*)(VYVisualContextRef context, const VYVideoTimeStamp* timeStamp,
                                        void* refCon);
using VYVCGetAttributeProc = VYStatus (*)(VYVisualContextRef context, BKStringRef key, BKTypeRef* value,
                                          void* refCon);
using VYVCAttributeChangedProc = VYStatus (*)(VYVisualContextRef context, BKStringRef key, void* refCon);
using VYVCIsNewImageAvailableProc = Boolean (*)(VYVisualContextRef context, const VYVideoTimeStamp* timeStamp,
                                                void* refCon);
// Stores a retained image (or none) into image.
using VYVCGenerateImageProc = VYStatus (*)(VYVisualContextRef context, BKAllocatorRef allocator,
                                           const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image,
                                           void* refCon);

// A unit's attribute-changed callback: called with the unit instance (as a pointer-sized value), the key
// and its refcon.
using VYVUAttributeChangedProc = VYStatus (*)(ComponentInstance unit, BKStringRef key, void* refCon);
// The image queue unit's tracking callback: event 1 = dropped without being shown, 2 = shown the first
// time.
using VYVUTrackingProc = void (*)(FWImageBufferRef buffer, UInt32 event, void* refCon);
inline constexpr UInt32 kVYVUTrackingDropped = 1;
inline constexpr UInt32 kVYVUTrackingShown = 2;

// Enqueue flags of an image queue and its unit.
inline constexpr UInt32 kVYImageQueueEnqueueImmediate = 1;  // discards what is queued, shown at its time
inline constexpr UInt32 kVYImageQueueEnqueuePending = 2;    // held until the clock starts
