// The Targa graphics exporter's routines: Open and Close around the base, the depth option, the settings
// container and text, and the compressor choice (its own settings, unchanged).
#include "export/graphics/targa/targa_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

namespace {

// Keeps a single option, the depth in the globals, and presents it as a number, a settings
// container or text. A depth read from a container goes to GraphicsExportSetDepth on g->target
// instead of straight into the field, so it meets the same check as a direct call. Open makes the
// globals the other routines work on, and Close releases them.
constexpr OSType kTargaCodecType = FourCC("tga ");
constexpr UInt32 kTargaQuality = 1024;

// 0 means the image's own depth and 40 means 256 greys, as distinct from 8, which is 256 colours.
bool AcceptedDepth(SInt32 depth) {
    switch (depth) {
        case 0: case 8: case 16: case 24: case 32: case 40:
            return true;
        default:
            return false;
    }
}

// Depth 0 has no case of its own and takes the default, 2.
SInt16 DepthName(SInt32 depth) {
    switch (depth) {
        case 40: return 10;
        case 8: return 11;
        case 16: return 12;
        case 24: return 13;
        case 32: return 14;
        default: return 2;
    }
}

}  // namespace

VYStatus ExportTargaOpen(TargaExporterGlobals*, ComponentInstance self) {
    TargaExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterTarga])) return err;
    g->depth = 0;
    return kErrNone;
}

VYStatus ExportTargaClose(TargaExporterGlobals* g, ComponentInstance self) {
    // An Open that failed early can leave no globals, and Close then has nothing to do.
    if (g == nullptr) return kErrNone;
    // The base works on the globals, so it has to finish before they are disposed of.
    VYFormatExporterCloseBase(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ExportTargaSetDepth(TargaExporterGlobals* g, SInt32 depth) {
    // A refused depth leaves the earlier one in place.
    if (!AcceptedDepth(depth)) return kErrParam;
    g->depth = depth;
    return kErrNone;
}

VYStatus ExportTargaGetDepth(TargaExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

VYStatus ExportTargaGetSettingsAsAtomContainer(TargaExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    // The cast to 16 bits loses nothing, since accepted depths end at 40.
    const VYSpatialSettings spatial{kTargaCodecType, 0, static_cast<SInt16>(g->depth), kTargaQuality};
    return VYExporterSettingsContainer(nullptr, spatial, settings, nullptr);
}

VYStatus ExportTargaSetSettingsFromAtomContainer(TargaExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    VYSpatialSettings spatial;
    // Settings without a spatial part change nothing and are no error. The setter's result is
    // dropped too, so a container asking for depth 15 keeps the old depth.
    if (VYExporterReadSpatial(settings, &spatial)) GraphicsExportSetDepth(g->target, spatial.depth);
    return kErrNone;
}

VYStatus ExportTargaGetSettingsAsText(TargaExporterGlobals* g, Handle* text) {
    return VYExporterOneLineText(g->self, kTargaExporterStringList, DepthName(g->depth), text);
}

VYStatus ExportTargaCanUseCompressor(TargaExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings) {
    // Either pointer may be null, but not both.
    if (canUseCompressor == nullptr && compressorSettings == nullptr) return kErrParam;
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out == nullptr) return kErrNone;
    *out = nullptr;
    return GraphicsExportGetSettingsAsAtomContainer(g->target, out);
}
