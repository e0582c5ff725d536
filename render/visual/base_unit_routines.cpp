// The base visual unit's routines and the units' shared functions.
#include <mutex>

#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/visual/filters/image_filters.h"
#include "render/visual/base_unit.h"

namespace {

// The refCon registered with every callback here is g->target, a component instance and not the
// BaseVUGlobals record. Registering anything else would make this cast yield a wrong pointer.
ComponentInstance UnitOf(void* refCon) {
    return static_cast<ComponentInstance>(refCon);
}

// The three callbacks on the output context, each reaching the unit's target.
Boolean IsNewImageAvailableCallback(VYVisualContextRef, const VYVideoTimeStamp* timeStamp, void* refCon) {
    // The Boolean result has no room for a status, so a failed query counts as no new image.
    // Starting at false also covers a unit that reports success without writing the answer.
    Boolean available = false;
    if (VYVUIsNewImageAvailable(UnitOf(refCon), timeStamp, &available) != kErrNone) return false;
    return available;
}

VYStatus GenerateImageCallback(VYVisualContextRef, BKAllocatorRef allocator,
                               const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image, void* refCon) {
    // The unit's status goes back to the context unchanged, so a failure to generate is not hidden
    // the way a failed is-new query is.
    return VYVUGenerateImage(UnitOf(refCon), allocator, timeStamp, image);
}

VYStatus AttributeChangedCallback(VYVisualContextRef, BKStringRef key, void* refCon) {
    return VYVUAttributeChanged(UnitOf(refCon), key);
}

// The callbacks of a pass-through input context.
VYStatus PassThruGetAttributeCallback(VYVisualContextRef, BKStringRef key, BKTypeRef* value, void* refCon) {
    // The input context's questions go to the unit. With the base behaviour BaseVU_GetAttribute
    // passes them on to the output context, so whoever feeds the input sees the attributes of the
    // output.
    return VYVUGetAttribute(UnitOf(refCon), key, value);
}

void PassThruImageAvailableCallback(VYVisualContextRef, const VYVideoTimeStamp* timeStamp, void* refCon) {
    // Notices travel the other way, from the input through the unit to its output context. The
    // callback returns void, so the status is dropped.
    VYVUNewImageAvailable(UnitOf(refCon), timeStamp);
}

// Undoes the three registrations of BaseVU_SetOutputVisualContext. The context may live on through
// other references, and its refCon is an unretained unit, so this must run before the unit lets go
// of the context.
void ClearCallbacks(VYVisualContextRef context) {
    VYVisualContextSetIsNewImageAvailableCallback(context, nullptr, nullptr);
    VYVisualContextSetGenerateImageCallback(context, nullptr, nullptr);
    VYVisualContextSetAttributeChangedCallback(context, nullptr, nullptr);
}

}  // namespace

// The first parameter is ignored because no record exists yet; this call creates it.
VYStatus BaseVU_Open(BaseVUGlobals*, ComponentInstance self) {
    BaseVUGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The unit is its own target until BaseVU_Target says otherwise. The other routines test
    // graph, outputContext and attributeChanged against null, so they count on the new record
    // starting with null there.
    g->self = g->target = self;
    return kErrNone;
}

VYStatus BaseVU_Close(BaseVUGlobals* g, ComponentInstance self) {
    // No record means there is nothing to take down, and closing still succeeds.
    if (g == nullptr) return kErrNone;
    // Loaded once so that the grab, the return and the release all act on the same graph.
    VYVisualGraphRef graph = g->graph.load();
    VYVisualGraphGrabConfiguringMutex(graph);
    if (g->outputContext != nullptr) {
        ClearCallbacks(g->outputContext);
        VYVisualContextRelease(g->outputContext);
        g->outputContext = nullptr;
    }
    // The mutex is reached through the graph, so it is returned before the release, which may drop
    // the last reference.
    VYVisualGraphReturnConfiguringMutex(graph);
    VYVisualGraphRelease(graph);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus BaseVU_Version(BaseVUGlobals*) {
    // The version number travels in the status result; it is not an error code.
    return kBaseVisualUnitVersion;
}

// A null target restores the unit itself. Callbacks capture the target when they are registered,
// so set it before the output and pass-through contexts; a later change does not reach callbacks
// already installed.
VYStatus BaseVU_Target(BaseVUGlobals* g, ComponentInstance target) {
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

// The five property routines have rows in the selector table but answer kErrUnimplemented. They
// leave the output parameters untouched, so callers must not read them.
VYStatus BaseVU_GetComponentPropertyInfo(BaseVUGlobals*, ComponentPropertyClass, ComponentPropertyID,
                                                ComponentValueType*, ByteCount*, UInt32*) {
    return kErrUnimplemented;
}

VYStatus BaseVU_GetComponentProperty(BaseVUGlobals*, ComponentPropertyClass, ComponentPropertyID,
                                            ByteCount, void*, ByteCount*) {
    return kErrUnimplemented;
}

VYStatus BaseVU_SetComponentProperty(BaseVUGlobals*, ComponentPropertyClass, ComponentPropertyID,
                                            ByteCount, const void*) {
    return kErrUnimplemented;
}

VYStatus BaseVU_AddComponentPropertyListener(BaseVUGlobals*, ComponentPropertyClass,
                                                    ComponentPropertyID, ComponentPropertyListenerProc,
                                                    void*) {
    return kErrUnimplemented;
}

VYStatus BaseVU_RemoveComponentPropertyListener(BaseVUGlobals*, ComponentPropertyClass,
                                                       ComponentPropertyID, ComponentPropertyListenerProc,
                                                       void*) {
    return kErrUnimplemented;
}

VYStatus BaseVU_Initialize(BaseVUGlobals*) {
    // The base unit has nothing to prepare; success lets a unit that passes the call down carry
    // on.
    return kErrNone;
}

VYStatus BaseVU_SetOutputVisualContext(BaseVUGlobals* g, VYVisualContextRef context) {
    // Kept for the matching return at the end. On the first call this is null while g->graph is
    // set further down; returning through g->graph would then release a mutex that was never
    // grabbed.
    VYVisualGraphRef held = g->graph.load();
    VYVisualGraphGrabConfiguringMutex(held);
    // Retain the new context before releasing the old one: when both are the same object and this
    // unit holds its last reference, the other order would destroy it. A null context simply
    // detaches the unit.
    VYVisualContextRetain(context);
    if (g->outputContext != nullptr) {
        ClearCallbacks(g->outputContext);
        VYVisualContextRelease(g->outputContext);
    }
    g->outputContext = context;
    VYStatus st = kErrNone;
    if (context != nullptr) {
        VYVisualGraphRef graph = nullptr;
        st = VYVisualContextGetVisualGraph(context, &graph);
        VYVisualGraphRef mine = g->graph.load();
        // Once a unit has a graph it takes only contexts of that graph; a context without a graph
        // is refused too, since null differs from mine.
        if (st == kErrNone && mine != nullptr && graph != mine) st = kErrVisualContextOfOtherGraph;
        // Adoption happens at most once per record, as it needs mine to be null. The reference
        // taken here is given back in BaseVU_Close.
        if (st == kErrNone && mine == nullptr && graph != nullptr) g->graph.store(VYVisualGraphRetain(graph));
        void* refCon = g->target;
        // Each step runs only if the ones before it succeeded, so st ends as the first error.
        if (st == kErrNone)
            st = VYVisualContextSetIsNewImageAvailableCallback(context, IsNewImageAvailableCallback, refCon);
        if (st == kErrNone) st = VYVisualContextSetGenerateImageCallback(context, GenerateImageCallback, refCon);
        if (st == kErrNone)
            st = VYVisualContextSetAttributeChangedCallback(context, AttributeChangedCallback, refCon);
    }
    VYVisualGraphReturnConfiguringMutex(held);
    return st;
}

// The four mutex routines read the graph anew on each call. A grab and its return therefore reach
// the same mutex only if no first output context is adopted between them.
VYStatus BaseVU_GrabProcessingMutex(BaseVUGlobals* g) {
    VYVisualGraphGrabProcessingMutex(g->graph.load());
    return kErrNone;
}

VYStatus BaseVU_ReturnProcessingMutex(BaseVUGlobals* g) {
    VYVisualGraphReturnProcessingMutex(g->graph.load());
    return kErrNone;
}

VYStatus BaseVU_GrabConfiguringMutex(BaseVUGlobals* g) {
    VYVisualGraphGrabConfiguringMutex(g->graph.load());
    return kErrNone;
}

VYStatus BaseVU_ReturnConfiguringMutex(BaseVUGlobals* g) {
    VYVisualGraphReturnConfiguringMutex(g->graph.load());
    return kErrNone;
}

VYStatus BaseVU_NewImageAvailable(BaseVUGlobals* g, const VYVideoTimeStamp* timeStamp) {
    // The mutex calls go through the target, so a unit that overrides them has its own version
    // used. The grab and return enclose both the test of outputContext and the notice.
    VYVUGrabProcessingMutex(g->target);
    // Without an output context the notice is dropped, and the call succeeds either way.
    if (g->outputContext != nullptr) VYVisualContextNewImageAvailable(g->outputContext, timeStamp);
    VYVUReturnProcessingMutex(g->target);
    return kErrNone;
}

// Hands out the reference without retaining it: the caller must not release it and must retain it
// to keep it. Success with a null context means none is set.
VYStatus BaseVU_GetOutputVisualContext(BaseVUGlobals* g, VYVisualContextRef* context) {
    if (context == nullptr) return kErrParam;
    *context = g->outputContext;
    return kErrNone;
}

VYStatus BaseVU_SetPassThruVisualContext(BaseVUGlobals* g, VYVisualContextRef inputContext) {
    if (inputContext == nullptr) return kErrParam;
    VYVisualContextRef output = nullptr;
    // Asks the target and not the own record, so a unit that overrides this selector decides which
    // output counts.
    if (VYStatus err = VYVUGetOutputVisualContext(g->target, &output)) return err;
    VYVisualGraphRef graph = nullptr;
    if (VYStatus err = VYVisualContextGetVisualGraph(output, &graph)) return err;
    // The input joins the output's graph first, so both ends share one graph before any callback
    // is installed.
    if (VYStatus err = VYVisualContextSetVisualGraph(inputContext, graph)) return err;
    if (VYStatus err =
            VYVisualContextSetGetAttributeCallback(inputContext, PassThruGetAttributeCallback, g->target))
        return err;
    return VYVisualContextSetImageAvailableCallback(inputContext, PassThruImageAvailableCallback, g->target);
}

VYStatus BaseVU_AttributeChanged(BaseVUGlobals* g, BKStringRef key) {
    if (g->attributeChanged == nullptr) return kErrNone;
    // The listener is given g->self, not the target, and its status becomes the result of the
    // call. Having no listener counts as success.
    return g->attributeChanged(g->self, key, g->attributeChangedRefCon);
}

VYStatus BaseVU_GetAttribute(BaseVUGlobals* g, BKStringRef key, BKTypeRef* value) {
    if (key == nullptr) return kErrParam;
    if (g->outputContext == nullptr) return kErrNone;  // nothing to ask: the value stays as the caller set it
    return VYVisualContextGetAttribute(g->outputContext, key, value);
}

VYStatus BaseVU_SetAttributeChangedCallback(BaseVUGlobals* g, VYVUAttributeChangedProc proc,
                                                   void* refCon) {
    g->attributeChanged = proc;
    // Stored as a raw pointer, so it must stay valid until the callback is replaced. A null proc
    // switches notices off.
    g->attributeChangedRefCon = refCon;
    return kErrNone;
}

// ---- Shared functions ----

SInt32 VUDisplayMask2VirtualScreen(void* openGLPixelFormat, UInt32 displayMask) {
    auto* format = static_cast<ZGLPixelFormatObj>(openGLPixelFormat);
    GLint screens = 0;
    if (format == nullptr ||
        ZGLDescribePixelFormat(format, 0, kZGLPFAVirtualScreenCount, &screens) != kZGLNoError)
        return 0;
    for (GLint screen = 0; screen < screens; ++screen) {
        GLint mask = 0;
        if (ZGLDescribePixelFormat(format, screen, kZGLPFADisplayMask, &mask) != kZGLNoError) return 0;
        // The first match wins: with screen masks 1, 2 and 4 and displayMask 6, screen 1 is
        // returned because 2 & 6 is not 0. A result of 0 can mean either a match on screen 0 or no
        // match, and callers cannot tell which.
        if ((static_cast<UInt32>(mask) & displayMask) != 0) return screen;
    }
    return 0;
}

VYStatus VUGetTargetDimensions(ComponentInstance unit, SInt32* width, SInt32* height) {
    // Zeroed before anything can fail, so every return path leaves defined values. Either pointer
    // may be null.
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    VYVisualContextRef output = nullptr;
    if (VYStatus err = VYVUGetOutputVisualContext(unit, &output)) return err;
    BKTypeRef dims = nullptr;
    VYStatus st = VYVisualContextGetAttribute(output, kVYVisualContextTargetDimensionsKey, &dims);
    // When the public key yields no value its status is dropped and the internal key decides. The
    // values are used as borrowed references; nothing here releases them.
    if (dims == nullptr) {
        st = VYVisualContextGetAttribute(output, kVYVisualContextInternalTargetDimensionsKey, &dims);
        if (st != kErrNone) return st;
    }
    // A missing or wrongly typed value is not an error: the sizes stay 0 and the status is
    // success.
    if (dims == nullptr || BKGetTypeID(dims) != BKDictionaryGetTypeID()) return kErrNone;
    auto d = static_cast<BKDictionaryRef>(dims);
    // Converts into a local first, so a failed conversion leaves the 0 in *out. The two sides are
    // read independently, and one may be set while the other stays 0.
    auto read = [&](BKStringRef key, SInt32* out) {
        BKTypeRef n = BKDictionaryGetValue(d, key);
        SInt32 v = 0;
        if (out != nullptr && n != nullptr && BKGetTypeID(n) == BKNumberGetTypeID() &&
            BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v))
            *out = v;
    };
    read(kVYVisualContextTargetDimensions_WidthKey, width);
    read(kVYVisualContextTargetDimensions_HeightKey, height);
    return kErrNone;
}

Boolean isOpenGLPassThru(ComponentInstance unit, FWImageBufferRef buffer) {
    if (buffer == nullptr || FWBufferGetAttachment(buffer, kVYOpenGLBufferTypeAttachment, nullptr) == nullptr)
        return false;
    BKStringRef key =
        BKStringCreateWithCString(kBKAllocatorDefault, "DisableOpenGLBufferPassThru", kBKStringEncodingASCII);
    BKTypeRef value = nullptr;
    // The status is ignored on purpose of the default: on failure value stays null, which reads as
    // not disabled. The key was created here and is released straight after the query.
    VYVUGetAttribute(unit, key, &value);
    BKRelease(key);
    // The type is checked before the cast, so a number 1 does not disable pass-through; only a
    // boolean true does.
    const bool disabled = value != nullptr && BKGetTypeID(value) == BKBooleanGetTypeID() &&
                          BKBooleanGetValue(static_cast<BKBooleanRef>(value));
    return !disabled;
}

void VUInitializeObjectRuntime() {
    static std::once_flag once;
    std::call_once(once, [] {});
}

Boolean VUIsWindowServerAvailable() {
    // Looked up once: neither "ZGSMainConnectionID" nor "_ZGSDefaultConnection" exists here.
    static const void* const connection = nullptr;
    return connection == nullptr;
}

BKTypeRef VUNullColorSpace() {
    // Returned without a retain. VUUpdateColorSpaces retains it like any other space, so its
    // callers can release all three results alike.
    return PMNullColorSpace();
}

VYStatus VUUpdateColorSpaces(ComponentInstance unit, BKTypeRef* working, BKTypeRef* output,
                             BKTypeRef* effective, Boolean* outputGiven, double* gamma) {
    if (working == nullptr || output == nullptr || effective == nullptr) return kErrParam;
    // The slots are read before they are written, so each must hold null or an owned reference on
    // entry. Clearing them means that an early error return leaves nulls and not pointers already
    // released.
    for (BKTypeRef* slot : {working, output, effective}) {
        if (*slot != nullptr) BKRelease(*slot);
        *slot = nullptr;
    }
    if (outputGiven != nullptr) *outputGiven = false;
    // A null gamma skips the query for the pixel-buffer attributes altogether, and with it that
    // query's possible error.
    if (gamma != nullptr) {
        *gamma = 0.0;
        BKTypeRef attrs = nullptr;
        if (VYStatus err = VYVUGetAttribute(unit, kVYVisualContextPixelBufferAttributesKey, &attrs))
            return err;
        if (attrs != nullptr && BKGetTypeID(attrs) == BKDictionaryGetTypeID()) {
            BKTypeRef g =
                BKDictionaryGetValue(static_cast<BKDictionaryRef>(attrs), kFWImageBufferGammaLevelKey);
            if (g != nullptr && BKGetTypeID(g) == BKNumberGetTypeID())
                BKNumberGetValue(static_cast<BKNumberRef>(g), kBKNumberFloat64Type, gamma);
        }
    }
    // Both are borrowed; the retains below create the references that the caller owns.
    BKTypeRef w = nullptr, o = nullptr;
    if (VYStatus err = VYVUGetAttribute(unit, kVYVisualContextWorkingColorSpaceKey, &w)) return err;
    if (VYStatus err = VYVUGetAttribute(unit, kVYVisualContextOutputColorSpaceKey, &o)) return err;
    *effective = BKRetain(o != nullptr ? o : w != nullptr ? w : VUNullColorSpace());
    // Taken from o before the fallbacks below fill it in; afterwards o is never null and the
    // answer would always be true.
    if (outputGiven != nullptr) *outputGiven = o != nullptr;
    // With only working space W set, all three results are W; with only output space O, all three
    // are O. With both, working is W while output and effective are O.
    if (w == nullptr && o == nullptr) w = o = VUNullColorSpace();
    if (w == nullptr) w = o;
    if (o == nullptr) o = w;
    *working = BKRetain(w);
    *output = BKRetain(o);
    return kErrNone;
}

VYStatus VURebuildBufferPool(ComponentInstance unit, FWOpenGLBufferPoolRef* pool, SInt32* width,
                             SInt32* height) {
    if (pool == nullptr || width == nullptr || height == nullptr) return kErrParam;
    // On entry width and height must describe the existing pool, as they decide whether it is
    // kept. A first call passes 0 and 0 with a null pool.
    const SInt32 oldWidth = *width, oldHeight = *height;
    // The status is not needed: the function zeroes both sizes first, so a failure reads as 0 by
    // 0. If the old size was 0 by 0 as well, nothing is built.
    VUGetTargetDimensions(unit, width, height);
    if (*width == oldWidth && *height == oldHeight) return kErrNone;
    FWOpenGLBufferPoolRelease(*pool);
    *pool = nullptr;
    // values and keys are matched by index, so an entry added to one needs its partner at the same
    // place in the other, and the counts of 5 below must follow.
    const SInt32 values[] = {*width, *height, 0x84F5, 0x1908, 0};
    const BKStringRef keys[] = {kFWOpenGLBufferWidth, kFWOpenGLBufferHeight, kFWOpenGLBufferTarget,
                                kFWOpenGLBufferInternalFormat, kFWOpenGLBufferMaximumMipmapLevel};
    BKTypeRef numbers[5] = {};
    for (int i = 0; i < 5; ++i)
        numbers[i] = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &values[i]);
    BKDictionaryRef attrs =
        BKDictionaryCreate(kBKAllocatorDefault, reinterpret_cast<const BKTypeRef*>(keys), numbers, 5);
    const VYStatus st =
        attrs != nullptr ? FWOpenGLBufferPoolCreate(kBKAllocatorDefault, nullptr, attrs, pool) : kErrMemFull;
    // The dictionary and numbers are this function's own references and are released whether or
    // not the pool was made.
    if (attrs != nullptr) BKRelease(attrs);
    for (BKTypeRef n : numbers)
        if (n != nullptr) BKRelease(n);
    return st;
}
