// The TIFF graphics exporter's routines: Open and Close around the base, the options (depth 24 and no
// compression while Exif is on), the settings container and text, and the TIFF compressor's 'copa' with the
// RGB thumbnail drawn by the base.
#include <cstring>

#include "export/graphics/tiff/tiff_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// Holds the TIFF options in the globals and turns them into settings for storage, for display and
// for the TIFF compressor. Setters store a value and then restore the one rule between options,
// that Exif forces depth 24 and no compression. For the compressor, the exporter's own settings
// container is fetched, a depth of 0 is replaced by a real one, and a second container with the
// TIFF details is packed inside it. The globals own the metadata list and the profile, which Close
// frees.
constexpr OSType kTIFFCodecType = FourCC("tiff");
constexpr OSType kByteOrderAtom = FourCC("tife");
constexpr OSType kCompressionAtom = FourCC("tifc");
constexpr OSType kExifAtom = FourCC("exif");
constexpr OSType kThumbnailAtom = FourCC("thum");
constexpr OSType kProfileAtom = FourCC("iccp");
constexpr OSType kThumbnailInfoAtom = FourCC("titi");
constexpr OSType kThumbnailPixelsAtom = FourCC("tith");
constexpr UInt32 kTIFFQuality = 1024;
constexpr UInt32 kWorldFlags = 0x1000;

using OwnedGWorld = Owned<GWorldPtr, DisposeGWorld>;

// Grey depths are 32 plus the bits per sample: 34 is 32 + 2 for 4 greys, and 40 is 32 + 8 for 256.
// A depth of 16 is refused.
bool AcceptedDepth(SInt32 depth) {
    switch (depth) {
        case 0: case 1: case 2: case 4: case 8: case 24: case 32: case 33: case 34: case 36: case 40:
            return true;
        default:
            return false;
    }
}

// The result counts from 1 in the exporter's string list: depth 36 gives 8, "16 greys". Depth 0
// takes the default, 2, "Best depth".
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

// Runs after the options are written, so a setter can succeed without its value lasting: with Exif
// on, setting depth 8 returns no error and the depth is still 24. The values replaced are not
// remembered, so turning Exif off later doesn't bring them back.
void KeepInvariant(TIFFExporterGlobals* g) {
    if (g->exifEnabled) {
        g->depth = 24;
        g->compressionMethod = kTIFFCompressionNone;
    }
}

// A null source is no error and gives a null copy, which is how a profile is cleared or reported
// as absent.
VYStatus CopyHandle(Handle from, Handle* copy) {
    *copy = nullptr;
    if (from == nullptr) return kErrNone;
    return VYrHandToHand(from, copy);
}

// Puts one atom with ID 1 at the top level of the container, so the atom type alone tells the
// entries apart.
VYStatus InsertRoot(VYAtomContainer c, OSType type, const void* data, size_t size) {
    return VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
}

VYStatus InsertRootHandle(VYAtomContainer c, OSType type, Handle h) {
    // The insertion can allocate and so move unlocked blocks, and *h has to stay valid while it is
    // read. The unlock comes before the error is returned, so it happens on failure too.
    HLock(h);
    const VYStatus err = InsertRoot(c, type, *h, static_cast<size_t>(GetHandleSize(h)));
    HUnlock(h);
    return err;
}

// 'titi' and 'tith': the input drawn by the base into a world of the fitted size, packed as rows of
// width x 3 bytes of red, green and blue.
VYStatus InsertThumbnail(TIFFExporterGlobals* g, VYAtomContainer codec) {
    Rect dims{};
    if (VYStatus err = GraphicsExportGetInputImageDimensions(g->target, &dims)) return err;
    SInt32 w = 0, h = 0;
    if (VYStatus err = VYExporterFitThumbnail(SInt32{dims.right} - dims.left, SInt32{dims.bottom} - dims.top,
                                              g->thumbnailMaxWidth, g->thumbnailMaxHeight, &w, &h))
        return err;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    // Five big-endian 32-bit fields. A thumbnail of 160 x 120 gives 1, 160, 120, 24 and 480, and
    // its pixels then take 480 x 120 = 57600 bytes.
    UInt8 info[20];
    StoreBE32(info, 1);
    StoreBE32(info + 4, static_cast<UInt32>(w));
    StoreBE32(info + 8, static_cast<UInt32>(h));
    StoreBE32(info + 12, 24);
    StoreBE32(info + 16, static_cast<UInt32>(rowBytes));
    // If a later step fails, this atom is already in the container; the caller then discards the
    // whole container.
    if (VYStatus err = InsertRoot(codec, kThumbnailInfoAtom, info, sizeof info)) return err;
    // Drawn into a 32-bit world, the one colour depth every input draws into.
    const Rect frame{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
    // The owner disposes of the world on each return below.
    OwnedGWorld world;
    if (VYStatus err = VYNewGWorld(world.out(), k32ARGBPixelFormat, &frame, nullptr, nullptr, kWorldFlags))
        return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Drawing may change the current port and device, so both are saved here and put back before
    // the result is looked at. A failed draw restores them as well.
    GetGWorld(&savedPort, &savedDevice);
    const VYStatus drawn = GraphicsExportDrawInputImage(g->target, reinterpret_cast<CGrafPtr>(world.get()), nullptr,
                                                        nullptr, &frame);
    SetGWorld(savedPort, savedDevice);
    if (drawn) return drawn;
    OwnedHandle pixels(NewHandle(static_cast<Size>(rowBytes * static_cast<size_t>(h))));
    if (!pixels) return MemErrorOr(kErrMemFull);
    PixMapHandle pm = GetGWorldPixMap(world.get());
    // The pixels must be locked before their address is taken, and stay so until the copy is done.
    LockPixels(pm);
    const auto* src = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
    // A world's rows can be padded beyond 4 x w bytes, so the source advances by its own row size
    // while the packed rows advance by exactly 3 x w.
    const ptrdiff_t srcRow = GetPixRowBytes(pm);
    // The handle isn't locked; the pointer holds because nothing in the loops allocates memory.
    auto* dst = reinterpret_cast<UInt8*>(*pixels.get());
    for (SInt32 y = 0; y < h; ++y) {
        const UInt8* s = src + y * srcRow;
        UInt8* d = dst + static_cast<size_t>(y) * rowBytes;
        for (SInt32 x = 0; x < w; ++x) {
            // Source pixels are alpha, red, green, blue, and the alpha byte is skipped. For x = 1,
            // bytes 5, 6 and 7 go to bytes 3, 4 and 5.
            d[3 * x] = s[4 * x + 1];
            d[3 * x + 1] = s[4 * x + 2];
            d[3 * x + 2] = s[4 * x + 3];
        }
    }
    UnlockPixels(pm);
    return InsertRootHandle(codec, kThumbnailPixelsAtom, pixels.get());
}

}  // namespace

VYStatus ExportTIFFOpen(TIFFExporterGlobals*, ComponentInstance self) {
    TIFFExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterTIFF])) return err;
    g->compressionMethod = kTIFFCompressionPackBits;
    // This is 72.0 in 16.16 fixed point (0x48 = 72). It doesn't set resolutionSet, which decides
    // whether the resolution goes into the settings.
    g->hRes = g->vRes = 0x00480000;
    return kErrNone;
}

VYStatus ExportTIFFClose(TIFFExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYFormatExporterCloseBase(g);
    // The list and the profile are reachable only through the globals, so they go before the
    // globals do.
    if (g->metaData != nullptr) DisposeUserData(g->metaData);
    DisposeHandle(g->profile);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ExportTIFFSetMetaData(TIFFExporterGlobals* g, void* userData) {
    if (g->metaData != nullptr) DisposeUserData(g->metaData);
    // The pointer is cleared before the copy is tried, so a failed copy can't leave it on the
    // disposed list.
    g->metaData = nullptr;
    const VYStatus err = VYExporterCopyUserData(static_cast<UserData>(userData), &g->metaData);
    KeepInvariant(g);
    return err;
}

VYStatus ExportTIFFGetMetaData(TIFFExporterGlobals* g, void* userData) {
    if (userData == nullptr) return kErrParam;
    // The entries are added to a list the caller already has; no new list is made.
    return VYExporterAppendUserData(g->metaData, static_cast<UserData>(userData));
}

VYStatus ExportTIFFSetCompressionMethod(TIFFExporterGlobals* g, SInt32 method) {
    // Only these two methods are accepted. With Exif on, PackBits passes this test and is then
    // replaced by no compression.
    if (method != kTIFFCompressionNone && method != kTIFFCompressionPackBits) return kErrParam;
    g->compressionMethod = method;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportTIFFGetCompressionMethod(TIFFExporterGlobals* g, SInt32* method) {
    if (method == nullptr) return kErrParam;
    *method = g->compressionMethod;
    return kErrNone;
}

VYStatus ExportTIFFSetResolution(TIFFExporterGlobals* g, Fixed horizontal, Fixed vertical) {
    g->hRes = horizontal;
    g->vRes = vertical;
    // From here on the settings container carries the resolution, even if the values equal the
    // defaults.
    g->resolutionSet = true;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportTIFFGetResolution(TIFFExporterGlobals* g, Fixed* horizontal, Fixed* vertical) {
    // The caller may ask for one of the two, but not for neither.
    if (horizontal == nullptr && vertical == nullptr) return kErrParam;
    if (horizontal != nullptr) *horizontal = g->hRes;
    if (vertical != nullptr) *vertical = g->vRes;
    return kErrNone;
}

VYStatus ExportTIFFSetDepth(TIFFExporterGlobals* g, SInt32 depth) {
    if (!AcceptedDepth(depth)) return kErrParam;
    g->depth = depth;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportTIFFGetDepth(TIFFExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

VYStatus ExportTIFFSetHuelinkProfile(TIFFExporterGlobals* g, Handle profile) {
    DisposeHandle(g->profile);
    // Cleared first for the same reason as the metadata list; a null profile leaves it cleared.
    g->profile = nullptr;
    const VYStatus err = CopyHandle(profile, &g->profile);
    KeepInvariant(g);
    return err;
}

VYStatus ExportTIFFGetHuelinkProfile(TIFFExporterGlobals* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    // The caller gets a handle of its own, or null when there is no profile, and never the one the
    // globals hold.
    return CopyHandle(g->profile, profile);
}

VYStatus ExportTIFFSetThumbnailEnabled(TIFFExporterGlobals* g, Boolean enable, SInt32 maxWidth, SInt32 maxHeight) {
    // Any non-zero flag is stored as 1. The size limits are kept even when thumbnails are off, so
    // they can be read back.
    g->thumbnailEnabled = enable ? 1 : 0;
    g->thumbnailMaxWidth = maxWidth;
    g->thumbnailMaxHeight = maxHeight;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportTIFFGetThumbnailEnabled(TIFFExporterGlobals* g, Boolean* enabled, SInt32* maxWidth,
                                       SInt32* maxHeight) {
    // Each result is optional, but at least one must be asked for.
    if (enabled == nullptr && maxWidth == nullptr && maxHeight == nullptr) return kErrParam;
    if (enabled != nullptr) *enabled = g->thumbnailEnabled;
    if (maxWidth != nullptr) *maxWidth = g->thumbnailMaxWidth;
    if (maxHeight != nullptr) *maxHeight = g->thumbnailMaxHeight;
    return kErrNone;
}

VYStatus ExportTIFFSetExifEnabled(TIFFExporterGlobals* g, Boolean enable) {
    // Turning Exif on changes depth and compression at once; turning it off leaves them at 24 and
    // none.
    g->exifEnabled = enable ? 1 : 0;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportTIFFGetExifEnabled(TIFFExporterGlobals* g, Boolean* enabled) {
    if (enabled == nullptr) return kErrParam;
    *enabled = g->exifEnabled;
    return kErrNone;
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus ExportTIFFGetSettingsAsAtomContainer(TIFFExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    // The owner frees the container on each error return, and the caller's pointer stays null
    // until everything has been stored.
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    // A depth of 0 is stored as 0 here, so saved settings keep meaning "as the image". From this
    // point on, the first error skips the remaining steps.
    VYStatus err = VYExporterWriteSpatial(
        c.get(), VYSpatialSettings{kTIFFCodecType, 0, static_cast<SInt16>(g->depth), kTIFFQuality});
    if (err == kErrNone && g->resolutionSet) err = VYExporterStoreResolution(c.get(), true, g->hRes, g->vRes);
    const UInt8 tife = g->littleEndian ? 1 : 0;
    if (err == kErrNone) err = VYExporterSetOption(c.get(), kByteOrderAtom, &tife, 1);
    if (err == kErrNone) {
        UInt8 tifc[4];
        // Numbers are stored big-endian, so the settings read the same on any host.
        StoreBE32(tifc, static_cast<UInt32>(g->compressionMethod));
        err = VYExporterSetOption(c.get(), kCompressionAtom, tifc, sizeof tifc);
    }
    if (err == kErrNone && g->metaData != nullptr) {
        OwnedHandle flat;
        err = VYExporterFlattenUserData(g->metaData, flat.out());
        if (err == kErrNone) {
            // Storing the option can move memory, so the flattened list is locked while its
            // address is in use.
            HLock(flat.get());
            err = VYExporterSetOption(c.get(), kVYSettingsMetaDataAtom, *flat.get(),
                                      static_cast<size_t>(GetHandleSize(flat.get())));
            HUnlock(flat.get());
        }
    }
    const UInt8 exif = g->exifEnabled ? 1 : 0;
    if (err == kErrNone) err = VYExporterSetOption(c.get(), kExifAtom, &exif, 1);
    if (err == kErrNone) {
        // Three big-endian fields: an enabled limit of 160 x 120 is stored as 1, 160, 120.
        UInt8 thum[12];
        StoreBE32(thum, g->thumbnailEnabled ? 1 : 0);
        StoreBE32(thum + 4, static_cast<UInt32>(g->thumbnailMaxWidth));
        StoreBE32(thum + 8, static_cast<UInt32>(g->thumbnailMaxHeight));
        err = VYExporterSetOption(c.get(), kThumbnailAtom, thum, sizeof thum);
    }
    // The profile is not part of these settings; it goes to the compressor from the globals.
    if (err != kErrNone) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus ExportTIFFSetSettingsFromAtomContainer(TIFFExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    // Without a video atom the container is ignored as a whole, whatever else it holds, and this
    // counts as success.
    if (VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr) == 0) return kErrNone;
    VYSpatialSettings spatial;
    // Depth and compression go through g->target to the checking setters. Their results are
    // dropped on purpose, so a value they refuse keeps the present one and the remaining options
    // are still read.
    if (VYExporterReadSpatial(settings, &spatial)) (void)GraphicsExportSetDepth(g->target, spatial.depth);
    if (VYExporterReadResolution(settings, &g->hRes, &g->vRes)) g->resolutionSet = true;
    UInt8 flag = 0;
    // A byte other than 0 or 1 is ignored and the present byte order stays.
    if (VYExporterReadOption(settings, kByteOrderAtom, &flag, 1) && flag <= 1) g->littleEndian = flag;
    UInt8 four[4];
    if (VYExporterReadOption(settings, kCompressionAtom, four, sizeof four))
        (void)GraphicsExportSetCompressionMethod(g->target, static_cast<SInt32>(LoadBE32(four)));
    // An unreadable 'meta' keeps the list there is.
    (void)VYExporterRestoreUserData(settings, &g->metaData);
    if (VYExporterReadOption(settings, kExifAtom, &flag, 1)) g->exifEnabled = flag;
    UInt8 thum[12];
    if (VYExporterReadOption(settings, kThumbnailAtom, thum, sizeof thum)) {
        // The three fields are taken together or, if the atom can't be read, not at all.
        g->thumbnailEnabled = LoadBE32(thum) != 0;
        g->thumbnailMaxWidth = static_cast<SInt32>(LoadBE32(thum + 4));
        g->thumbnailMaxHeight = static_cast<SInt32>(LoadBE32(thum + 8));
    }
    // Exif is read after depth and compression, so the rule is applied again: a container with
    // depth 8 and Exif on ends at depth 24.
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportTIFFGetSettingsAsText(TIFFExporterGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    // Starts empty and grows by a line at a time; the caller gets it only when all three lines are
    // in.
    OwnedHandle h(NewHandle(0));
    if (!h) return MemErrorOr(kErrMemFull);
    const ComponentInstance self = g->self;
    // Fetches the value's name and has it put into a template line: depth 36 gives "16 greys" for
    // "Depth: ^0". The name is a Pascal string, with its length in value[0] and its text from
    // value + 1.
    auto line = [&](SInt16 templateIndex, SInt16 valueIndex) -> VYStatus {
        Str255 value{};
        if (VYStatus err = GetComponentIndString(self, value, kTIFFExporterStringList, valueIndex)) return err;
        return VYExporterAppendTextLine(self, kTIFFExporterStringList, templateIndex, value + 1, value[0], h.get());
    };
    VYStatus err = line(1, DepthName(g->depth));
    // Strings 15 and 16 are whole lines with no place for a value, so none is passed.
    if (err == kErrNone)
        err = VYExporterAppendTextLine(self, kTIFFExporterStringList, g->littleEndian ? 16 : 15, nullptr, 0, h.get());
    if (err == kErrNone) err = line(17, g->compressionMethod == kTIFFCompressionNone ? 18 : 19);
    if (err != kErrNone) return err;
    *text = h.release();
    return kErrNone;
}

// ---- The compressor path -----------------------------------------------------------------------------

VYStatus ExportTIFFCanUseCompressor(TIFFExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings) {
    if (canUseCompressor == nullptr && compressorSettings == nullptr) return kErrParam;
    // The answer is the same for all options, since none of them leads away from the compressor.
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out == nullptr) return kErrNone;
    *out = nullptr;
    OwnedAtomContainer settings;
    // Fetched through g->target and not by a direct call, then completed below for the compressor.
    if (VYStatus err = GraphicsExportGetSettingsAsAtomContainer(g->target, settings.out())) return err;
    VYSpatialSettings spatial;
    if (!settings || !VYExporterReadSpatial(settings.get(), &spatial)) return kErrParam;
    // The compressor is given a definite depth. An input of 8 gives 8, while one of 16, which TIFF
    // doesn't accept here, or one that can't be read gives 24. Only the container changes;
    // g->depth stays 0, so the next image is judged afresh.
    if (spatial.depth == 0) {
        SInt32 input = 0;
        if (GraphicsExportGetInputImageDepth(g->target, &input) != kErrNone || input == 0) input = 24;
        spatial.depth = static_cast<SInt16>(AcceptedDepth(input) ? input : 24);
        if (VYStatus err = VYExporterWriteSpatial(settings.get(), spatial)) return err;
    }
    // Holds the TIFF details as atoms at its own top level, apart from the general settings it is
    // later packed into.
    OwnedAtomContainer codec;
    if (VYStatus err = VYNewAtomContainer(codec.out())) return err;
    const UInt8 tife = g->littleEndian ? 1 : 0;
    UInt8 tifc[4];
    StoreBE32(tifc, static_cast<UInt32>(g->compressionMethod));
    VYStatus err = InsertRoot(codec.get(), kByteOrderAtom, &tife, 1);
    if (err == kErrNone) err = InsertRoot(codec.get(), kCompressionAtom, tifc, sizeof tifc);
    // An absent profile or metadata list adds no atom, so the container holds these only when they
    // are set.
    if (err == kErrNone && g->profile != nullptr) err = InsertRootHandle(codec.get(), kProfileAtom, g->profile);
    if (err == kErrNone && g->metaData != nullptr) {
        OwnedHandle flat;
        err = VYExporterFlattenUserData(g->metaData, flat.out());
        if (err == kErrNone) err = InsertRootHandle(codec.get(), kVYSettingsMetaDataAtom, flat.get());
    }
    const UInt8 exif = g->exifEnabled ? 1 : 0;
    if (err == kErrNone) err = InsertRoot(codec.get(), kExifAtom, &exif, 1);
    // The thumbnail is drawn from the input now, so the input must already be set when thumbnails
    // are on.
    if (err == kErrNone && g->thumbnailEnabled) err = InsertThumbnail(g, codec.get());
    if (err == kErrNone) {
        // An atom container is itself a handle, so its bytes can be stored whole as a single
        // option. The lock keeps them in place meanwhile.
        HLock(codec.get());
        err = VYExporterSetOption(settings.get(), kVYSettingsCodecSettingsAtom, *codec.get(),
                                  static_cast<size_t>(GetHandleSize(codec.get())));
        HUnlock(codec.get());
    }
    // On failure the owners free both containers and the caller's pointer stays null.
    if (err != kErrNone) return err;
    *out = settings.release();
    return kErrNone;
}
