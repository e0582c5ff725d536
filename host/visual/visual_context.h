// Visual contexts and image queues as the host routes them. A visual context is served by whatever draws
// its images; until the visual-context components exist, a context is made over an image-queue server: a
// table of procedures that receives each enqueue and flush of an image queue connected to the context.
// An image queue reports back to its own tracking procedure (VYImageQueueReport) what became of a frame.
//
// Every call may be made on any thread. After VYImageQueueDispose returns, its tracking procedure is never
// called again, and a server procedure that was under way has returned.
#pragma once

#include <cstdint>

#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/pixelbuffer/pixel_buffer.h"

struct VYVisualContext;
using VYVisualContextRef = VYVisualContext*;
struct VYImageQueue;
using VYImageQueueRef = VYImageQueue*;

// Enqueue flags.
inline constexpr uint32_t kVYImageQueueEnqueueImmediate = 1;  // shown as it arrives
inline constexpr uint32_t kVYImageQueueEnqueuePending = 2;    // shown when its time comes
// Tracking flags an image queue reports.
inline constexpr uint32_t kVYImageQueueTrackingDropped = 0x1;  // the queue dropped the frame

// What serves a context's image queues. time is null for a frame without one. The statuses come back to
// the callers of VYImageQueueEnqueue and VYImageQueueFlush unchanged.
struct VYImageQueueServer {
    OSStatus (*enqueue)(void* refCon, VYImageQueueRef queue, FWImageBufferRef buffer, const TimeRecord* time,
                        uint32_t flags);
    OSStatus (*flush)(void* refCon, VYImageQueueRef queue);
};

// A context over a server (copied); returned with one reference. kErrParam for a missing server, out or
// procedure.
OSStatus VYVisualContextCreateForImageQueueServer(const VYImageQueueServer* server, void* refCon,
                                                  VYVisualContextRef* out);
VYVisualContextRef VYVisualContextRetain(VYVisualContextRef context);  // null passes
void VYVisualContextRelease(VYVisualContextRef context);               // null passes

using VYImageQueueTrackingProc = void (*)(FWImageBufferRef buffer, uint32_t flags, void* refCon);

// A queue not yet connected; proc (may be null) hears what the queue reports.
OSStatus VYImageQueueCreate(VYImageQueueTrackingProc proc, void* refCon, VYImageQueueRef* out);
// Connects the queue to a context (retained), or with null disconnects it.
OSStatus VYImageQueueConnect(VYImageQueueRef queue, VYVisualContextRef context);
// The buffer (retained by the server as it needs) and its time reach the context's server. kErrParam for a
// bad queue or a null buffer; -1 for a queue that is not connected.
OSStatus VYImageQueueEnqueue(VYImageQueueRef queue, FWImageBufferRef buffer, const TimeRecord* time,
                             uint32_t flags);
OSStatus VYImageQueueFlush(VYImageQueueRef queue);
// Disconnects and frees the queue.
OSStatus VYImageQueueDispose(VYImageQueueRef queue);
// For servers: the queue's tracking procedure hears of buffer (nothing happens once the queue is being
// disposed).
void VYImageQueueReport(VYImageQueueRef queue, FWImageBufferRef buffer, uint32_t flags);

// The placeholder buffer of an empty frame (one distinguished buffer, retained for the caller) and the
// test for it.
FWImageBufferRef VYCreateNullPixelBuffer();
Boolean VYIsNullPixelBuffer(FWImageBufferRef buffer);

// Queues alive in this process (for tests that check nothing is left).
size_t VYLiveImageQueueCount();
