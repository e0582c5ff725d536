// The base visual context's routines. The graph's processing mutex guards the pull and the attribute
// reads, its configuring mutex the installing of callbacks and SetAttribute; both are one recursive mutex
// (host/visual/visual_context.h), so the nested calls a pull makes (a unit's generate grabbing it again,
// the last-movie-time attribute set inside the pull) and the change notice SetAttribute sends cannot
// deadlock against each other.
#include <cstdio>

#include "host/bedrock/bkdata.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "render/visual/base_context.h"

namespace {

// Holds the graph's processing mutex for the life of a scope, so the early returns in the routines
// below give it back too. Callbacks made inside such a scope run with the mutex held.
class ProcessingLock {
  public:
    // The graph pointer is read once and kept. Reading it again in the destructor could return the
    // mutex of a graph installed in the meantime, one that was never grabbed.
    explicit ProcessingLock(BaseVCGlobals* g) : graph_(g->graph.load()) {
        VYVisualGraphGrabProcessingMutex(graph_);
    }
    ~ProcessingLock() { VYVisualGraphReturnProcessingMutex(graph_); }
    // A copy would return the mutex a second time for a single grab.
    ProcessingLock(const ProcessingLock&) = delete;
    ProcessingLock& operator=(const ProcessingLock&) = delete;

  private:
    VYVisualGraphRef graph_;
};

// Same scheme as ProcessingLock, for code that changes the callbacks or the attributes.
class ConfiguringLock {
  public:
    explicit ConfiguringLock(BaseVCGlobals* g) : graph_(g->graph.load()) {
        VYVisualGraphGrabConfiguringMutex(graph_);
    }
    ~ConfiguringLock() { VYVisualGraphReturnConfiguringMutex(graph_); }
    ConfiguringLock(const ConfiguringLock&) = delete;
    ConfiguringLock& operator=(const ConfiguringLock&) = delete;

  private:
    VYVisualGraphRef graph_;
};

// Installs a callback of one kind: a second non-empty procedure while one is installed is refused.
template <class Proc>
VYStatus Install(BaseVCGlobals* g, Proc* slot, void** refSlot, Proc proc, void* refCon) {
    // Procedure and refCon are written under one hold, so a pull holding the processing mutex
    // can't meet a new procedure paired with the old refCon.
    ConfiguringLock hold(g);
    // With A installed, B is refused and A stays; passing null clears the slot, and then B is
    // accepted. Passing A again is refused as well, so changing only the refCon also takes a clear
    // first.
    if (*slot != nullptr && proc != nullptr) return kErrMemFull;
    *slot = proc;
    *refSlot = proc != nullptr ? refCon : nullptr;
    return kErrNone;
}

}  // namespace

VYStatus BaseVC_Open(BaseVCGlobals*, ComponentInstance self) {
    BaseVCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until a derived context calls Target, calls sent through the target come back to this same
    // instance.
    g->self = g->target = self;
    return kErrNone;
}

VYStatus BaseVC_Close(BaseVCGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The references go first and the record last, since all three are read from it.
    FWBufferRelease(g->currentImage);
    VYVisualGraphRelease(g->graph.load());
    if (g->attributes != nullptr) BKRelease(g->attributes);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The number travels in the status result; callers mustn't test it as an error.
VYStatus BaseVC_Version(BaseVCGlobals*) {
    return kBaseVisualContextVersion;
}

// Stored without a retain. The fallback to self keeps the field usable as the destination of the
// calls made through it.
VYStatus BaseVC_Target(BaseVCGlobals* g, ComponentInstance target) {
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

// This and the four property routines after it refuse every class and ID, leaving the output
// arguments untouched.
VYStatus BaseVC_GetComponentPropertyInfo(BaseVCGlobals*, ComponentPropertyClass, ComponentPropertyID,
                                                ComponentValueType*, ByteCount*, UInt32*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_GetComponentProperty(BaseVCGlobals*, ComponentPropertyClass, ComponentPropertyID,
                                            ByteCount, void*, ByteCount*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_SetComponentProperty(BaseVCGlobals*, ComponentPropertyClass, ComponentPropertyID,
                                            ByteCount, const void*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_AddComponentPropertyListener(BaseVCGlobals*, ComponentPropertyClass,
                                                    ComponentPropertyID, ComponentPropertyListenerProc,
                                                    void*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_RemoveComponentPropertyListener(BaseVCGlobals*, ComponentPropertyClass,
                                                       ComponentPropertyID, ComponentPropertyListenerProc,
                                                       void*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_Initialize(BaseVCGlobals* g, VYVisualContextRef context) {
    g->visualContext = context;
    // SetAttribute makes the dictionary too when it runs first. The test keeps those entries, and
    // a repeated Initialize changes only the served context.
    if (g->attributes == nullptr) {
        g->attributes = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        if (g->attributes == nullptr) return kErrMemFull;
    }
    return kErrNone;
}

VYStatus BaseVC_CopyDescription(BaseVCGlobals* g, BKStringRef* description) {
    if (description == nullptr) return kErrParam;
    char text[64];
    // The fixed text takes 22 characters, which leaves 41 for the pointer and one for the
    // terminator. The address is that of the served visual context, not of this record, so it
    // identifies the host object.
    std::snprintf(text, sizeof text, "Base Visual Context 0x%p", static_cast<void*>(g->visualContext));
    *description = BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
    return *description != nullptr ? kErrNone : kErrMemFull;
}

// The base has no demands on pixel buffers, so it answers with a new empty dictionary that the
// caller must release.
VYStatus BaseVC_CopyPixelBufferOptions(BaseVCGlobals*, BKAllocatorRef allocator,
                                              BKDictionaryRef* options) {
    if (options == nullptr) return kErrParam;
    *options = BKDictionaryCreateMutable(allocator, 0);
    return *options != nullptr ? kErrNone : kErrMemFull;
}

// Zero: the base asks for no images ahead of their time.
VYStatus BaseVC_GetExpectedReadAhead(BaseVCGlobals*, float* readAhead) {
    if (readAhead != nullptr) *readAhead = 0;
    return kErrNone;
}

// Only forwards the notice. It leaves the remembered answer alone, so a pull for a host time
// already asked about still goes by the earlier answer.
VYStatus BaseVC_NewImageAvailable(BaseVCGlobals* g, const VYVideoTimeStamp* timeStamp) {
    ProcessingLock hold(g);
    if (g->imageAvailable != nullptr) g->imageAvailable(g->visualContext, timeStamp, g->imageAvailableRefCon);
    return kErrNone;
}

VYStatus BaseVC_SetIsNewImageAvailableCallback(BaseVCGlobals* g, VYVCIsNewImageAvailableProc proc,
                                                      void* refCon) {
    return Install(g, &g->isNewImageAvailable, &g->isNewImageAvailableRefCon, proc, refCon);
}

VYStatus BaseVC_SetGenerateImageCallback(BaseVCGlobals* g, VYVCGenerateImageProc proc, void* refCon) {
    return Install(g, &g->generateImage, &g->generateImageRefCon, proc, refCon);
}

// Bypasses Install on purpose of behaviour: a new procedure simply takes the place of the old one,
// and no error is returned.
VYStatus BaseVC_SetImageAvailableCallback(BaseVCGlobals* g, VYVCImageAvailableProc proc,
                                                 void* refCon) {
    ConfiguringLock hold(g);
    g->imageAvailable = proc;
    g->imageAvailableRefCon = refCon;
    return kErrNone;
}

VYStatus BaseVC_IsNewImageAvailable(BaseVCGlobals* g, const VYVideoTimeStamp* timeStamp,
                                           Boolean* available) {
    // A null stamp is refused before the lock and the callback, and the remembered answer stays as
    // it was.
    if (timeStamp == nullptr) {
        if (available != nullptr) *available = false;
        return kErrParam;
    }
    ProcessingLock hold(g);
    const Boolean answer =
        g->isNewImageAvailable != nullptr
            ? g->isNewImageAvailable(g->visualContext, timeStamp, g->isNewImageAvailableRefCon)
            : false;
    // Answer, time and flag change together under the processing mutex, the same one
    // CopyImageForTime holds while it reads them.
    g->lastAnswer = answer;
    g->lastHostTime = timeStamp->hostTime;
    g->haveLastAnswer = true;
    if (available != nullptr) *available = answer;
    return kErrNone;
}

// The pull: find out whether there is a new image for the time, generate it if so, then hand out
// whatever image is held. The mutex is kept throughout, so two pulls can't both generate for one
// answer.
VYStatus BaseVC_CopyImageForTime(BaseVCGlobals* g, BKAllocatorRef allocator,
                                        const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    if (image == nullptr) return kErrParam;
    *image = nullptr;
    // The output is already null here, so a caller that ignores the error doesn't pick up a stale
    // pointer.
    if (timeStamp == nullptr) return kErrParam;
    ProcessingLock hold(g);
    Boolean answer = false;
    // Say the is-new routine answered true for host time 1000. A pull at 1000 uses that answer and
    // generates; one at 2000 doesn't match and asks again.
    if (g->haveLastAnswer && timeStamp->hostTime == g->lastHostTime) {
        answer = g->lastAnswer;
    } else {
        // Goes through the target so that a derived context can give its own answer. When the call
        // ends in BaseVC_IsNewImageAvailable, it also refills the remembered answer. The status is
        // ignored: if the call fails without writing an answer, it stays false and the held image
        // is returned.
        VYVCIsNewImageAvailable(g->target, timeStamp, &answer);
    }
    VYStatus result = kErrNone;
    if (answer && g->generateImage != nullptr) {
        // The old image is dropped before the new one is asked for, and the field is nulled so
        // that a generate that stores nothing can't leave a released pointer behind.
        FWBufferRelease(g->currentImage);
        g->currentImage = nullptr;
        result = g->generateImage(g->visualContext, allocator, timeStamp, &g->currentImage,
                                  g->generateImageRefCon);
        // The image of this host time is made: a second pull at the same time gets it again without
        // another generate.
        g->lastAnswer = false;
        // A unit that supplies attributes by callback is left to answer for this key itself; a
        // stored value would hide its answer, because GetAttribute looks in the dictionary first.
        if (g->currentImage != nullptr && g->getAttribute == nullptr) {
            BKTypeRef start =
                FWBufferGetAttachment(g->currentImage, kVYImageStartTimeRecordAttachment, nullptr);
            // An image without the attachment gives a null start, which removes the key, so the
            // time of an earlier image doesn't linger.
            VYVCSetAttribute(g->target, kVYVisualContextLastImageBufferMovieTimeKey, start);
        }
    }
    *image = FWBufferRetain(g->currentImage);
    // An error from generate is returned along with whatever image it stored; the output isn't
    // cleared for it.
    return result;
}

// The base has no periodic work; images are made when pulled.
VYStatus BaseVC_Task(BaseVCGlobals*) {
    return kErrNone;
}

VYStatus BaseVC_AddVisualContextPropertyListener(BaseVCGlobals*, ComponentPropertyClass,
                                                        ComponentPropertyID, ComponentPropertyListenerProc,
                                                        void*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_RemoveVisualContextPropertyListener(BaseVCGlobals*, ComponentPropertyClass,
                                                           ComponentPropertyID, ComponentPropertyListenerProc,
                                                           void*) {
    return kErrUnimplemented;
}

VYStatus BaseVC_GetVisualGraph(BaseVCGlobals* g, VYVisualGraphRef* graph) {
    if (graph == nullptr) return kErrParam;
    *graph = g->graph.load();
    return kErrNone;
}

VYStatus BaseVC_SetVisualGraph(BaseVCGlobals* g, VYVisualGraphRef graph) {
    VYVisualGraphRef expected = nullptr;
    // Passing null never detaches a graph: it succeeds while none is set and is refused
    // afterwards.
    if (graph == nullptr) return g->graph.load() != nullptr ? kErrMemFull : kErrNone;
    // Retained before it is published, so another thread never sees a graph this record doesn't
    // yet hold.
    VYVisualGraphRetain(graph);
    // Swaps only while the field is null. If two threads set a graph at once, one wins and the
    // other gives back its retain. Setting the same graph twice is refused too.
    if (!g->graph.compare_exchange_strong(expected, graph)) {
        VYVisualGraphRelease(graph);
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus BaseVC_SetGetAttributeCallback(BaseVCGlobals* g, VYVCGetAttributeProc proc, void* refCon) {
    return Install(g, &g->getAttribute, &g->getAttributeRefCon, proc, refCon);
}

VYStatus BaseVC_GetAttribute(BaseVCGlobals* g, BKStringRef key, BKTypeRef* value) {
    if (key == nullptr || value == nullptr) return kErrParam;
    ProcessingLock hold(g);
    BKTypeRef stored = nullptr;
    // Stored values take precedence over the callback. The value is handed out without a retain
    // here.
    if (g->attributes != nullptr && BKDictionaryGetValueIfPresent(g->attributes, key, &stored)) {
        *value = stored;
        return kErrNone;
    }
    if (g->getAttribute != nullptr)
        return g->getAttribute(g->visualContext, key, value, g->getAttributeRefCon);
    return kErrNone;
}

// Changes the dictionary, then announces the key through the target.
VYStatus BaseVC_SetAttribute(BaseVCGlobals* g, BKStringRef key, BKTypeRef value) {
    if (key == nullptr) return kErrParam;
    ConfiguringLock hold(g);
    // An attribute may be set before Initialize, so the dictionary is made on demand.
    if (g->attributes == nullptr) {
        g->attributes = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        if (g->attributes == nullptr) return kErrMemFull;
    }
    if (value != nullptr)
        BKDictionarySetValue(g->attributes, key, value);
    else
        BKDictionaryRemoveValue(g->attributes, key);
    // Sent after the change, so a listener that reads the key finds the new state, and with the
    // configuring mutex still held. It goes out even if the value is the same as before or the
    // removed key was absent.
    VYVCAttributeChanged(g->target, key);
    return kErrNone;
}

VYStatus BaseVC_SetAttributeChangedCallback(BaseVCGlobals* g, VYVCAttributeChangedProc proc,
                                                   void* refCon) {
    return Install(g, &g->attributeChanged, &g->attributeChangedRefCon, proc, refCon);
}

// Last stop of the notice that SetAttribute sends. Only the key is passed on; the listener has to
// read the value itself. The callback's status is returned here, but SetAttribute discards it, so
// a listener can't veto a change.
VYStatus BaseVC_AttributeChanged(BaseVCGlobals* g, BKStringRef key) {
    if (key == nullptr) return kErrParam;
    ProcessingLock hold(g);
    if (g->attributeChanged != nullptr)
        return g->attributeChanged(g->visualContext, key, g->attributeChangedRefCon);
    return kErrNone;
}
