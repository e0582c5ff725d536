/*
 * Forwards calls on a visual context to the component that serves it, and carries the frames of an
 * image queue to the context it is connected to. Contexts and graphs are reference-counted and
 * freed by their last release; queues are held in one process-wide set, through which a call
 * enters a queue before using it. An entered call counts itself busy, copies the connection under
 * the queue's lock and calls the server or unit with that lock free. Connecting and disposing wait
 * on the count before closing the old unit, so it stays open while an enqueue or flush uses it.
 */
#include "host/visual/visual_context.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "host/bedrock/bkdata.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/visualcontext_glue.h"
#include "host/interfaces/visualunit_glue.h"
#include "host/threads/time.h"

namespace {

// The text must be plain ASCII. The reference returned is kept by the constants below for the life
// of the process.
BKStringRef MakeKey(const char* text) {
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

}  // namespace

// These constants are filled at run time, while static objects are initialised. A static
// initialiser in another source file may run earlier and read them as null, so it must not depend
// on them.
const BKStringRef kVYVisualContextLastImageBufferMovieTimeKey = MakeKey("LastImageBufferMovieTime");
const BKStringRef kVYVisualContextPixelBufferAttributesKey = MakeKey("PixelBufferAttributes");
const BKStringRef kVYVisualContextTargetDimensionsKey = MakeKey("TargetDimensions");
const BKStringRef kVYVisualContextInternalTargetDimensionsKey = MakeKey("InternalTargetDimensions");
const BKStringRef kVYVisualContextTargetDimensions_WidthKey = MakeKey("Width");
const BKStringRef kVYVisualContextTargetDimensions_HeightKey = MakeKey("Height");
const BKStringRef kVYVisualContextWorkingColorSpaceKey = MakeKey("WorkingColorSpace");
const BKStringRef kVYVisualContextOutputColorSpaceKey = MakeKey("OutputColorSpace");
const BKStringRef kVYVisualContextRenderPathKey = MakeKey("RenderPath");
const BKStringRef kVYVisualContextRenderPath_ForceAccelerated = MakeKey("ForceAccelerated");
const BKStringRef kVYVisualContextRenderPath_ForceConsistency = MakeKey("ForceConsistency");
const BKStringRef kVYVisualContextRenderPath_PreferAccelerated = MakeKey("PreferAccelerated");
const BKStringRef kVYVisualContextReturnBackgroundForEmptyImagesKey =
    MakeKey("ReturnBackgroundForEmptyImages");
const BKStringRef kVYVisualContextBackgroundColorKey = MakeKey("BackgroundColor");
const BKStringRef kVYVisualContextBackgroundColor_RedKey = MakeKey("Red");
const BKStringRef kVYVisualContextBackgroundColor_GreenKey = MakeKey("Green");
const BKStringRef kVYVisualContextBackgroundColor_BlueKey = MakeKey("Blue");
const BKStringRef kVYVisualContextBackgroundColor_AlphaKey = MakeKey("Alpha");
const BKStringRef kVYVisualContextKeepAwakeKey = MakeKey("KeepAwake");
const BKStringRef kVYVisualContextAllowHardwareDecode = MakeKey("AllowHardwareDecode");
const BKStringRef kVYVisualContextAvoidUnneededUploadKey = MakeKey("AvoidUnneededUpload");
const BKStringRef kVYVisualContextMaximumTextureSizeKey = MakeKey("MaximumTextureSize");
const BKStringRef kVYVisualContextFixColorMatrixInCodecKey = MakeKey("FixColorMatrixInCodec");
const BKStringRef kVYVisualContextOpenGLDisplayMaskKey = MakeKey("OpenGLDisplayMask");

const BKStringRef kVYImageStartTimeRecordAttachment = MakeKey("ImageStartTimeRecord");
const BKStringRef kVYImageStartHostTimeAttachment = MakeKey("ImageStartHostTime");
const BKStringRef kVYImageEndHostTimeAttachment = MakeKey("ImageEndHostTime");
const BKStringRef kVYBufferNotReadyAttachment = MakeKey("VYBufferNotReady");
const BKStringRef kVYBufferCodecDroppedAttachment = MakeKey("VYBufferCodecDropped");
const BKStringRef kVYUseChromaFilterConverterAttachment = MakeKey("VYUseChromaFilterConverter");
const BKStringRef kVYOpenGLBufferTypeAttachment = MakeKey("VYOpenGLBufferType");
const BKStringRef kVYOpenGLBufferExtWidthTypeAttachment = MakeKey("VYOpenGLBufferExtWidthType");
const BKStringRef kVYOpenGLBufferExtHeightTypeAttachment = MakeKey("VYOpenGLBufferExtHeightType");
const BKStringRef kVYOpenGLBufferDidPassThruAttachment = MakeKey("VYOpenGLBufferDidPassThru");
const BKStringRef kVYCompositionOverrideAttachment = MakeKey("compositionOverride");
const BKStringRef kVY420TextureTypeAttachment = MakeKey("VY420TextureType");
const BKStringRef kVYFWBufferWasConvertedWith601MatrixKey = MakeKey("VYFWBufferWasConvertedWith601Matrix");

BKDataRef VYCreateStartTimeRecordData(const TimeRecord& time) {
    // The fields take 8 + 4 + 4 = 16 bytes with no padding between them, so copying the whole
    // record puts no undefined bytes into the data. A time of value 1200 at scale 600 is stored as
    // 1200, 600, 0.
    VYStartTimeRecord r{WideToInt64(time.value), time.scale, 0};
    UInt8 bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    return BKDataCreate(kBKAllocatorDefault, bytes, sizeof bytes);
}

// The type is tested before the cast and the length before the copy. A null out only asks whether
// data is such a record; on false, *out is left as it was.
bool VYReadStartTimeRecordData(BKTypeRef data, VYStartTimeRecord* out) {
    if (data == nullptr || BKGetTypeID(data) != BKDataGetTypeID()) return false;
    auto d = static_cast<BKDataRef>(data);
    if (BKDataGetLength(d) != static_cast<BKIndex>(sizeof(VYStartTimeRecord))) return false;
    // Copied rather than read through a cast pointer, which would need the bytes to be aligned for
    // an int64_t.
    if (out != nullptr) std::memcpy(out, BKDataGetBytePtr(d), sizeof *out);
    return true;
}

// ---- Host time -------------------------------------------------------------------------------------

namespace {
// Atomic because the source may be replaced on one thread while another reads the clock.
std::atomic<UInt64 (*)()> gHostTimeSource{nullptr};
}  // namespace

void VYSetHostTimeSource(UInt64 (*source)()) {
    gHostTimeSource.store(source);
}

UInt64 VYGetCurrentHostTime() {
    // The pointer is loaded once into a local. Testing and calling through two separate loads
    // could call null if another thread reset the source in between.
    if (UInt64(*source)() = gHostTimeSource.load()) return source();
    // Microseconds become nanoseconds: 2,500 gives 2,500,000. The clock therefore moves in steps
    // of 1,000 units, and two calls close together can return the same time.
    return Microseconds() * 1000u;
}

// Has to agree with the 1/1 fraction below: 1e9 units a second is one nanosecond a unit. Neither
// changes when a test source is installed, so such a source has to count nanoseconds too.
double VYGetHostClockFrequency() {
    return 1e9;
}

void VYGetHostTimeBaseInfo(UInt32* numerator, UInt32* denominator) {
    if (numerator != nullptr) *numerator = 1;
    if (denominator != nullptr) *denominator = 1;
}

VYVideoTimeStamp VYMakeVideoTimeStamp(UInt64 hostTime) {
    // The braces zero the remaining fields, and the flags mark the host time alone as valid, so a
    // reader that checks the flags does not take those zeros for times.
    VYVideoTimeStamp ts{};
    ts.hostTime = hostTime;
    ts.flags = kVYVideoTimeStampHostTimeValid;
    return ts;
}

// ---- Visual graphs ---------------------------------------------------------------------------------

struct VYVisualGraph {
    // Starts at 1, the reference handed to the creator.
    std::atomic<long> refs{1};
    std::recursive_mutex mutex;  // both the processing and the configuring mutex (see the header)
};

VYStatus VYVisualGraphCreate(VYVisualGraphRef* out) {
    if (out == nullptr) return kErrParam;
    *out = new (std::nothrow) VYVisualGraph;
    return *out != nullptr ? kErrNone : kErrMemFull;
}

VYVisualGraphRef VYVisualGraphRetain(VYVisualGraphRef graph) {
    if (graph != nullptr) graph->refs.fetch_add(1);
    return graph;
}

void VYVisualGraphRelease(VYVisualGraphRef graph) {
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner. With two
    // owners the first release sees 2 and leaves the graph, the second sees 1 and deletes it. No
    // thread may hold the mutex at that point.
    if (graph != nullptr && graph->refs.fetch_sub(1) == 1) delete graph;
}

void VYVisualGraphGrabProcessingMutex(VYVisualGraphRef graph) {
    if (graph != nullptr) graph->mutex.lock();
}

void VYVisualGraphReturnProcessingMutex(VYVisualGraphRef graph) {
    if (graph != nullptr) graph->mutex.unlock();
}

// On a thread that already holds the processing mutex this only deepens the same lock. After one
// grab of each name the mutex is held twice, and other threads get in only after both returns.
void VYVisualGraphGrabConfiguringMutex(VYVisualGraphRef graph) {
    if (graph != nullptr) graph->mutex.lock();
}

void VYVisualGraphReturnConfiguringMutex(VYVisualGraphRef graph) {
    if (graph != nullptr) graph->mutex.unlock();
}

// ---- Visual contexts -------------------------------------------------------------------------------

struct VYVisualContext {
    // One reference belongs to the creator; each connected image queue holds another.
    std::atomic<long> refs{1};
    ComponentInstance component = nullptr;  // the serving 'vyvc' instance; null for a server context
    VYImageQueueServer server{};
    // Passed to the server's procedures only, and stays null for a context served by a component.
    // It is not retained, so what it points to must outlive the context.
    void* refCon = nullptr;
};

namespace {

// Shared by the public creators. Opens the component, lets it initialise, settles the graph and
// then sets the attributes, stopping at the first failure. *out is null until all of this has
// succeeded.
VYStatus CreateContext(OSType kind, bool giveGraph, BKDictionaryRef attributes, VYVisualContextRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenADefaultComponent(kVYVisualContextComponentType, kind, &ci)) return err;
    auto* c = new (std::nothrow) VYVisualContext;
    if (c == nullptr) {
        // No context owns the instance yet, so it is closed directly; the later failures close it
        // through the context's release.
        CloseComponent(ci);
        return kErrMemFull;
    }
    // Set before Initialize, which is given the context: a call the component makes back through
    // it would otherwise be refused for lack of a component.
    c->component = ci;
    VYStatus st = VYVCInitialize(ci, c);
    VYVisualGraphRef graph = nullptr;
    if (st == kErrNone) st = VYVCGetVisualGraph(ci, &graph);
    // A graph set during Initialize is kept. With giveGraph false the context may leave here
    // without one, and grabs on a null graph do nothing.
    if (st == kErrNone && graph == nullptr && giveGraph) {
        st = VYVisualGraphCreate(&graph);
        if (st == kErrNone) st = VYVCSetVisualGraph(ci, graph);
        // Also reached when creating the graph failed; graph is then null and the release does
        // nothing.
        VYVisualGraphRelease(graph);  // the context keeps its own reference
    }
    // Attributes come after the graph because setting one takes the graph's mutex.
    if (st == kErrNone && attributes != nullptr) {
        const BKIndex n = BKDictionaryGetCount(attributes);
        std::vector<BKTypeRef> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        BKDictionaryGetKeysAndValues(attributes, keys.data(), values.data());
        for (BKIndex i = 0; i < n && st == kErrNone; ++i) {
            // Keys that are not strings are skipped without an error. The others are set in
            // whatever order the dictionary lists them, so no attribute may rely on another having
            // been set before it.
            if (BKGetTypeID(keys[i]) != BKStringGetTypeID()) continue;
            st = VYVCSetAttribute(ci, static_cast<BKStringRef>(keys[i]), values[i]);
        }
    }
    if (st != kErrNone) {
        // Drops the creator's reference, which closes the component along with the context.
        VYVisualContextRelease(c);
        return st;
    }
    *out = c;
    return kErrNone;
}

}  // namespace

VYStatus VYVisualContextCreate(BKAllocatorRef, OSType kind, BKDictionaryRef attributes,
                               VYVisualContextRef* out) {
    return CreateContext(kind, true, attributes, out);
}

VYStatus VYPixelBufferContextCreate(BKAllocatorRef, BKDictionaryRef attributes, VYVisualContextRef* out) {
    VYVisualContextRef c = nullptr;
    // The attributes are held back here and given to the kind's own initialiser below as its
    // options, instead of being set one by one. *out is written only on success, so after a
    // failure it still has its earlier value.
    if (VYStatus err = CreateContext(kVYPixelBufferVisualContextKind, true, nullptr, &c)) return err;
    if (VYStatus err = VYVCInitializePixelBufferContext(c->component, attributes)) {
        VYVisualContextRelease(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

VYStatus VYOpenGLTextureContextCreate(BKAllocatorRef, ZGLContextObj glContext, ZGLPixelFormatObj pixelFormat,
                                      BKDictionaryRef attributes, VYVisualContextRef* out) {
    VYVisualContextRef c = nullptr;
    if (VYStatus err = CreateContext(kVYOpenGLTextureVisualContextKind, true, nullptr, &c)) return err;
    // Runs on a component that has already been through the general Initialize and has its graph.
    // A failure releases the half-made context.
    if (VYStatus err = VYVCInitializeOpenGLTextureContext(c->component, glContext, pixelFormat, attributes)) {
        VYVisualContextRelease(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

VYStatus VYVisualContextCreateForUnitInput(OSType kind, VYVisualContextRef* out) {
    return CreateContext(kind, false, nullptr, out);
}

VYStatus VYVisualContextCreateForImageQueueServer(const VYImageQueueServer* server, void* refCon,
                                                  VYVisualContextRef* out) {
    // Cleared before the checks, so a refused call also leaves null in *out.
    if (out != nullptr) *out = nullptr;
    if (server == nullptr || out == nullptr || server->enqueue == nullptr || server->flush == nullptr)
        return kErrParam;
    auto* c = new VYVisualContext;
    // The procedure table is copied, so the caller's table may go away afterwards. The component
    // stays null, which is how the queue calls recognise a server context.
    c->server = *server;
    c->refCon = refCon;
    *out = c;
    return kErrNone;
}

VYVisualContextRef VYVisualContextRetain(VYVisualContextRef context) {
    if (context != nullptr) context->refs.fetch_add(1);
    return context;
}

void VYVisualContextRelease(VYVisualContextRef context) {
    if (context == nullptr || context->refs.fetch_sub(1) != 1) return;
    // The component goes first because it was given this context at Initialize and may still use
    // it while closing.
    CloseComponent(context->component);
    delete context;
}

// The instance is borrowed: it stays open only as long as someone holds a reference to the
// context.
ComponentInstance VYVisualContextGetComponent(VYVisualContextRef context) {
    return context != nullptr ? context->component : nullptr;
}

namespace {

// The serving component of a context, or null (the call then answers kErrParam).
ComponentInstance Served(VYVisualContextRef context) {
    return context != nullptr ? context->component : nullptr;
}

}  // namespace

VYStatus VYVisualContextCopyImageForTime(VYVisualContextRef context, BKAllocatorRef allocator,
                                         const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    ComponentInstance ci = Served(context);
    if (ci == nullptr) {
        // A refused pull clears the result, so a caller that looks only at the image sees none
        // instead of a stale pointer.
        if (image != nullptr) *image = nullptr;
        return kErrParam;
    }
    return VYVCCopyImageForTime(ci, allocator, timeStamp, image);
}

VYStatus VYVisualContextIsNewImageAvailable(VYVisualContextRef context, const VYVideoTimeStamp* timeStamp,
                                            Boolean* available) {
    ComponentInstance ci = Served(context);
    if (ci == nullptr) {
        if (available != nullptr) *available = false;
        return kErrParam;
    }
    return VYVCIsNewImageAvailable(ci, timeStamp, available);
}

VYStatus VYVisualContextNewImageAvailable(VYVisualContextRef context, const VYVideoTimeStamp* timeStamp) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCNewImageAvailable(ci, timeStamp) : kErrParam;
}

// Unlike the image and graph calls, a refusal leaves *value untouched, so the status has to be
// checked before the value is used.
VYStatus VYVisualContextGetAttribute(VYVisualContextRef context, BKStringRef key, BKTypeRef* value) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCGetAttribute(ci, key, value) : kErrParam;
}

VYStatus VYVisualContextSetAttribute(VYVisualContextRef context, BKStringRef key, BKTypeRef value) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetAttribute(ci, key, value) : kErrParam;
}

VYStatus VYVisualContextAttributeChanged(VYVisualContextRef context, BKStringRef key) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCAttributeChanged(ci, key) : kErrParam;
}

VYStatus VYVisualContextGetVisualGraph(VYVisualContextRef context, VYVisualGraphRef* graph) {
    ComponentInstance ci = Served(context);
    if (ci == nullptr) {
        if (graph != nullptr) *graph = nullptr;
        return kErrParam;
    }
    return VYVCGetVisualGraph(ci, graph);
}

VYStatus VYVisualContextSetVisualGraph(VYVisualContextRef context, VYVisualGraphRef graph) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetVisualGraph(ci, graph) : kErrParam;
}

// This and the callback setters below pass the procedure and its refCon straight to the component.
// The context stores neither, so a server context has nowhere to keep them and refuses.
VYStatus VYVisualContextSetImageAvailableCallback(VYVisualContextRef context, VYVCImageAvailableProc proc,
                                                  void* refCon) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetImageAvailableCallback(ci, proc, refCon) : kErrParam;
}

VYStatus VYVisualContextSetGetAttributeCallback(VYVisualContextRef context, VYVCGetAttributeProc proc,
                                                void* refCon) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetGetAttributeCallback(ci, proc, refCon) : kErrParam;
}

VYStatus VYVisualContextSetAttributeChangedCallback(VYVisualContextRef context, VYVCAttributeChangedProc proc,
                                                    void* refCon) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetAttributeChangedCallback(ci, proc, refCon) : kErrParam;
}

VYStatus VYVisualContextSetIsNewImageAvailableCallback(VYVisualContextRef context,
                                                       VYVCIsNewImageAvailableProc proc, void* refCon) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetIsNewImageAvailableCallback(ci, proc, refCon) : kErrParam;
}

VYStatus VYVisualContextSetGenerateImageCallback(VYVisualContextRef context, VYVCGenerateImageProc proc,
                                                 void* refCon) {
    ComponentInstance ci = Served(context);
    return ci != nullptr ? VYVCSetGenerateImageCallback(ci, proc, refCon) : kErrParam;
}

// ---- Image queues ----------------------------------------------------------------------------------

struct VYImageQueue {
    // Guards the connection, busy and disposing. It is not recursive, so it must be free whenever
    // a server, a unit or the tracking procedure is called, since these may come back into the
    // queue.
    std::mutex lock;
    // Signalled each time a call leaves; Connect waits for busy to reach 1, Dispose for 0.
    std::condition_variable quiet;
    VYVisualContextRef context = nullptr;  // under lock
    ComponentInstance unit = nullptr;      // under lock: the image queue unit feeding a served context
    // This and refCon are set before the queue enters the live set and do not change afterwards,
    // so Report reads them without the lock.
    VYImageQueueTrackingProc proc = nullptr;
    void* refCon = nullptr;
    int busy = 0;  // server and unit calls and reports under way, under lock
    // Set once, under lock, and never cleared: from then on Enter turns new calls away.
    bool disposing = false;
};

namespace {

// The set lets a queue pointer be checked without touching what it points to. Where both locks are
// needed, this one is taken before the queue's own; the reverse order could deadlock.
struct Queues {
    std::mutex lock;
    std::unordered_set<VYImageQueueRef> live;
};
Queues& AllQueues() {
    // Never freed, so queues can still be used from destructors that run while the process exits.
    static Queues* q = new Queues;
    return *q;
}

// The queue, counted busy while the caller uses it; null for a queue that is unknown or going.
VYImageQueueRef Enter(VYImageQueueRef queue) {
    Queues& all = AllQueues();
    std::lock_guard<std::mutex> hold(all.lock);
    if (queue == nullptr || !all.live.count(queue)) return nullptr;
    // Taken while the set's lock is still held. Dispose has to take that lock to remove the queue
    // before deleting it, so the queue cannot vanish between the lookup and this line.
    std::lock_guard<std::mutex> q(queue->lock);
    if (queue->disposing) return nullptr;
    ++queue->busy;
    return queue;
}

// Must match one successful Enter. The notice is sent with the lock held: a waiting Dispose cannot
// wake, go on and delete the queue, condition variable included, until this thread has finished
// with it.
void Leave(VYImageQueueRef queue) {
    std::lock_guard<std::mutex> q(queue->lock);
    --queue->busy;
    queue->quiet.notify_all();
}

// The unit's reports: a frame dropped without being shown reaches the queue's tracking procedure.
void UnitTracking(FWImageBufferRef buffer, UInt32 event, void* refCon) {
    // Other events are ignored. refCon is the queue given in MakeUnit, and Report looks it up in
    // the live set before using it.
    if (event == kVYVUTrackingDropped)
        VYImageQueueReport(static_cast<VYImageQueueRef>(refCon), buffer, kVYImageQueueTrackingDropped);
}

// A new image queue unit whose output is context, reporting to queue.
VYStatus MakeUnit(VYImageQueueRef queue, VYVisualContextRef context, ComponentInstance* out) {
    *out = nullptr;
    ComponentInstance unit = nullptr;
    if (VYStatus err = OpenADefaultComponent(kVYVisualUnitComponentType, kVYImageQueueUnitSubType, &unit))
        return err;
    VYStatus st = VYVUInitialize(unit);
    // Tracking is set before the output context, so the unit is never connected without its drops
    // reaching the queue.
    if (st == kErrNone) st = VYVUSetTrackingCallback(unit, UnitTracking, queue);
    if (st == kErrNone) st = VYVUSetOutputVisualContext(unit, context);
    if (st != kErrNone) {
        CloseComponent(unit);
        return st;
    }
    *out = unit;
    return kErrNone;
}

// Closes a unit taken out of its queue (null passes). Its Close flushes, so reports may still arrive; the
// queue is counted busy or disposing meanwhile, which Report handles.
void CloseUnit(ComponentInstance unit) {
    if (unit != nullptr) CloseComponent(unit);
}

}  // namespace

VYStatus VYImageQueueCreate(VYImageQueueTrackingProc proc, void* refCon, VYImageQueueRef* out) {
    if (out == nullptr) return kErrParam;
    auto* q = new VYImageQueue;
    q->proc = proc;
    q->refCon = refCon;
    Queues& all = AllQueues();
    std::lock_guard<std::mutex> hold(all.lock);
    // The queue is complete before it enters the set, because from here on Enter accepts it.
    all.live.insert(q);
    *out = q;
    return kErrNone;
}

VYStatus VYImageQueueConnect(VYImageQueueRef queue, VYVisualContextRef context) {
    if (Enter(queue) == nullptr) return kErrParam;
    VYVisualContextRef old = nullptr;
    ComponentInstance oldUnit = nullptr;
    {
        // Calls under way on the old unit finish before it closes (this call is counted once).
        std::unique_lock<std::mutex> q(queue->lock);
        // The target is 1 because this call counts itself. With one enqueue under way busy is 2;
        // when that enqueue leaves it falls to 1 and the wait ends.
        queue->quiet.wait(q, [&] { return queue->busy == 1; });
        old = queue->context;
        oldUnit = queue->unit;
        // Cleared under the same lock that ended the wait, so a later call cannot pick up the old
        // unit. Until the new connection is stored, an enqueue returns -1 and a flush returns
        // kErrNone.
        queue->context = nullptr;
        queue->unit = nullptr;
    }
    // Done with the lock free, because closing may report drops and each report takes it. The unit
    // closes before its output context is released.
    CloseUnit(oldUnit);
    VYVisualContextRelease(old);
    VYStatus st = kErrNone;
    ComponentInstance unit = nullptr;
    // A server context needs no unit; its procedures are called directly.
    if (context != nullptr && context->component != nullptr) st = MakeUnit(queue, context, &unit);
    if (st == kErrNone) {
        std::lock_guard<std::mutex> q(queue->lock);
        // A null context passes through Retain and leaves the queue disconnected. This call is
        // still counted busy, so a Dispose that has begun meanwhile waits and then finds and
        // closes the new unit.
        queue->context = VYVisualContextRetain(context);
        queue->unit = unit;
    }
    Leave(queue);
    return st;
}

VYStatus VYImageQueueEnqueue(VYImageQueueRef queue, FWImageBufferRef buffer, const TimeRecord* time,
                             uint32_t flags) {
    if (buffer == nullptr || Enter(queue) == nullptr) return kErrParam;
    VYVisualContextRef c = nullptr;
    ComponentInstance unit = nullptr;
    {
        std::lock_guard<std::mutex> q(queue->lock);
        // The reference keeps a server context alive through the call even if its other owners let
        // go. The unit has no reference here: the busy count keeps Connect and Dispose from
        // closing it.
        c = VYVisualContextRetain(queue->context);
        unit = queue->unit;
    }
    // Stays -1 when the queue has neither a unit nor a server context.
    VYStatus st = -1;
    if (unit != nullptr)
        st = ImageQueueVUEnqueue(unit, buffer, time, flags);
    else if (c != nullptr && c->component == nullptr)
        st = c->server.enqueue(c->refCon, queue, buffer, time, flags);
    VYVisualContextRelease(c);
    Leave(queue);
    return st;
}

VYStatus VYImageQueueFlush(VYImageQueueRef queue) {
    if (Enter(queue) == nullptr) return kErrParam;
    VYVisualContextRef c = nullptr;
    ComponentInstance unit = nullptr;
    {
        std::lock_guard<std::mutex> q(queue->lock);
        c = VYVisualContextRetain(queue->context);
        unit = queue->unit;
    }
    // Flushing a queue that is not connected succeeds, unlike an enqueue, since it holds no frames
    // to drop.
    VYStatus st = kErrNone;
    if (unit != nullptr)
        st = ImageQueueVUFlush(unit);
    else if (c != nullptr && c->component == nullptr)
        st = c->server.flush(c->refCon, queue);
    VYVisualContextRelease(c);
    Leave(queue);
    return st;
}

ComponentInstance VYImageQueueGetUnit(VYImageQueueRef queue) {
    if (Enter(queue) == nullptr) return nullptr;
    ComponentInstance unit = nullptr;
    {
        std::lock_guard<std::mutex> q(queue->lock);
        unit = queue->unit;
    }
    // The busy count ends here, so the returned unit is no longer protected: a later Connect or
    // Dispose closes it, and the caller must not keep it beyond that.
    Leave(queue);
    return unit;
}

void VYImageQueueReport(VYImageQueueRef queue, FWImageBufferRef buffer, uint32_t flags) {
    // A server reports from inside its own enqueue too: the queue is then already counted busy once.
    if (Enter(queue) == nullptr) return;
    // Called with no lock held, so the procedure may enqueue or flush. For a report from inside an
    // enqueue busy goes 1, 2, 1, then 0 when the enqueue leaves. Connect and Dispose would wait
    // for this very call to end, so the procedure must not call them.
    if (queue->proc != nullptr) queue->proc(buffer, flags, queue->refCon);
    Leave(queue);
}

VYStatus VYImageQueueDispose(VYImageQueueRef queue) {
    {
        Queues& all = AllQueues();
        std::lock_guard<std::mutex> hold(all.lock);
        if (queue == nullptr || !all.live.count(queue)) return kErrParam;
        std::lock_guard<std::mutex> q(queue->lock);
        if (queue->disposing) return kErrParam;
        // Set under both locks, so of two Dispose calls one goes on and the other gets kErrParam.
        // The set's lock is then given up before the wait: a call under way may report, and Enter
        // needs that lock.
        queue->disposing = true;
    }
    VYVisualContextRef c = nullptr;
    ComponentInstance unit = nullptr;
    {
        std::unique_lock<std::mutex> q(queue->lock);
        // A call under way finishes first (bounded: server procedures and unit calls return).
        queue->quiet.wait(q, [&] { return queue->busy == 0; });
        c = queue->context;
        unit = queue->unit;
        queue->context = nullptr;
        queue->unit = nullptr;
    }
    CloseUnit(unit);  // its reports find the queue disposing and are dropped
    VYVisualContextRelease(c);
    {
        Queues& all = AllQueues();
        std::lock_guard<std::mutex> hold(all.lock);
        // Removed before the delete, so a late call with this pointer fails the lookup instead of
        // locking a freed mutex.
        all.live.erase(queue);
    }
    delete queue;
    return kErrNone;
}

FWImageBufferRef VYCreateNullPixelBuffer() {
    // Made on first use, once even if several threads arrive together. The creation reference is
    // never given up, so the callers' releases cannot free it.
    static FWPixelBufferRef placeholder = [] {
        FWPixelBufferRef b = nullptr;
        FWPixelBufferCreate(nullptr, 1, 1, k32ARGBPixelFormat, nullptr, &b);
        return b;
    }();
    return FWBufferRetain(placeholder);
}

Boolean VYIsNullPixelBuffer(FWImageBufferRef buffer) {
    if (buffer == nullptr) return false;
    FWImageBufferRef n = VYCreateNullPixelBuffer();
    // Compares identity, not contents: another 1 by 1 buffer with the same pixels is not the
    // placeholder.
    const bool same = n == buffer;
    FWBufferRelease(n);
    return same;
}

// A queue being disposed still counts until its unit is closed and it has left the set.
size_t VYLiveImageQueueCount() {
    Queues& all = AllQueues();
    std::lock_guard<std::mutex> hold(all.lock);
    return all.live.size();
}
