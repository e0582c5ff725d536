/*
 * Registers a test graphics importer that reports an image of a shape chosen by the test, layered
 * over the generic importer. LayeredOpen opens that importer as the base, and LayeredDispatch
 * routes calls through kLayeredTable, whose entries lead to the functions here. Those functions
 * take the geometry from gShape, which RegisterLayeredImporter sets.
 */
#include "tests/support/layered_importer.h"

#include <mutex>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/graphicsimport_glue.h"

namespace {

// Shared by all instances and read at each call, so a new shape also changes importers that are
// already open.
LayeredImporterShape gShape;

struct LayeredGlobals {
    ComponentInstance self = nullptr, target = nullptr, base = nullptr;
};

VYStatus LayeredOpen(LayeredGlobals*, ComponentInstance self) {
    LayeredGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until a target is set, the instance is its own target.
    g->self = g->target = self;
    return OpenBaseComponent(self, kGraphicsImporterComponentType, kGenericGraphicsImporterSubType, &g->base);
}

VYStatus LayeredClose(LayeredGlobals* g, ComponentInstance self) {
    // There are no globals if the open failed before creating them. Otherwise the base is closed
    // first, since its instance is read from g.
    if (g == nullptr) return kErrNone;
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus LayeredTarget(LayeredGlobals* g, ComponentInstance t) { return PassTargetOn(g->self, g->base, &g->target, t); }

// Describes uncompressed pixels of 32 bits, hence 4 bytes each: a 100 by 50 shape has a data size
// of 20000. LayeredOffsetAndSize computes the same size, and the two must stay in step. The
// resolution is 72 dpi in 16.16 fixed point.
VYStatus LayeredDescription(LayeredGlobals*, ImageDescriptionHandle* desc) {
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = static_cast<int16_t>(gShape.width);
    f.height = static_cast<int16_t>(gShape.height);
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    f.dataSize = gShape.width * gShape.height * 4;
    return NewImageDescription(f, desc);
}

VYStatus LayeredDefaultSource(LayeredGlobals* g, Rect* r) {
    // Only a rectangle with positive width overrides the base importer; an empty one, with right
    // equal to left, lets the base answer.
    if (gShape.defaultSource.right > gShape.defaultSource.left) {
        *r = gShape.defaultSource;
        return kErrNone;
    }
    return GraphicsImportGetDefaultSourceRect(g->base, r);
}

VYStatus LayeredOffsetAndSize(LayeredGlobals*, UInt32* offset, UInt32* size) {
    // Either pointer may be null when the caller wants just one of the values. The pixels start
    // after prefix bytes.
    if (offset) *offset = gShape.prefix;
    if (size) *size = static_cast<UInt32>(gShape.width * gShape.height * 4);
    return kErrNone;
}

constexpr SelectorEntry kLayeredSelectors[] = {
    ROW(ComponentTarget, LayeredTarget),
    CANDO,
    ROW(ComponentClose, LayeredClose),
    ROW(ComponentOpen, LayeredOpen),
    ROW(GraphicsImportGetImageDescription, LayeredDescription),
    ROW(GraphicsImportGetDataOffsetAndSize, LayeredOffsetAndSize),
    ROW(GraphicsImportGetDefaultSourceRect, LayeredDefaultSource),
};
constexpr SelectorRange kLayeredRanges[] = {{0x36}};
constexpr SelectorTable kLayeredTable{kLayeredSelectors, 6, kLayeredRanges};

VYStatus LayeredDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kLayeredTable, &LayeredGlobals::base>(params, storage);
}

}  // namespace

VYStatus RegisterLayeredImporter(const LayeredImporterShape& shape) {
    // Runs on every call, unlike the registration below, so a test can change the shape by calling
    // again.
    gShape = shape;
    // The lambda runs once. Its status is kept and returned by later calls, so a failed
    // registration is not tried again.
    static VYStatus status = [] {
        ComponentRegistration r{};
        r.description = {kGraphicsImporterComponentType, kLayeredImporterSubType, kVistrelManufacturer, 0, 0};
        r.entry = LayeredDispatch;
        r.name = "Layered Test Importer";
        r.version = 1;
        VYStatus err = kErrNone;
        RegisterComponentWithEntry(r, &err);
        return err;
    }();
    return status;
}
