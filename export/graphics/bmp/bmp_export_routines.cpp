// The BMP graphics exporter's routines: Open and Close around the base, the depth and resolution options,
// the settings container and text, and the compressor choice with the BMP compressor told to write the
// file header.
#include <cstring>

#include "export/graphics/bmp/bmp_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

// Keeps the BMP options in the instance's globals, a depth and a resolution with a flag saying it
// was set, and turns them into what the compressor path needs. The setters and an incoming
// settings container write those fields; the getters, the text and the container builder read
// them. When asked about the compressor, the code fetches the container through the target, so
// that an overriding target's settings count, and adds the codec's own option to it. Open has to
// run first, since it makes the globals the other routines work on.
constexpr OSType kBMPCodecType = FourCC("WRLE");
constexpr OSType kBMPEmitHeaderSetting = FourCC("bmeh");
constexpr UInt32 kBMPQuality = 1024;

// Depths above 32 are the grey ones, 32 plus the bits per pixel: 33 is 1 bit, 36 is 4 bits and 40
// is 8 bits. Values such as 2, 16 and 34 are refused.
bool AcceptedDepth(SInt32 depth) {
    switch (depth) {
        case 0: case 1: case 4: case 8: case 24: case 32: case 33: case 36: case 40:
            return true;
        default:
            return false;
    }
}

// Gives the line of the exporter's string list that names the depth. 1 and 33 share a line, as do
// 24 and 32, and 0 takes the default, 2. The numbers follow the order of that list, so the two
// must change together.
SInt16 DepthName(SInt32 depth) {
    switch (depth) {
        case 1: case 33: return 5;
        case 36: return 8;
        case 4: return 9;
        case 40: return 10;
        case 8: return 11;
        case 24: case 32: return 13;
        default: return 2;
    }
}

// The 'sptl' codec field names the BMP compressor when one is registered. The field is 32 bits, so it
// holds the component's reference truncated; the compressor path takes any value outside its choices
// (-3 to 0) as any compressor of the type.
SInt32 BMPCompressorField() {
    const ComponentDescription looking{FourCC("imco"), kBMPCodecType, kVistrelManufacturer, 0, 0};
    const Component c = FindNextComponent(nullptr, &looking);
    if (c == nullptr) return 0;
    const auto v = static_cast<SInt32>(reinterpret_cast<uintptr_t>(c));
    // A truncated reference can land on one of the choices: 0xFFFFFFFE would read as -2. Such
    // values become 1, which still means a compressor of the type, and 0 stays the answer for none
    // registered.
    return v >= -3 && v <= 0 ? 1 : v;
}

}  // namespace

VYStatus ExportBMPOpen(BMPExporterGlobals*, ComponentInstance self) {
    BMPExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterBMP])) return err;
    g->depth = 0;
    g->resolutionSet = false;
    // 72 dpi in 16.16 fixed point: the high half 0x0048 is 72 and the fraction is zero.
    g->hRes = g->vRes = 0x00480000;
    return kErrNone;
}

VYStatus ExportBMPClose(BMPExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The base is closed while the globals still exist, because that step works on them.
    VYFormatExporterCloseBase(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ExportBMPSetDepth(BMPExporterGlobals* g, SInt32 depth) {
    if (!AcceptedDepth(depth)) return kErrParam;
    g->depth = depth;
    return kErrNone;
}

VYStatus ExportBMPGetDepth(BMPExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

VYStatus ExportBMPSetResolution(BMPExporterGlobals* g, Fixed horizontal, Fixed vertical) {
    g->hRes = horizontal;
    g->vRes = vertical;
    g->resolutionSet = true;
    return kErrNone;
}

VYStatus ExportBMPGetResolution(BMPExporterGlobals* g, Fixed* horizontal, Fixed* vertical) {
    if (horizontal == nullptr && vertical == nullptr) return kErrParam;
    if (horizontal != nullptr) *horizontal = g->hRes;
    if (vertical != nullptr) *vertical = g->vRes;
    return kErrNone;
}

VYStatus ExportBMPGetSettingsAsAtomContainer(BMPExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    const VYSpatialSettings spatial{kBMPCodecType, BMPCompressorField(), static_cast<SInt16>(g->depth), kBMPQuality};
    VYAtomContainer c = nullptr;
    VYStatus err = VYExporterSettingsContainer(nullptr, spatial, &c, nullptr);
    if (err == kErrNone) {
        err = VYExporterStoreResolution(c, g->resolutionSet, g->hRes, g->vRes);
    }
    if (err != kErrNone) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

VYStatus ExportBMPSetSettingsFromAtomContainer(BMPExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    // A container without the video atom is accepted and changes nothing, not even the resolution.
    if (VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr) == 0) return kErrNone;
    VYSpatialSettings spatial;
    // The depth is set through the target so that an override sees it. If it is refused, the call
    // ends before the resolution is read.
    if (VYExporterReadSpatial(settings, &spatial))
        if (VYStatus err = GraphicsExportSetDepth(g->target, spatial.depth)) return err;
    if (VYExporterReadResolution(settings, &g->hRes, &g->vRes)) g->resolutionSet = true;
    return kErrNone;
}

VYStatus ExportBMPGetSettingsAsText(BMPExporterGlobals* g, Handle* text) {
    return VYExporterOneLineText(g->self, kBMPExporterStringList, DepthName(g->depth), text);
}

VYStatus ExportBMPCanUseCompressor(BMPExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings) {
    if (canUseCompressor == nullptr && compressorSettings == nullptr) return kErrParam;
    // The answer is yes whatever the options are. It is given before the container is built, so a
    // later failure shows only in the status and in a null *out.
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out == nullptr) return kErrNone;
    *out = nullptr;
    OwnedAtomContainer settings;
    if (VYStatus err = GraphicsExportGetSettingsAsAtomContainer(g->target, settings.out())) return err;
    if (settings.get() == nullptr) return kErrParam;
    // The compressor's own settings: 'bmeh' 1, so that it writes the file header before the pixels.
    OwnedAtomContainer codec;
    if (VYStatus err = VYNewAtomContainer(codec.out())) return err;
    const UInt8 emitHeader = 1;
    if (VYStatus err = VYInsertChild(codec.get(), kParentAtomIsContainer, kBMPEmitHeaderSetting, 1, 0, 1, &emitHeader,
                                     nullptr))
        return err;
    // The container is a handle, whose block may move when memory is allocated, so it is locked
    // while its bytes are passed by plain pointer. It is unlocked before the status is tested, so
    // that neither outcome leaves it locked.
    const Size size = GetHandleSize(codec.get());
    HLock(codec.get());
    const VYStatus err = VYExporterSetOption(settings.get(), kVYSettingsCodecSettingsAtom, *codec.get(),
                                             static_cast<size_t>(size));
    HUnlock(codec.get());
    if (err) return err;
    *out = settings.release();
    return kErrNone;
}
