// The PNG graphics exporter's routines: Open and Close around the base, the options, the settings container
// and text, and the PNG compressor's 'copa' ('ilac', 'pngf', 'iccp') with the depth resolved from the input.
#include <cstring>

#include "export/graphics/png/png_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

// Keeps the PNG options (interlacing, depth, row filter, resolution, colour profile) in the
// component's globals and turns them into settings containers and text. Open has to run first,
// since it makes the globals the other routines read; Close frees them together with the profile.
// The settings container carries depth 0 as it stands, and ExportPNGCanUseCompressor replaces it
// with a real depth on the way to the compressor. That routine starts from the settings got
// through g->target and nests in them a second container, built from the globals, with the options
// meant for the PNG codec.
constexpr OSType kPNGCodecType = FourCC("png ");
constexpr OSType kInterlaceAtom = FourCC("ilac");
constexpr OSType kFilterAtom = FourCC("pngf");
constexpr OSType kProfileAtom = FourCC("iccp");
constexpr UInt32 kPNGQuality = 1024;

// Depth 0 follows the input; 33, 34, 36 and 40 are 32 plus the bits of a grey image, so 40 is
// 8-bit grey. 16 is refused.
bool AcceptedDepth(SInt32 depth) {
    switch (depth) {
        case 0: case 1: case 2: case 4: case 8: case 24: case 32: case 33: case 34: case 36: case 40:
            return true;
        default:
            return false;
    }
}

// Needed for values read from a container, which may hold any 32-bit number.
bool AcceptedFilter(UInt32 filter) {
    return filter < 5 || filter == kPNGFilterAdaptive || filter == kPNGFilterAdaptiveBest;
}

// Gives an index, counted from 1, into the exporter's string list, so reordering that list means
// changing these numbers. Depth 34 is 2-bit grey and picks 6, "4 greys", while 2 picks 7, "4
// colours"; 0 falls through to 2, "Best depth".
SInt16 DepthName(SInt32 depth) {
    switch (depth) {
        case 1: case 33: return 5;
        case 34: return 6;
        case 2: return 7;
        case 36: return 8;
        case 4: return 9;
        case 40: return 10;
        case 8: return 11;
        case 24: return 13;
        case 32: return 14;
        default: return 2;
    }
}

// The plain filters lie in a row from string 20, so 4 gives 24, "Paeth". A value that is no known
// filter reads as 20, "None".
SInt16 FilterName(UInt32 filter) {
    if (filter == kPNGFilterAdaptiveBest) return 18;
    if (filter == kPNGFilterAdaptive) return 19;
    return static_cast<SInt16>(20 + (filter < 5 ? filter : 0));
}

// Null in gives null out and success, so having no profile is not an error.
VYStatus CopyHandle(Handle from, Handle* copy) {
    *copy = nullptr;
    if (from == nullptr) return kErrNone;
    return VYrHandToHand(from, copy);
}

VYStatus InsertRoot(VYAtomContainer c, OSType type, const void* data, size_t size) {
    return VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
}

}  // namespace

// The globals argument is ignored because none exist yet: they are made here, and the base is then
// opened on them.
VYStatus ExportPNGOpen(PNGExporterGlobals*, ComponentInstance self) {
    PNGExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterPNG])) return err;
    g->interlaceStyle = 0;
    g->depth = 0;
    g->filterMethod = kPNGFilterAdaptiveBest;
    g->resolutionSet = false;
    // 72 dpi in 16.16 fixed point (0x48 is 72). The getter reports it until a resolution is set,
    // while resolutionSet keeps this default out of the settings container.
    g->hRes = g->vRes = 0x00480000;
    return kErrNone;
}

// Without globals there is nothing to free. The profile goes before the globals because its handle
// is stored in them.
VYStatus ExportPNGClose(PNGExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYFormatExporterCloseBase(g);
    DisposeHandle(g->profile);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// A refused style leaves the current one in place, which matters to callers that drop the result.
VYStatus ExportPNGSetInterlaceStyle(PNGExporterGlobals* g, UInt32 style) {
    if (style > 1) return kErrParam;
    g->interlaceStyle = style;
    return kErrNone;
}

VYStatus ExportPNGGetInterlaceStyle(PNGExporterGlobals* g, UInt32* style) {
    if (style == nullptr) return kErrParam;
    *style = g->interlaceStyle;
    return kErrNone;
}

VYStatus ExportPNGSetResolution(PNGExporterGlobals* g, Fixed horizontal, Fixed vertical) {
    g->hRes = horizontal;
    g->vRes = vertical;
    g->resolutionSet = true;
    return kErrNone;
}

// Either pointer may be null to skip that value, but not both.
VYStatus ExportPNGGetResolution(PNGExporterGlobals* g, Fixed* horizontal, Fixed* vertical) {
    if (horizontal == nullptr && vertical == nullptr) return kErrParam;
    if (horizontal != nullptr) *horizontal = g->hRes;
    if (vertical != nullptr) *vertical = g->vRes;
    return kErrNone;
}

VYStatus ExportPNGSetDepth(PNGExporterGlobals* g, SInt32 depth) {
    if (!AcceptedDepth(depth)) return kErrParam;
    g->depth = depth;
    return kErrNone;
}

VYStatus ExportPNGGetDepth(PNGExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

// Null clears the profile. Close and the next call here dispose of whatever is stored, so it must
// not be the caller's own handle.
VYStatus ExportPNGSetHuelinkProfile(PNGExporterGlobals* g, Handle profile) {
    DisposeHandle(g->profile);
    g->profile = nullptr;
    return CopyHandle(profile, &g->profile);
}

VYStatus ExportPNGGetHuelinkProfile(PNGExporterGlobals* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    return CopyHandle(g->profile, profile);
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus ExportPNGGetSettingsAsAtomContainer(PNGExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    // Owns the container until release() below, so a failure on the way leaves the caller with the
    // null stored above.
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    // The depth goes in unresolved: 0 still means the input's depth when these settings are read
    // back.
    VYStatus err = VYExporterWriteSpatial(
        c.get(), VYSpatialSettings{kPNGCodecType, 0, static_cast<SInt16>(g->depth), kPNGQuality});
    if (err == kErrNone && g->resolutionSet) err = VYExporterStoreResolution(c.get(), true, g->hRes, g->vRes);
    UInt8 four[4];
    // Both options are stored as four big-endian bytes, the form
    // ExportPNGSetSettingsFromAtomContainer loads.
    if (err == kErrNone) {
        StoreBE32(four, g->interlaceStyle);
        err = VYExporterSetOption(c.get(), kInterlaceAtom, four, sizeof four);
    }
    if (err == kErrNone) {
        StoreBE32(four, g->filterMethod);
        err = VYExporterSetOption(c.get(), kFilterAtom, four, sizeof four);
    }
    if (err != kErrNone) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus ExportPNGSetSettingsFromAtomContainer(PNGExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    // Without a video atom there is nothing to apply: the call succeeds and the options stay as
    // they were.
    if (VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr) == 0) return kErrNone;
    VYSpatialSettings spatial;
    // The setter's result is dropped, so a depth that ExportPNGSetDepth refuses, such as 16, keeps
    // the current one and the remaining options are still read.
    if (VYExporterReadSpatial(settings, &spatial)) (void)GraphicsExportSetDepth(g->target, spatial.depth);
    if (VYExporterReadResolution(settings, &g->hRes, &g->vRes)) g->resolutionSet = true;
    UInt8 four[4];
    if (VYExporterReadOption(settings, kInterlaceAtom, four, sizeof four))
        (void)GraphicsExportSetInterlaceStyle(g->target, LoadBE32(four));
    // The selector table has no row for setting a filter, so the check is made here; an unknown
    // code keeps the current filter.
    if (VYExporterReadOption(settings, kFilterAtom, four, sizeof four) && AcceptedFilter(LoadBE32(four)))
        g->filterMethod = LoadBE32(four);
    return kErrNone;
}

VYStatus ExportPNGGetSettingsAsText(PNGExporterGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    OwnedHandle h(NewHandle(0));
    if (!h) return MemErrorOr(kErrMemFull);
    const ComponentInstance self = g->self;
    // Pairs a template line with a value, both taken from the same string list. The value is a
    // Pascal string: its length in byte 0, its text from byte 1.
    auto line = [&](SInt16 templateIndex, SInt16 valueIndex) -> VYStatus {
        Str255 value{};
        if (VYStatus err = GetComponentIndString(self, value, kPNGExporterStringList, valueIndex)) return err;
        return VYExporterAppendTextLine(self, kPNGExporterStringList, templateIndex, value + 1, value[0], h.get());
    };
    VYStatus err = line(1, DepthName(g->depth));
    // The interlacing lines hold no ^0, so no value goes with them.
    if (err == kErrNone)
        err = VYExporterAppendTextLine(self, kPNGExporterStringList, g->interlaceStyle != 0 ? 16 : 15, nullptr, 0,
                                       h.get());
    if (err == kErrNone) err = line(17, FilterName(g->filterMethod));
    if (err != kErrNone) return err;
    *text = h.release();
    return kErrNone;
}

// ---- The compressor path -----------------------------------------------------------------------------

VYStatus ExportPNGCanUseCompressor(PNGExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings) {
    // Either result may be left out, but not both. The second is a VYAtomContainer* passed as
    // void*.
    if (canUseCompressor == nullptr && compressorSettings == nullptr) return kErrParam;
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out == nullptr) return kErrNone;
    *out = nullptr;
    OwnedAtomContainer settings;
    if (VYStatus err = GraphicsExportGetSettingsAsAtomContainer(g->target, settings.out())) return err;
    VYSpatialSettings spatial;
    if (!settings || !VYExporterReadSpatial(settings.get(), &spatial)) return kErrParam;
    // The compressor needs a real depth. A failed or zero answer counts as 24, and so does a depth
    // outside the accepted ones: an 8-bit input stays 8, a 16-bit one becomes 24. The result is
    // written back because spatial is only a local copy.
    if (spatial.depth == 0) {
        SInt32 input = 0;
        if (GraphicsExportGetInputImageDepth(g->base, &input) != kErrNone || input == 0) input = 24;
        spatial.depth = static_cast<SInt16>(AcceptedDepth(input) ? input : 24);
        if (VYStatus err = VYExporterWriteSpatial(settings.get(), spatial)) return err;
    }
    OwnedAtomContainer codec;
    if (VYStatus err = VYNewAtomContainer(codec.out())) return err;
    UInt8 ilac[4], pngf[4];
    StoreBE32(ilac, g->interlaceStyle);
    StoreBE32(pngf, g->filterMethod);
    VYStatus err = InsertRoot(codec.get(), kInterlaceAtom, ilac, sizeof ilac);
    if (err == kErrNone) err = InsertRoot(codec.get(), kFilterAtom, pngf, sizeof pngf);
    if (err == kErrNone && g->profile != nullptr) {
        // An unlocked handle's block may move when memory is allocated, so it stays locked while
        // its bytes are read through the pointer.
        HLock(g->profile);
        err = InsertRoot(codec.get(), kProfileAtom, *g->profile, static_cast<size_t>(GetHandleSize(g->profile)));
        HUnlock(g->profile);
    }
    if (err == kErrNone) {
        // The codec container is itself a handle, so its bytes are nested whole as one option,
        // locked for the same reason as the profile.
        HLock(codec.get());
        err = VYExporterSetOption(settings.get(), kVYSettingsCodecSettingsAtom, *codec.get(),
                                  static_cast<size_t>(GetHandleSize(codec.get())));
        HUnlock(codec.get());
    }
    if (err != kErrNone) return err;
    *out = settings.release();
    return kErrNone;
}
