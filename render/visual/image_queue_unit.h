// The image queue unit ('vyvu'/'ique'): its instance record and routines. Frames pushed with a movie time
// are turned into host-clock display times through their time base, kept in display-time order, and the
// newest due and ready frame is handed to the pulls of the output context; overtaken frames are dropped
// and reported to the tracking callback. The unit stands on the base unit.
#pragma once

#include <mutex>

#include "host/components/component_properties.h"
#include "render/visual/visual_components.h"

struct ImageQueueFrame {
    ImageQueueFrame* next;
    ImageQueueFrame* previous;
    TimeRecord time;          // copied from the push
    bool timed;               // false: the frame came without a time record
    UInt64 displayHostTime;   // when the frame becomes due
    FWImageBufferRef buffer;  // retained
    UInt32 frameNumber;       // from the process-wide counter (logs and traces)
    bool handedOut;           // returned by GenerateImage
    bool immediate;           // queued to be shown at once
};

struct ImageQueueVUGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    VYComponentPropertyListenersRef listeners;
    ImageQueueFrame pending;  // head of the frames held while the clock stands, newest first
    ImageQueueFrame queue;    // head of the frames in display-time order
    VYVUTrackingProc tracking;
    void* trackingRefCon;
    ImageQueueFrameTraceProc frameTraceProc;  // published as 'bftp'
    void* frameTraceRefCon;                   // published as 'bftr'
    Boolean tracing;
    Boolean timeMoving;  // 'timo'
    Boolean chromaFilterForced;
    Boolean chromaFilterLog;
    Boolean chromaFilterOff;
    Boolean scalarChromaFilter;
    std::mutex chromaLock;            // the conversion pool (producers convert outside the graph mutex)
    FWPixelBufferPoolRef chromaPool;  // ARGB buffers for converted frames, under chromaLock
    size_t chromaPoolWidth;
    size_t chromaPoolHeight;
    Boolean reportDrops;
    Boolean logEveryPushAndPull;
    Boolean printSummary;
    Boolean logOnPush;
    Boolean logOnPull;
    Boolean collectStatistics;
    UInt32 queuedCount;
    UInt32 pendingCount;
    UInt32 depthMax;
    UInt32 depthMin;
    UInt32 notReadyMax;
    UInt32 notReadyMin;
    UInt64 depthSum;
    UInt64 notReadySum;
    UInt32 samples;
};

VYStatus ImageQueueVU_Open(ImageQueueVUGlobals* g, ComponentInstance self);
VYStatus ImageQueueVU_Close(ImageQueueVUGlobals* g, ComponentInstance self);
VYStatus ImageQueueVU_Version(ImageQueueVUGlobals* g);
VYStatus ImageQueueVU_Target(ImageQueueVUGlobals* g, ComponentInstance target);
VYStatus ImageQueueVU_GetComponentPropertyInfo(ImageQueueVUGlobals* g,
                                                      ComponentPropertyClass propClass,
                                                      ComponentPropertyID propID, ComponentValueType* outType,
                                                      ByteCount* outSize, UInt32* outFlags);
VYStatus ImageQueueVU_GetComponentProperty(ImageQueueVUGlobals* g, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID, ByteCount bufferSize,
                                                  void* buffer, ByteCount* outSizeUsed);
VYStatus ImageQueueVU_SetComponentProperty(ImageQueueVUGlobals* g, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID, ByteCount size,
                                                  const void* value);
VYStatus ImageQueueVU_AddComponentPropertyListener(ImageQueueVUGlobals* g,
                                                          ComponentPropertyClass propClass,
                                                          ComponentPropertyID propID,
                                                          ComponentPropertyListenerProc proc, void* refcon);
VYStatus ImageQueueVU_RemoveComponentPropertyListener(ImageQueueVUGlobals* g,
                                                             ComponentPropertyClass propClass,
                                                             ComponentPropertyID propID,
                                                             ComponentPropertyListenerProc proc,
                                                             void* refcon);
VYStatus ImageQueueVU_Initialize(ImageQueueVUGlobals* g);
VYStatus ImageQueueVU_SetOutputVisualContext(ImageQueueVUGlobals* g, VYVisualContextRef context);
VYStatus ImageQueueVU_IsNewImageAvailable(ImageQueueVUGlobals* g, const VYVideoTimeStamp* timeStamp,
                                                 Boolean* available);
VYStatus ImageQueueVU_GenerateImage(ImageQueueVUGlobals* g, BKAllocatorRef allocator,
                                           const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus ImageQueueVU_SetTrackingCallback(ImageQueueVUGlobals* g, VYVUTrackingProc proc, void* refCon);
VYStatus ImageQueueVU_GetTrackingCallback(ImageQueueVUGlobals* g, VYVUTrackingProc* proc,
                                                 void** refCon);
VYStatus ImageQueueVU_Enqueue(ImageQueueVUGlobals* g, FWImageBufferRef buffer, const TimeRecord* time,
                                     UInt32 flags);
VYStatus ImageQueueVU_Flush(ImageQueueVUGlobals* g);

// The display host time of a frame at time value `delta` units (of `scale`) ahead of its time base's
// current time, at the 16.16 effective rate, from host time now with f host units a second: now + delta ×
// f ÷ (rate × scale), truncated, clamped to 0 .. 2^64 - 1 before the conversion. Exposed for tests.
UInt64 ImageQueueDisplayHostTime(UInt64 now, double f, SInt64 delta, Fixed rate, VYTimeScale scale);
