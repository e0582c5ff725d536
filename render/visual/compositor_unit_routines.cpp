// The visual compositor unit's routines: open and close, the component and port properties, ports made
// and released, configuration transactions, activation, the pulls and attribute changes. Pulls run under
// the graph's processing mutex; port and property changes under the configuring mutex (the same recursive
// mutex), so a pull never sees half a change.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "render/visual/base_unit.h"
#include "render/visual/compositor_unit.h"
#include "render/visual/pixel_buffer_context.h"
#include "render/visual/platform_probes.h"
#include "render/visual/property_helper.h"
#include "render/visual/unit_routines.h"
#include "render/visual/unit_scopes.h"

namespace {

// CreateInputVisualContext returns this both when asking the target for its output context fails
// and when the answer is null, so a caller can tell a unit with no output yet from a bad argument.
constexpr VYStatus kErrNoOutput = -9459;
constexpr int kDaemonError = 27;

using namespace unit_routines;
using visual_scopes::Configuring;
using visual_scopes::OwnedBuffer;
using visual_scopes::Processing;

// Change callback for rows of the unit's own table: the record is the unit instance itself. The
// port table passes a VisualCompositorPort through the same void pointer, so a callback put in the
// wrong table would cast to the wrong type without any compile error.
void SetDirtyAfterChange(void* record, ComponentPropertyClass, ComponentPropertyID) {
    visualCompositorVU_SetDirty(static_cast<VisualCompositorVUInstance*>(record));
}

// The port counterpart: the record is a port, and the dirty mark belongs to the unit it points
// back to. That is why port->unit must be set before a port can take properties.
void SetInputPortDirty(void* record, ComponentPropertyClass, ComponentPropertyID) {
    visualCompositorVU_SetDirty(static_cast<VisualCompositorPort*>(record)->unit);
}

// Runs after the new Fixed value has been stored. Width and height are kept twice: 16.16 Fixed for
// PassesThrough, which maps them through the matrix, and floating point for ApplyActivation. A
// width of 0x02800000 becomes 640.0. Both are recomputed whichever one changed, so one callback
// serves both rows.
void SetInputPortSize(void* record, ComponentPropertyClass, ComponentPropertyID) {
    auto* port = static_cast<VisualCompositorPort*>(record);
    port->widthF = Fix2X(port->width);
    port->heightF = Fix2X(port->height);
    visualCompositorVU_SetDirty(port->unit);
}

// The value as set stays in transferMode, so a later get gives back what the client asked for.
// Decisions are made on the effective copy, with the dither bits cleared: PassesThrough compares
// the whole mode value, and a copy mode with dither asked for still has to match plain copy.
void SetInputPortTransferMode(void* record, ComponentPropertyClass, ComponentPropertyID) {
    auto* port = static_cast<VisualCompositorPort*>(record);
    port->effectiveTransferMode = port->transferMode;
    port->effectiveTransferMode.mode &= ~kVisualCompositorModeDither;
    visualCompositorVU_SetDirty(port->unit);
}

constexpr UInt32 kReadWrite = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow |
                              kComponentPropertyFlagWillNotifyListeners;
// Marks a value that is a counted reference and not plain bytes. SetFromTable looks at the entry's
// type, not at this flag, when it sends pixel buffers to SetBufferProperty.
constexpr UInt32 kReadWriteObject = kReadWrite | kComponentPropertyFlagValueIsObject;
constexpr OSType kPixelBufferType = FourCC("fwpb");

// Each row ties a class and ID to a field of the unit by byte offset, so the size given must be
// that of the field. The last member runs after a change; a new row whose field affects the
// picture needs a callback that marks the unit dirty, or the next image is not announced.
const VYComponentPropertyHelperEntry kVisualCompositorVU_ComponentPropertyTable[] = {
    {kVisualCompositorPropertyClass, kVisualCompositorMatteBox, FourCC("pwrt"), sizeof(Rect), kReadWrite,
     offsetof(VisualCompositorVUInstance, matteBox), SetDirtyAfterChange},
    {kVisualCompositorPropertyClass, kVisualCompositorClipMatte, kPixelBufferType, sizeof(FWPixelBufferRef),
     kReadWriteObject, offsetof(VisualCompositorVUInstance, clipMatte), SetDirtyAfterChange},
    {kVisualUnitPropertyClass, kVisualCompositorPassThrough, FourCC("bool"), sizeof(Boolean), kReadWrite,
     offsetof(VisualCompositorVUInstance, passThroughAllowed), SetDirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualCompositorBackgroundColor, FourCC("argb"),
     sizeof(VisualCompositorColor), kReadWrite, offsetof(VisualCompositorVUInstance, background),
     SetDirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualCompositorMatteBoxColor, FourCC("argb"),
     sizeof(VisualCompositorColor), kReadWrite, offsetof(VisualCompositorVUInstance, matteBoxColor),
     SetDirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualCompositorDrawMatteBox, FourCC("bool"), sizeof(Boolean),
     kReadWrite, offsetof(VisualCompositorVUInstance, drawMatteBox), SetDirtyAfterChange},
    {kVisualAdjustmentPropertyClass, kVisualCompositorUseFilters, FourCC("bool"), sizeof(Boolean), kReadWrite,
     offsetof(VisualCompositorVUInstance, useFilters), SetDirtyAfterChange},
};
constexpr UInt32 kPropertyCount = 7;
// A row added or removed without changing the count stops the build here, so lookups can neither
// miss the last row nor run past the end.
static_assert(sizeof kVisualCompositorVU_ComponentPropertyTable / sizeof(VYComponentPropertyHelperEntry) ==
              kPropertyCount);
constexpr PropertyTable kProperties{kVisualCompositorVU_ComponentPropertyTable, kPropertyCount};

// Offsets here are into VisualCompositorPort, so this table may only be used with a port as the
// record. Size and transfer mode have callbacks of their own because other fields are derived from
// them; the remaining rows only mark the unit dirty.
const VYComponentPropertyHelperEntry kVisualCompositorVU_PortPropertyTable[] = {
    {kVisualCompositorPropertyClass, kVisualCompositorPortTrackID, FourCC("long"), sizeof(SInt32), kReadWrite,
     offsetof(VisualCompositorPort, trackID), SetInputPortDirty},
    {kVisualCompositorPropertyClass, kVisualCompositorPortMatrix, FourCC("matr"), sizeof(MatrixRecord),
     kReadWrite, offsetof(VisualCompositorPort, matrix), SetInputPortDirty},
    {kVisualCompositorPropertyClass, kVisualCompositorPortWidth, FourCC("fixd"), sizeof(Fixed), kReadWrite,
     offsetof(VisualCompositorPort, width), SetInputPortSize},
    {kVisualCompositorPropertyClass, kVisualCompositorPortHeight, FourCC("fixd"), sizeof(Fixed), kReadWrite,
     offsetof(VisualCompositorPort, height), SetInputPortSize},
    {kVisualCompositorPropertyClass, kVisualCompositorPortLayer, FourCC("long"), sizeof(SInt32), kReadWrite,
     offsetof(VisualCompositorPort, layer), SetInputPortDirty},
    {kVisualCompositorPropertyClass, kVisualCompositorPortOpacity, FourCC("sing"), sizeof(float), kReadWrite,
     offsetof(VisualCompositorPort, opacity), SetInputPortDirty},
    {kVisualCompositorPropertyClass, kVisualCompositorPortMatte, kPixelBufferType, sizeof(FWPixelBufferRef),
     kReadWriteObject, offsetof(VisualCompositorPort, matte), SetInputPortDirty},
    {kVisualCompositorPropertyClass, kVisualCompositorPortTransferMode, FourCC("vxfr"),
     sizeof(VisualCompositorTransferMode), kReadWrite, offsetof(VisualCompositorPort, transferMode),
     SetInputPortTransferMode},
    {kVisualCompositorPropertyClass, kVisualCompositorPortActivation, FourCC("vcas"),
     sizeof(VisualCompositorActivation), kReadWrite, offsetof(VisualCompositorPort, activation),
     SetInputPortDirty},
};
constexpr UInt32 kPortPropertyCount = 9;
static_assert(sizeof kVisualCompositorVU_PortPropertyTable / sizeof(VYComponentPropertyHelperEntry) ==
              kPortPropertyCount);

// A pixel-buffer value: the property helper counts Bedrock objects, and buffers are counted apart. The
// new buffer is retained and the old released, under the configuring mutex like every other change.
VYStatus SetBufferProperty(void* record, VYComponentPropertyListenersRef listeners, ComponentInstance unit,
                           const VYComponentPropertyHelperEntry* e, ByteCount size, const void* value) {
    // The size must match the entry exactly. A null value pointer is refused as well, but a
    // pointer to a null reference is a legal value: it empties the slot, which is how a matte is
    // taken away.
    if (size != e->size) return kErrInvalidChannelLayout;
    if (value == nullptr) return kErrParam;
    FWBufferRef incoming = nullptr;
    // Copied bytewise because the caller's untyped storage need not be aligned for a pointer.
    std::memcpy(&incoming, value, sizeof incoming);
    auto* place = reinterpret_cast<FWBufferRef*>(static_cast<char*>(record) + e->offset);
    VYVUGrabConfiguringMutex(unit);
    // Setting the buffer already in place does nothing: no counts move, nothing turns dirty and no
    // listener hears of it.
    if (*place != incoming) {
        // The new buffer is retained before the old one is let go, so the incoming buffer cannot
        // die in between if the old one held its last other reference.
        FWBufferRetain(incoming);
        FWBufferRelease(*place);
        *place = incoming;
        // The callback comes after the store and before the listeners, so a listener that reads
        // the record finds derived state already up to date. Both run with the mutex held.
        if (e->changed != nullptr) e->changed(record, e->propClass, e->propID);
        if (listeners != nullptr)
            VYComponentPropertyListenerCollectionNotifyListeners(listeners, unit, e->propClass, e->propID,
                                                                 nullptr, 0);
    }
    VYVUReturnConfiguringMutex(unit);
    return kErrNone;
}

VYStatus SetFromTable(void* record, VYComponentPropertyListenersRef listeners, ComponentInstance unit,
                      const VYComponentPropertyHelperEntry* table, UInt32 count,
                      ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount size,
                      const void* value) {
    // The entry is looked up first only to see its type. An unknown property gives no entry and
    // falls through to the general helper, whose status SetComponentProperty uses to decide
    // whether to ask the base unit.
    const VYComponentPropertyHelperEntry* e =
        VYComponentPropertyHelperFindEntry(table, count, propClass, propID);
    if (e != nullptr && e->type == kPixelBufferType)
        return SetBufferProperty(record, listeners, unit, e, size, value);
    return VYComponentPropertyHelperSetProperty(record, listeners, unit, table, count, propClass, propID,
                                                size, value);
}

// The output's render path; a path other than the accelerated one allows the filters, the consistent one
// asks for the software renderer.
void TakeRenderPath(VisualCompositorVUInstance* g) {
    if (!unit_routines::ReadRenderPath(g)) return;
    if (g->renderPath != kVYRenderPathForceAccelerated) g->filtersAllowed = g->useFilters = true;
    g->softwareRenderer = g->renderPath == kVYRenderPathForceConsistency;
}

// The list is a ring with g->ports as its head, so an empty list is a head that points to itself.
// A null next does not count as empty; Close checks for that separately.
bool IsEmpty(const VisualCompositorVUInstance* g) {
    return g->ports.next == &g->ports;
}

// Ports are known to clients only by their input context, compared by pointer. The caller must
// hold the mutex for as long as it uses the result, since a release frees the record.
VisualCompositorPort* FindPort(VisualCompositorVUInstance* g, VYVisualContextRef context) {
    if (context == nullptr) return nullptr;
    for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next)
        if (p->inputContext == context) return p;
    return nullptr;
}

// heldFrame and heldPort are set and cleared together. Clearing the port pointer matters as much
// as releasing the frame, because the port may be about to be freed.
void DropHeldFrame(VisualCompositorVUInstance* g) {
    FWBufferRelease(g->heldFrame);
    g->heldFrame = nullptr;
    g->heldPort = nullptr;
}

// A port taken apart: its context's callbacks cleared, its references released, the record freed.
void FreePort(VisualCompositorPort* p) {
    DropInputContext(&p->inputContext);
    VYComponentPropertyListenerCollectionRelease(p->listeners);
    FWBufferRelease(p->matte);
    delete p;
}

// At the start of every pull: each port takes its activation's state once its time has come; the active
// ports are counted and the last of them in list order gives the single input's size.
int ApplyActivation(VisualCompositorVUInstance* g, UInt64 hostTime) {
    int active = 0;
    // Reset on each pull, and set again by GenerateImage only when a passed-through frame turns
    // out to need work. This function therefore has to run before that decision.
    g->singleInputNeedsProcessing = false;
    for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next) {
        const VisualCompositorActivation a = p->activation;
        // Before its time an activation changes nothing and the port keeps its former state. With
        // hostTime 1000 and active 0, a pull at 900 still shows the port and a pull at 1000 hides
        // it; it then stays hidden until another activation is set.
        if (a.hostTime <= hostTime) p->currentlyActive = a.active != 0;
        if (p->currentlyActive) {
            ++active;
            // The cast drops the fraction, so 639.5 gives 639. With several active ports the last
            // one simply overwrites the others, so the size means something only when the count is
            // 1.
            g->singleInputWidth = static_cast<SInt32>(p->widthF);
            g->singleInputHeight = static_cast<SInt32>(p->heightF);
        }
    }
    return active;
}

// Meant for use after ApplyActivation has returned 1. With more active ports it would just give
// the first in list order.
VisualCompositorPort* OnlyActivePort(VisualCompositorVUInstance* g) {
    for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next)
        if (p->currentlyActive) return p;
    return nullptr;
}

// The single port's rectangle mapped through its matrix is exactly the matte box, and nothing else asks
// for drawing.
bool PassesThrough(const VisualCompositorVUInstance* g, const VisualCompositorPort* p) {
    // Both scales must be above zero, which rules out mirrored, collapsed and quarter-turned
    // pictures before any rectangle is mapped.
    const Fixed a = p->matrix.matrix[0][0], d = p->matrix.matrix[1][1];
    if (!(a > 0 && d > 0)) return false;
    FixedRect r{0, 0, p->width, p->height};
    if (!TransformFixedRect(&p->matrix, &r, nullptr)) return false;
    // Edges are compared after rounding to whole pixels. A 640 by 480 port with the identity
    // matrix fits a matte box of 0, 0, 640, 480 and passes; scaled by one half its right edge
    // lands on 320 and it is composited. An edge at 639.75 still counts as 640.
    if (FixRound(r.left) != g->matteBox.left || FixRound(r.right) != g->matteBox.right ||
        FixRound(r.top) != g->matteBox.top || FixRound(r.bottom) != g->matteBox.bottom)
        return false;
    if (p->matte != nullptr) return false;
    // The matte box colour forces drawing only when there is a clip matte, drawing is switched on
    // and the colour is not fully transparent; if one of these is missing, it does not stop the
    // pass-through.
    if (g->clipMatte != nullptr && g->drawMatteBox && g->matteBoxColor.alpha != 0) return false;
    const UInt32 mode = p->effectiveTransferMode.mode;
    // Copy replaces what lies beneath, so the frame is already the result. A frame premultiplied
    // with black, laid over a fully transparent background, gains nothing from it and also comes
    // out unchanged; with a background alpha above 0 it has to be blended.
    return mode == kVisualCompositorModeCopy ||
           (mode == kVisualCompositorModePreMulBlackAlpha && g->background.alpha == 0);
}

BKStringRef Key(const char* text) {
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

}  // namespace

// These three strings are created during static initialisation and kept for the life of the
// process, so initialisers in other source files must not rely on them. This key is phrased as a
// disable switch: writing false is what allows pass-through again.
const BKStringRef kVisualCompositorDisableOpenGLPassThruKey = Key("DisableOpenGLBufferPassThru");
const BKStringRef kVisualCompositorDitherAttachment = Key("VYUseDitherFilterConverter");
const BKStringRef kVisualCompositorPreMulBlackValue = Key("preMulBlack");

// Turns many changes into one notice. Until a pull has answered yes, the call does nothing; after
// that the first change marks the unit and notifies the target, and further ones are silent until
// GenerateImage clears the mark. Three property changes between two pulls send one notice. Inside
// a configuration the mark is still set, but the notice is left to CommitConfiguration.
void visualCompositorVU_SetDirty(VisualCompositorVUInstance* g) {
    if (g->announced && !g->dirty) {
        g->dirty = true;
        if (g->configurationDepth == 0) VYVUNewImageAvailable(g->target, nullptr);
    }
}

VYStatus VisualCompositorVU_Open(VisualCompositorVUInstance*, ComponentInstance self) {
    VUInitializeObjectRuntime();
    VisualCompositorVUInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // The ring is closed on itself before the base is opened, so a Close after a failed open finds
    // an empty list to walk. With a head in the ring, linking and unlinking need no null checks.
    g->ports.next = g->ports.previous = &g->ports;
    if (VYStatus err = OpenBaseComponent(self, kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, &g->base))
        return err;
    g->ditherEnabled = true;
    g->appliedDisplayMask = -1;  // nothing applied yet
    // Must come after the base is open and the globals are set up. Initialize later overwrites the
    // filter settings made here with the process-wide value.
    TakeRenderPath(g);
    return kErrNone;
}

VYStatus VisualCompositorVU_Close(VisualCompositorVUInstance* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // If the ring was never set up, next is null and IsEmpty would answer false, so the loop would
    // follow a null pointer.
    if (g->ports.next != nullptr) {
        while (!IsEmpty(g)) {
            VisualCompositorPort* p = g->ports.next;
            // Each port is unlinked from the front before it is freed, so the ring is whole at
            // every turn of the loop.
            g->ports.next = p->next;
            p->next->previous = &g->ports;
            FreePort(p);
        }
    }
    VYComponentPropertyListenerCollectionRelease(g->listeners);
    DropHeldFrame(g);
    // Comes while the base is still open and the globals still exist; the globals themselves go
    // last, since every release before that reads its pointer from them.
    visualCompositorVU_Dispose(g);
    for (BKTypeRef* s : {&g->comparedOutputSpace, &g->comparedFrameSpace, &g->workingColorSpace,
                         &g->requestedOutputColorSpace}) {
        if (*s != nullptr) BKRelease(*s);
        *s = nullptr;
    }
    CloseComponent(g->base);
    PMKernelImageRelease(g->noiseImage);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VisualCompositorVU_Version(VisualCompositorVUInstance*) {
    return kVisualCompositorUnitVersion;
}

VYStatus VisualCompositorVU_Register(VisualCompositorVUInstance*) {
    return kErrNone;
}

VYStatus VisualCompositorVU_Target(VisualCompositorVUInstance* g, ComponentInstance target) {
    // The stored target is the one that new-image notices go to and that is asked for the output
    // context. Property listeners, by contrast, are told about g->self.
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus VisualCompositorVU_GetComponentPropertyInfo(VisualCompositorVUInstance* g,
                                                            ComponentPropertyClass propClass,
                                                            ComponentPropertyID propID,
                                                            ComponentValueType* outType, ByteCount* outSize,
                                                            UInt32* outFlags) {
    return GetPropertyInfo(g, kProperties, propClass, propID, outType, outSize, outFlags);
}

VYStatus VisualCompositorVU_GetComponentProperty(VisualCompositorVUInstance* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount bufferSize,
                                                        void* buffer, ByteCount* outSizeUsed) {
    return GetProperty(g, kProperties, propClass, propID, bufferSize, buffer, outSizeUsed);
}

// Pixel-buffer values are retained through their own path (SetFromTable).
VYStatus VisualCompositorVU_SetComponentProperty(VisualCompositorVUInstance* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount size,
                                                        const void* value) {
    const VYStatus st = SetFromTable(g, g->listeners, g->self, kVisualCompositorVU_ComponentPropertyTable,
                                     kPropertyCount, propClass, propID, size, value);
    // Only an unknown property moves on to the base. Any other failure, such as a wrong size for a
    // property in the table, is final, so the base never sees a value meant for this unit.
    if (st != kErrPropertyNotSupported) return st;
    return VYUnitPropertyFromBase(VYSetComponentProperty(g->base, propClass, propID, size, value));
}

VYStatus VisualCompositorVU_AddComponentPropertyListener(VisualCompositorVUInstance* g,
                                                                ComponentPropertyClass propClass,
                                                                ComponentPropertyID propID,
                                                                ComponentPropertyListenerProc proc,
                                                                void* refcon) {
    return AddPropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus VisualCompositorVU_RemoveComponentPropertyListener(VisualCompositorVUInstance* g,
                                                                   ComponentPropertyClass propClass,
                                                                   ComponentPropertyID propID,
                                                                   ComponentPropertyListenerProc proc,
                                                                   void* refcon) {
    return RemovePropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus VisualCompositorVU_Initialize(VisualCompositorVUInstance* g) {
    {
        // The lock is confined to this block, so the base unit is initialised without the mutex
        // held.
        Processing hold(g);
        g->passThroughAllowed = true;
    }
    if (VYStatus err = VYVUInitialize(g->base)) return err;
    UInt8 filters = 0;
    UInt32 actual = 0;
    const VYStatus read = VYGetProcessProperty(kVYProcessPropertyClass, FourCC("ciok"), 1, &actual, &filters);
    if (read != kErrNone) return read;
    Processing hold(g);
    // Replaces what Open took from the render path. A later CreateInputVisualContext reads the
    // path again and may turn the filters back on even when the process value is 0.
    g->filtersAllowed = filters != 0;
    g->useFilters = g->filtersAllowed;
    g->parametricColorMatching = VYDebugKeysGetBoolean(nullptr, "VYParametricColorCorrection", false);
    g->inlineAffineTransforms = VYDebugKeysGetBoolean(nullptr, "VYInlineAffineTransforms", true);
    const std::optional<std::string> huelink = VYGetUserDefault("DisableVYHuelink");
    // Only the exact text YES counts; a missing default or a different spelling leaves colour
    // matching as it was. The dither default below works the same way.
    if (huelink.has_value() && *huelink == "YES") g->colorMatchingDisabled = true;
    const std::optional<std::string> dither = VYGetUserDefault("DisableDither");
    if (dither.has_value() && *dither == "YES") {
        g->ditherEnabled = false;
        VYSystemLog(kDaemonError, "Prismel Dither filter disabled");
    }
    return kErrNone;
}

VYStatus VisualCompositorVU_CreateInputVisualContext(VisualCompositorVUInstance* g,
                                                            VYVisualContextRef* context) {
    if (context == nullptr) return kErrParam;
    *context = nullptr;
    Configuring hold(g);
    VYVisualContextRef output = nullptr;
    // Checked before anything is allocated, so a refusal leaves the unit untouched and the
    // caller's context null.
    if (VYVUGetOutputVisualContext(g->target, &output) != kErrNone || output == nullptr) return kErrNoOutput;
    ReadDisplayMask(g);
    TakeRenderPath(g);
    auto* port = new (std::nothrow) VisualCompositorPort{};
    if (port == nullptr) return kErrMemFull;
    port->unit = g;
    SetIdentityMatrix(&port->matrix);
    // The rest of the record keeps its value-initialised state, so a new port shows at full
    // opacity and unmoved, and is active at once without waiting for a pull. Its size is for the
    // client to set through the port properties.
    port->opacity = 1.0f;
    port->activation.active = 1;
    port->currentlyActive = true;
    VYVisualContextRef input = nullptr;
    if (VYStatus err = MakeInputContext(g, &input)) {
        // The port is not linked yet and holds no references, so a plain delete is enough.
        delete port;
        return err;
    }
    port->inputContext = input;
    // Linked at the tail, so list order is the order of creation, which ApplyActivation relies on
    // when it speaks of the last active port.
    port->previous = g->ports.previous;
    port->next = &g->ports;
    g->ports.previous->next = port;
    g->ports.previous = port;
    *context = VYVisualContextRetain(input);
    return kErrNone;
}

VYStatus VisualCompositorVU_ReleaseInputVisualContext(VisualCompositorVUInstance* g,
                                                             VYVisualContextRef context) {
    Configuring hold(g);
    VisualCompositorPort* p = FindPort(g, context);
    if (p == nullptr) return kErrParam;
    // Has to happen before the port is freed, or heldPort would point at a dead record.
    if (g->heldPort == p) DropHeldFrame(g);
    FWOpenGLBufferPoolRelease(g->pool);  // rebuilt on the next composite
    g->pool = nullptr;
    g->poolWidth = g->poolHeight = 0;
    p->previous->next = p->next;
    p->next->previous = p->previous;
    FreePort(p);
    // With no inputs left, later changes go unannounced until a pull on new inputs answers yes
    // again.
    if (IsEmpty(g)) g->announced = false;
    return kErrNone;
}

// Configurations nest by depth. While the depth is above 0, IsNewImageAvailable answers no and
// GenerateImage repeats the last image, so a client can change several ports without a half-made
// picture being shown.
VYStatus VisualCompositorVU_BeginConfiguration(VisualCompositorVUInstance* g) {
    Configuring hold(g);
    ++g->configurationDepth;
    return kErrNone;
}

VYStatus VisualCompositorVU_CommitConfiguration(VisualCompositorVUInstance* g) {
    Configuring hold(g);
    // A commit without its begin would leave the depth below 0, where the unit would answer no and
    // hand out its last image for good: it is refused.
    if (g->configurationDepth <= 0) return kErrParam;
    --g->configurationDepth;
    // Sent at every commit, whether or not something changed, since notices for changes made
    // inside were withheld. After two begins, the first commit only brings the depth to 1 and
    // pulls stay on hold until the second.
    VYVUNewImageAvailable(g->target, nullptr);
    return kErrNone;
}

VYStatus VisualCompositorVU_IsNewImageAvailable(VisualCompositorVUInstance* g,
                                                       const VYVideoTimeStamp* timeStamp,
                                                       Boolean* available) {
    // Set before the arguments are checked, so a caller that passes no time stamp still reads a
    // definite no.
    if (available != nullptr) *available = false;
    if (timeStamp == nullptr || available == nullptr) return kErrParam;
    Processing hold(g);
    if (g->configurationDepth != 0) return kErrNone;
    ApplyActivation(g, timeStamp->hostTime);
    Boolean answer = g->dirty;
    // Inputs are asked only while the answer is still no: a dirty unit asks none of them, and the
    // first active input with news ends the loop. Inactive ports are never asked, so their new
    // frames cause no pull.
    for (VisualCompositorPort* p = g->ports.next; !answer && p != &g->ports; p = p->next)
        answer = p->currentlyActive && InputHasNewImage(p->inputContext, timeStamp);
    *available = answer;
    // Stays set once a yes has been given, which is what lets SetDirty send notices from then on.
    g->announced = g->announced || answer;
    return kErrNone;
}

VYStatus VisualCompositorVU_GenerateImage(VisualCompositorVUInstance* g, BKAllocatorRef allocator,
                                                 const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    if (image != nullptr) *image = nullptr;
    if (timeStamp == nullptr || image == nullptr) return kErrParam;
    Processing hold(g);
    // The caller gets a reference of its own, as on the normal path, so it can release the image
    // without regard to where it came from.
    if (g->configurationDepth > 0) {
        *image = FWBufferRetain(g->lastOutput);
        return kErrNone;
    }
    VYStatus status = kErrNone;
    OwnedBuffer out;
    // With no ports at all, the image is null and the status is still success; the last output is
    // then replaced by null too.
    if (!IsEmpty(g)) {
        const int active = ApplyActivation(g, timeStamp->hostTime);
        bool composite = true;
        VisualCompositorPort* only = active == 1 ? OnlyActivePort(g) : nullptr;
        // The short way: one active input that already fills the matte box hands its frame
        // straight through, with no drawing. All other cases go to visualCompositorVU_Composite.
        if (g->passThroughAllowed && only != nullptr && PassesThrough(g, only)) {
            composite = false;
            if (only->openGLPassThroughDisabled) {
                if (VYStatus err = VYVisualContextSetAttribute(
                        only->inputContext, kVisualCompositorDisableOpenGLPassThruKey, kBKBooleanFalse))
                    return err;
                // Cleared only once the attribute has been accepted, so after a failure the next
                // pull tries again.
                only->openGLPassThroughDisabled = false;
            }
            // An early return leaves dirty and lastOutput alone. An input may also succeed with no
            // frame; then there is nothing to inspect or composite, and the pull ends with a null
            // image.
            if (VYStatus err =
                    VYVisualContextCopyImageForTime(only->inputContext, allocator, timeStamp, &out.ref))
                return err;
            if (out.ref != nullptr && !visualCompositorVU_IsOpenGLPassThru(only, out.ref)) {
                BKTypeRef override =
                    FWBufferGetAttachment(out.ref, kVYCompositionOverrideAttachment, nullptr);
                const bool dither =
                    g->ditherEnabled &&
                    FWBufferGetAttachment(out.ref, kVisualCompositorDitherAttachment, nullptr);
                // A frame may carry attachments that ask for work the pass-through would skip.
                // Dither counts only while it is enabled; the composition override counts
                // regardless.
                if (override != nullptr || dither) {
                    // Held for the compositing path, which draws it at the port's own size.
                    g->singleInputNeedsProcessing = true;
                    DropHeldFrame(g);
                    // Ownership moves from out to the unit. out.ref is then emptied so that it
                    // does not release the frame as well and so that the compositor has a clean
                    // place for its result.
                    g->heldFrame = out.ref;
                    g->heldPort = only;
                    out.ref = nullptr;
                    composite = true;
                }
            }
        }
        if (composite) {
            status = visualCompositorVU_Composite(g, allocator, timeStamp, &out.ref);
            // Dropped even if compositing failed, so that a held frame never lasts into a later
            // pull.
            DropHeldFrame(g);
        }
    }
    // A failed composite leaves the unit dirty, so the next pull answers yes again, and the last
    // good output is kept.
    if (status != kErrNone) return status;
    g->dirty = false;
    // The buffer arrives with one reference and ends with two owners: this retain is for
    // lastOutput, and the original reference goes to the caller when out.ref is emptied.
    FWBufferRetain(out.ref);
    FWBufferRelease(g->lastOutput);
    g->lastOutput = out.ref;
    *image = out.ref;
    out.ref = nullptr;
    return kErrNone;
}

namespace {

// Finds the port and runs the call under a single hold of the configuring mutex, so the port can't
// be released in between. Setting a matte takes the mutex a second time in SetBufferProperty,
// which works because it is recursive. An unknown or null context gives kErrParam and the call
// never runs.
template <typename Call>
VYStatus OnPort(VisualCompositorVUInstance* g, VYVisualContextRef context, Call call) {
    Configuring hold(g);
    VisualCompositorPort* p = FindPort(g, context);
    if (p == nullptr) return kErrParam;
    return call(p);
}

}  // namespace

VYStatus VisualCompositorVU_PortAddPropertyListener(VisualCompositorVUInstance* g,
                                                           VYVisualContextRef port,
                                                           ComponentPropertyClass propClass,
                                                           ComponentPropertyID propID,
                                                           ComponentPropertyListenerProc proc, void* refCon) {
    return OnPort(g, port, [&](VisualCompositorPort* p) {
        return VYComponentPropertyHelperAddListener(kVisualCompositorVU_PortPropertyTable, kPortPropertyCount,
                                                    &p->listeners, propClass, propID, proc, refCon);
    });
}

VYStatus VisualCompositorVU_PortRemovePropertyListener(
    VisualCompositorVUInstance* g, VYVisualContextRef port, ComponentPropertyClass propClass,
    ComponentPropertyID propID, ComponentPropertyListenerProc proc, void* refCon) {
    return OnPort(g, port, [&](VisualCompositorPort* p) {
        return VYComponentPropertyHelperRemoveListener(kVisualCompositorVU_PortPropertyTable,
                                                       kPortPropertyCount, &p->listeners, propClass, propID,
                                                       proc, refCon);
    });
}

VYStatus VisualCompositorVU_PortGetPropertyInfo(VisualCompositorVUInstance* g, VYVisualContextRef port,
                                                       ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentValueType* outType, ByteCount* outSize,
                                                       UInt32* outFlags) {
    return OnPort(g, port, [&](VisualCompositorPort*) {
        return VYComponentPropertyHelperGetInfo(kVisualCompositorVU_PortPropertyTable, kPortPropertyCount,
                                                propClass, propID, outType, outSize, outFlags);
    });
}

VYStatus VisualCompositorVU_PortGetProperty(VisualCompositorVUInstance* g, VYVisualContextRef port,
                                                   ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount bufferSize,
                                                   void* buffer, ByteCount* outSizeUsed) {
    return OnPort(g, port, [&](VisualCompositorPort* p) {
        return VYComponentPropertyHelperGetProperty(p, kVisualCompositorVU_PortPropertyTable,
                                                    kPortPropertyCount, propClass, propID, bufferSize, buffer,
                                                    outSizeUsed);
    });
}

VYStatus VisualCompositorVU_PortSetProperty(VisualCompositorVUInstance* g, VYVisualContextRef port,
                                                   ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount size,
                                                   const void* value) {
    return OnPort(g, port, [&](VisualCompositorPort* p) {
        // The port is the record and its own listeners are told, but the component they hear about
        // is the unit, since a port is not a component.
        return SetFromTable(p, p->listeners, g->self, kVisualCompositorVU_PortPropertyTable,
                            kPortPropertyCount, propClass, propID, size, value);
    });
}

// Works from the inside out: the unit's own state first, then the inputs, then the base. Nobody is
// skipped after a failure, and the first error is the one returned. If reading the display mask
// fails, for instance, each input and the base still hear of the change. A null or unfamiliar key
// changes nothing here but is still passed on.
VYStatus VisualCompositorVU_AttributeChanged(VisualCompositorVUInstance* g, BKStringRef key) {
    VYStatus result = kErrNone;
    {
        Configuring hold(g);
        if (key != nullptr && (BKEqual(key, kVYVisualContextTargetDimensionsKey) ||
                               BKEqual(key, kVYVisualContextInternalTargetDimensionsKey))) {
            visualCompositorVU_SetDirty(g);
        } else if (key != nullptr && (BKEqual(key, kVYVisualContextWorkingColorSpaceKey) ||
                                      BKEqual(key, kVYVisualContextOutputColorSpaceKey))) {
            g->colorSpacesChanged = true;
            visualCompositorVU_SetDirty(g);
        } else if (key != nullptr && BKEqual(key, kVYVisualContextOpenGLDisplayMaskKey)) {
            result = ReadDisplayMask(g);
            visualCompositorVU_SetDirty(g);
        }
    }
    {
        Processing hold(g);
        for (VisualCompositorPort* p = g->ports.next; p != &g->ports; p = p->next) {
            const VYStatus st = VYVisualContextAttributeChanged(p->inputContext, key);
            if (result == kErrNone) result = st;
        }
    }
    const VYStatus st = VYVUAttributeChanged(g->base, key);
    if (result == kErrNone) result = st;
    return result;
}
