// The Photoshop graphics exporter's routines: Open and Close around the base, the options, the settings
// container and text, the compressor choice (a depth of 0 mapped from the input's), and the document
// written around the compressor's image data.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "export/graphics/photoshop/photoshop_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

// Keeps the export options and writes a Photoshop document around image data that the base
// exporter compresses. ExportPhotoshopCanUseCompressor turns the options into a settings container
// with a definite depth, and ExportPhotoshopDoUseCompressor requires such a container. The second
// writes the sections in file order with placeholders, lets the base append the image data, then
// goes back to patch in what the image description reports. Calls that another component may
// override go to the target, while the compression step goes to the base.
constexpr OSType kPhotoshopCodecType = FourCC("8BPS");
constexpr UInt32 kPhotoshopQuality = 1024;
// 72.0 in 16.16 fixed point: 0x48 is 72.
constexpr Fixed kDefaultResolution = 0x00480000;
constexpr UInt16 kResolutionResource = 1005;
constexpr UInt16 kProfileResource = 1039;
constexpr size_t kHeaderSize = 26;
constexpr size_t kPlaneSize = 256;
// 0x78 is 120, the same number as the placeholder side and the compression field's placeholder.
// These are overwritten before a successful return.
constexpr UInt8 kPlaceholder = 0x78;
constexpr SInt32 kPlaceholderSide = 120;

// 0 leaves the choice to the input. 40 is 8-bit grey, which is written as an indexed document with
// a grey table.
bool AcceptedDepth(SInt32 depth) {
    return depth == 0 || depth == 8 || depth == 24 || depth == 32 || depth == 40;
}

// Gives the index of the depth's text in the exporter's string list; a depth of 0 takes the
// default, 2.
SInt16 DepthName(SInt32 depth) {
    switch (depth) {
        case 40: return 10;
        case 8: return 11;
        case 24: return 13;
        case 32: return 14;
        default: return 2;
    }
}

// The depth the compressor gets when the setting leaves it to the input.
SInt16 DepthForInput(SInt32 input) {
    switch (input) {
        case 1: case 2: case 4: return 8;
        case 8: case 24: case 32: case 40: return static_cast<SInt16>(input);
        // 34 and 36 are the 2-bit and 4-bit greys, widened to 8-bit grey.
        case 34: case 36: return 40;
        // A 16-bit input, for example, is written as 24-bit.
        default: return 24;
    }
}

VYStatus Write(ComponentInstance target, const void* bytes, size_t size) {
    return GraphicsExportWriteOutputData(target, bytes, static_cast<UInt32>(size));
}

// Leaves the output mark just after the patch, so the caller must set it again before ending or
// appending.
VYStatus WriteAt(ComponentInstance target, UInt32 mark, const void* bytes, size_t size) {
    if (VYStatus err = GraphicsExportSetOutputMark(target, mark)) return err;
    return Write(target, bytes, size);
}

// The three planes of a colour table: the high byte of each entry's red, green and blue, entries the
// table does not hold left 0. Only the entries the handle holds are read.
void FillPlanes(CTabHandle table, UInt8* planes) {
    std::memset(planes, 0, 3 * kPlaneSize);
    const Size size = GetHandleSize(reinterpret_cast<Handle>(table));
    const size_t header = offsetof(ColorTable, ctTable);
    if (size < 0 || static_cast<size_t>(size) < header) return;
    const size_t held = (static_cast<size_t>(size) - header) / sizeof(ColorSpec);
    const ColorTable& t = **table;
    // ctSize is the number of entries less one, so 255 lists 256 entries and a negative value
    // lists none.
    const size_t listed = t.ctSize < 0 ? 0 : static_cast<size_t>(t.ctSize) + 1;
    // The smallest of the three limits guards both the read and the write. With 16 entries held
    // and listed, positions 0 to 15 of each plane are filled and 16 to 255 stay 0.
    const size_t n = std::min({held, listed, kPlaneSize});
    for (size_t i = 0; i < n; ++i) {
        planes[i] = static_cast<UInt8>(t.ctTable[i].rgb.red >> 8);
        planes[kPlaneSize + i] = static_cast<UInt8>(t.ctTable[i].rgb.green >> 8);
        planes[2 * kPlaneSize + i] = static_cast<UInt8>(t.ctTable[i].rgb.blue >> 8);
    }
}

// Fills exactly 16 bytes, big-endian: each resolution takes four bytes and is followed by two
// 16-bit unit fields set to 1.
void PutResolution(UInt8* p, Fixed h, Fixed v) {
    StoreBE32(p, static_cast<UInt32>(h));
    StoreBE16(p + 4, 1);
    StoreBE16(p + 6, 1);
    StoreBE32(p + 8, static_cast<UInt32>(v));
    StoreBE16(p + 12, 1);
    StoreBE16(p + 14, 1);
}

}  // namespace

VYStatus ExportPhotoshopOpen(PhotoshopExporterGlobals*, ComponentInstance self) {
    PhotoshopExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterPhotoshop])) return err;
    g->depth = 0;
    g->resolutionSet = false;
    // The getter reports these defaults even though resolutionSet is still false.
    g->hRes = g->vRes = kDefaultResolution;
    return kErrNone;
}

// The profile is this exporter's own copy, so it is released here, before the globals that point
// to it.
VYStatus ExportPhotoshopClose(PhotoshopExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYFormatExporterCloseBase(g);
    DisposeHandle(g->profile);
    g->profile = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// A refused depth leaves the current one unchanged.
VYStatus ExportPhotoshopSetDepth(PhotoshopExporterGlobals* g, SInt32 depth) {
    if (!AcceptedDepth(depth)) return kErrParam;
    g->depth = depth;
    return kErrNone;
}

VYStatus ExportPhotoshopGetDepth(PhotoshopExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

VYStatus ExportPhotoshopSetResolution(PhotoshopExporterGlobals* g, Fixed horizontal, Fixed vertical) {
    g->hRes = horizontal;
    g->vRes = vertical;
    // Tells a resolution that was asked for, even one equal to the default, from an untouched
    // default when the settings are stored.
    g->resolutionSet = true;
    return kErrNone;
}

// Either pointer may be null if the caller wants one value, but not both.
VYStatus ExportPhotoshopGetResolution(PhotoshopExporterGlobals* g, Fixed* horizontal, Fixed* vertical) {
    if (horizontal == nullptr && vertical == nullptr) return kErrParam;
    if (horizontal != nullptr) *horizontal = g->hRes;
    if (vertical != nullptr) *vertical = g->vRes;
    return kErrNone;
}

// The copy is made before the old profile is released, so a failed copy keeps the old one. A null
// profile clears the setting.
VYStatus ExportPhotoshopSetHuelinkProfile(PhotoshopExporterGlobals* g, Handle profile) {
    Handle copy = nullptr;
    if (profile != nullptr)
        if (VYStatus err = VYrHandToHand(profile, &copy)) return err;
    DisposeHandle(g->profile);
    g->profile = copy;
    return kErrNone;
}

// Success with a null result means that no profile is set. Otherwise the caller receives a copy of
// its own to dispose of.
VYStatus ExportPhotoshopGetHuelinkProfile(PhotoshopExporterGlobals* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    *profile = nullptr;
    if (g->profile == nullptr) return kErrNone;
    return VYrHandToHand(g->profile, profile);
}

VYStatus ExportPhotoshopGetSettingsAsAtomContainer(PhotoshopExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    // A depth of 0 is stored as it is; ExportPhotoshopCanUseCompressor resolves it later.
    const VYSpatialSettings spatial{kPhotoshopCodecType, 0, static_cast<SInt16>(g->depth), kPhotoshopQuality};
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

VYStatus ExportPhotoshopSetSettingsFromAtomContainer(PhotoshopExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    // A container without the video atom has nothing for this exporter, which counts as success
    // and changes nothing.
    if (VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr) == 0) return kErrNone;
    VYSpatialSettings spatial;
    // Goes through the target so that an overriding component sees the change. A depth that is
    // refused leaves the old one, and the resolution is still read.
    if (VYExporterReadSpatial(settings, &spatial)) GraphicsExportSetDepth(g->target, spatial.depth);
    if (VYExporterReadResolution(settings, &g->hRes, &g->vRes)) g->resolutionSet = true;
    return kErrNone;
}

VYStatus ExportPhotoshopGetSettingsAsText(PhotoshopExporterGlobals* g, Handle* text) {
    return VYExporterOneLineText(g->self, kPhotoshopExporterStringList, DepthName(g->depth), text);
}

// The answer is yes for any input; the real work is the optional settings container, which the
// caller owns on success. Asking the target for the settings lets an override contribute to them.
VYStatus ExportPhotoshopCanUseCompressor(PhotoshopExporterGlobals* g, Boolean* canUseCompressor,
                                         void* compressorSettings) {
    if (canUseCompressor == nullptr && compressorSettings == nullptr) return kErrParam;
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out == nullptr) return kErrNone;
    *out = nullptr;
    OwnedAtomContainer settings;
    if (VYStatus err = GraphicsExportGetSettingsAsAtomContainer(g->target, settings.out())) return err;
    VYSpatialSettings spatial;
    if (settings.get() == nullptr || !VYExporterReadSpatial(settings.get(), &spatial)) return kErrParam;
    if (spatial.depth == 0) {
        SInt32 input = 0;
        GraphicsExportGetInputImageDepth(g->target, &input);
        // An input depth of 0 is treated as 24, so the container never leaves here with a depth of
        // 0.
        spatial.depth = DepthForInput(input == 0 ? 24 : input);
        if (VYStatus err = VYExporterWriteSpatial(settings.get(), spatial)) return err;
    }
    *out = settings.release();
    return kErrNone;
}

VYStatus ExportPhotoshopDoUseCompressor(PhotoshopExporterGlobals* g, void* settingsContainer,
                                        ImageDescriptionHandle* outDesc) {
    if (outDesc != nullptr) *outDesc = nullptr;
    const auto settings = static_cast<VYAtomContainer>(settingsContainer);
    VYSpatialSettings spatial;
    if (settings == nullptr || !VYExporterReadSpatial(settings, &spatial)) return kErrParam;
    const SInt32 depth = spatial.depth;
    // A depth of 0 is refused here, because channel count and colour mode depend on a definite
    // depth.
    if (depth != 8 && depth != 24 && depth != 32 && depth != 40) return kErrParam;
    const bool indexed = depth == 8 || depth == 40;
    // A version 1 document holds at most 30,000 pixels a side.
    Rect bounds{};
    if (VYStatus err = GraphicsExportGetInputImageDimensions(g->target, &bounds)) return err;
    // The subtraction is done in 32 bits, so edges at -20000 and 20000 give 40000 and are rejected
    // rather than wrapping.
    const SInt32 width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0 || width > kVYPhotoshopMaxSide || height > kVYPhotoshopMaxSide) return kErrParam;

    OwnedHandle profile;
    // The profile is optional: a failure to get one, or one that does not suit the depth, drops it
    // without failing the export.
    if (GraphicsExportGetHuelinkProfile(g->target, profile.out()) != kErrNone) profile.reset();
    if (profile) {
        Boolean suits = false;
        if (ICMCheckHuelinkProfileColorSpace(profile.get(), 0, static_cast<OSType>(depth), &suits) != kErrNone || !suits)
            profile.reset();
    }
    const size_t profileSize = profile ? static_cast<size_t>(GetHandleSize(profile.get())) : 0;
    // Keeps the section length, 40 plus the profile size, within its 32-bit field.
    if (profileSize > 0xFFFFFFFFu - 40) return kErrParam;

    const ComponentInstance t = g->target;
    // The document may begin at a nonzero mark, so every later patch offset is counted from here.
    UInt32 start = 0;
    if (VYStatus err = GraphicsExportGetOutputMark(t, &start)) return err;
    // The header, with placeholder sizes.
    UInt8 header[kHeaderSize] = {};
    StoreBE32(header, FourCC("8BPS"));
    StoreBE16(header + 4, 1);
    // Three channels for 24, four for 32, and one for the indexed depths 8 and 40.
    StoreBE16(header + 12, static_cast<UInt16>(depth == 24 ? 3 : depth == 32 ? 4 : 1));
    StoreBE32(header + 14, kPlaceholderSide);
    StoreBE32(header + 18, kPlaceholderSide);
    StoreBE16(header + 22, 8);
    StoreBE16(header + 24, static_cast<UInt16>(indexed ? 2 : 3));
    if (VYStatus err = Write(t, header, sizeof header)) return err;
    // Height at 14 and width at 18 are adjacent, so one 8-byte patch covers both.
    const UInt32 heightAt = start + 14;
    // The colour mode data: 768 placeholder bytes when indexed.
    UInt8 planes[3 * kPlaneSize];
    UInt8 length[4];
    StoreBE32(length, indexed ? 3 * kPlaneSize : 0);
    if (VYStatus err = Write(t, length, 4)) return err;
    const UInt32 planesAt = start + kHeaderSize + 4;
    if (indexed) {
        std::memset(planes, kPlaceholder, sizeof planes);
        if (VYStatus err = Write(t, planes, sizeof planes)) return err;
    }
    // The image resources: the resolution, then the profile.
    UInt8 resources[4 + 12 + 16 + 12] = {};
    // The resolution resource is 12 bytes of header and 16 of data, 28 in all. A profile adds
    // another 12-byte header and its own bytes, hence 40 plus its size.
    StoreBE32(resources, static_cast<UInt32>(profile ? 40 + profileSize : 28));
    StoreBE32(resources + 4, FourCC("8BIM"));
    StoreBE16(resources + 8, kResolutionResource);
    StoreBE32(resources + 12, 16);
    PutResolution(resources + 16, kDefaultResolution, kDefaultResolution);
    const UInt32 resourcesAt = planesAt + (indexed ? 3 * kPlaneSize : 0);
    // Skips the 4-byte section length and the 12-byte resource header. With start at 0 this is 30
    // + 768 + 16 = 814 when indexed, and 46 otherwise.
    const UInt32 resolutionAt = resourcesAt + 16;
    size_t resourceBytes = 32;
    if (profile) {
        StoreBE32(resources + 32, FourCC("8BIM"));
        StoreBE16(resources + 36, kProfileResource);
        StoreBE32(resources + 40, static_cast<UInt32>(profileSize));
        resourceBytes += 12;
    }
    if (VYStatus err = Write(t, resources, resourceBytes)) return err;
    if (profile) {
        // Locked because the write is given a raw pointer into a relocatable block; unlocked
        // before the result is tested so that failure unlocks it too.
        HLock(profile.get());
        const VYStatus err = Write(t, *profile.get(), profileSize);
        HUnlock(profile.get());
        if (err) return err;
    }
    // The empty layer section and the compression field's placeholder.
    const UInt8 layersAndCompression[6] = {0, 0, 0, 0, 0x00, 0x78};
    if (VYStatus err = Write(t, layersAndCompression, sizeof layersAndCompression)) return err;
    UInt32 compressionAt = 0;
    if (VYStatus err = GraphicsExportGetOutputMark(t, &compressionAt)) return err;
    // The compression field is the last two bytes written, so its place is found from the mark,
    // whatever the profile's size.
    compressionAt -= 2;

    // The image data, by the base's own compressor step.
    ImageDescriptionHandle desc = nullptr;
    CTabHandle table = nullptr;
    UInt32 end = 0;
    // Sent to the base, as the same call to the target could come back to this routine.
    VYStatus err = GraphicsExportDoUseCompressor(g->base, settings, &desc);
    if (err == kErrNone && desc == nullptr) err = kErrParam;
    // Saved before the patches move the mark back into the document.
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &end);
    if (err == kErrNone && depth == 8) {
        err = GetImageDescriptionCTable(desc, &table);
        if (err == kErrNone && table == nullptr) err = kErrParam;
    } else if (err == kErrNone && depth == 40) {
        // Grey pixels need a colour table too, since the document is marked as indexed.
        if ((table = GetCTable(40)) == nullptr) err = kErrMemFull;
    }
    // The patches: size, colour planes, compression, resolution; then the mark at the end.
    if (err == kErrNone) {
        UInt8 size[8];
        // The size comes from the description of the compressed image, not from the input bounds.
        // Its 16-bit fields are widened to 32: 640 becomes 00 00 02 80.
        StoreBE32(size, static_cast<UInt16>(LoadBE16(*desc + kIDHeight)));
        StoreBE32(size + 4, static_cast<UInt16>(LoadBE16(*desc + kIDWidth)));
        err = WriteAt(t, heightAt, size, sizeof size);
    }
    if (err == kErrNone && indexed) {
        FillPlanes(table, planes);
        err = WriteAt(t, planesAt, planes, sizeof planes);
    }
    if (err == kErrNone) {
        UInt8 compression[2];
        // Keeps just the low bit of the version, so the field is 0 for raw data or 1 for
        // run-length packed rows.
        StoreBE16(compression, static_cast<UInt16>(LoadBE16(*desc + kIDVersion) & 1));
        err = WriteAt(t, compressionAt, compression, sizeof compression);
    }
    if (err == kErrNone) {
        UInt8 resolution[16];
        PutResolution(resolution, static_cast<Fixed>(LoadBE32(*desc + kIDHRes)),
                      static_cast<Fixed>(LoadBE32(*desc + kIDVRes)));
        err = WriteAt(t, resolutionAt, resolution, sizeof resolution);
    }
    // Returns the mark to the end of the image data, so that later output does not overwrite the
    // document.
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, end);
    if (table != nullptr) DisposeCTable(table);
    // The description passes to the caller only on success and when it was asked for; otherwise it
    // is disposed of here.
    if (err == kErrNone && outDesc != nullptr)
        *outDesc = desc;
    else
        DisposeHandle(desc);
    return err;
}
