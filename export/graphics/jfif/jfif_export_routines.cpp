// The JFIF graphics exporter's routines: Open and Close around the base, the options (depth 24 while Exif is
// on), the settings container and text, and the choice between the transcode and the JPEG compressor.
#include <cstdio>
#include <cstring>

#include "export/graphics/jfif/jfif_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kJPEGCodecType = FourCC("jpeg");
// Atom types of the stored settings. ExportJFIFGetSettingsAsAtomContainer writes them and
// ExportJFIFSetSettingsFromAtomContainer reads them back, so a changed code makes settings stored
// earlier lose that option.
constexpr OSType kDontRecompressAtom = FourCC("dntr");
constexpr OSType kTargetSizeAtom = FourCC("dasz");
constexpr OSType kExifAtom = FourCC("exif");
constexpr OSType kByteOrderAtom = FourCC("tife");
constexpr OSType kThumbnailAtom = FourCC("thum");
constexpr OSType kKeepMarkersAtom = FourCC("cpum");
constexpr OSType kQuantTablesAtom = FourCC("jpqt");
// This type and the Exif directory's go into the compressor's own container in
// ExportJFIFCanUseCompressor, not into the exporter's stored settings.
constexpr OSType kProfileAtom = FourCC("iccp");
constexpr OSType kExifDirectoryAtom = FourCC("exdi");
// The top of the quality scale. A stored quality above it is ignored and the present one kept.
constexpr UInt32 kMaxQuality = 1024;

// Exif on means depth 24. Setters call this last, after their own change, so the rule holds
// whichever option came first: SetDepth(40) with Exif on succeeds and leaves the depth at 24.
void KeepInvariant(JFIFExporterGlobals* g) {
    if (g->exifEnabled) g->depth = 24;
}

// A copy of a handle's bytes in *copy (null for null).
VYStatus CopyHandle(Handle from, Handle* copy) {
    *copy = nullptr;
    // No handle is a valid value here, so null gives null and success.
    if (from == nullptr) return kErrNone;
    return VYrHandToHand(from, copy);
}

// Adds one atom at the root of the container. The ID is 1 each time, so a caller puts in each type
// once.
VYStatus InsertRoot(VYAtomContainer c, OSType type, const void* data, size_t size) {
    return VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
}

// The handle is locked because *h is a bare pointer into a block that the Memory Manager may move
// while the atom is being inserted. The status is kept aside so that the unlock also happens on
// failure. h must not be null.
VYStatus InsertRootHandle(VYAtomContainer c, OSType type, Handle h) {
    HLock(h);
    const VYStatus err = InsertRoot(c, type, *h, static_cast<size_t>(GetHandleSize(h)));
    HUnlock(h);
    return err;
}

// Like InsertRootHandle, but the bytes become an option of the exporter's settings instead of a
// root atom. h must not be null here either.
VYStatus SetOptionHandle(VYAtomContainer c, OSType type, Handle h) {
    HLock(h);
    const VYStatus err = VYExporterSetOption(c, type, *h, static_cast<size_t>(GetHandleSize(h)));
    HUnlock(h);
    return err;
}

}  // namespace

// The TIFF compressor that builds Exif directories, looked for as enabling Exif and making a directory
// look for it: components marked missing do not count. Missing: reported, -1856.
VYStatus VYJFIFFindTIFFCompressor(Component* found) {
    // The flags are 0 and the mask has one bit, so a component matches only if that bit is clear
    // in its own flags.
    ComponentDescription looking{FourCC("imco"), FourCC("tiff"), kVistrelManufacturer, 0, 0x20000000};
    const Component c = FindNextComponent(nullptr, &looking);
    // Stored before the test, so the caller's variable is null, not stale, when nothing was found.
    if (found != nullptr) *found = c;
    if (c != nullptr) return kErrNone;
    // With the mask cleared the report describes the compressor by type, subtype and manufacturer,
    // with no condition on flags.
    looking.componentFlagsMask = 0;
    VYReportMissingSoftware(&looking);
    return kErrMissingComponent;
}

// The first parameter is ignored because the storage does not exist until NewComponentGlobals
// makes it. The base is opened next, and the JFIF defaults are set once it has succeeded.
VYStatus ExportJFIFOpen(JFIFExporterGlobals*, ComponentInstance self) {
    JFIFExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterJFIF])) return err;
    g->quality = kJFIFDefaultQuality;
    // Fixed numbers hold the whole part in the upper 16 bits: 0x0048 is 72, so this is 72.0 each
    // way. resolutionSet is not touched, so this default is not written into the settings.
    g->hRes = g->vRes = 0x00480000;
    return kErrNone;
}

// Null globals mean Open got no storage, and there is nothing to free. The globals go last because
// the handles and the user data are reached through them.
VYStatus ExportJFIFClose(JFIFExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    VYFormatExporterCloseBase(g);
    if (g->metaData != nullptr) DisposeUserData(g->metaData);
    DisposeHandle(g->profile);
    DisposeHandle(g->quantTables);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ExportJFIFSetDontRecompress(JFIFExporterGlobals* g, Boolean dontRecompress) {
    // Any nonzero Boolean is stored as 1, so the getter gives back 0 or 1.
    g->dontRecompress = dontRecompress ? 1 : 0;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetDontRecompress(JFIFExporterGlobals* g, Boolean* dontRecompress) {
    if (dontRecompress == nullptr) return kErrParam;
    *dontRecompress = g->dontRecompress;
    return kErrNone;
}

// The exporter keeps its own copy of the list. The field is cleared between disposing the old list
// and copying the new one, so a failed copy leaves no metadata rather than a pointer to a disposed
// list.
VYStatus ExportJFIFSetMetaData(JFIFExporterGlobals* g, void* userData) {
    if (g->metaData != nullptr) DisposeUserData(g->metaData);
    g->metaData = nullptr;
    const VYStatus err = VYExporterCopyUserData(static_cast<UserData>(userData), &g->metaData);
    KeepInvariant(g);
    return err;
}

// Adds the items to a list the caller already has; the exporter's own list is not handed out.
VYStatus ExportJFIFGetMetaData(JFIFExporterGlobals* g, void* userData) {
    if (userData == nullptr) return kErrParam;
    return VYExporterAppendUserData(g->metaData, static_cast<UserData>(userData));
}

// 0 switches the limit off.
VYStatus ExportJFIFSetTargetDataSize(JFIFExporterGlobals* g, UInt32 targetDataSize) {
    g->targetDataSize = targetDataSize;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetTargetDataSize(JFIFExporterGlobals* g, UInt32* targetDataSize) {
    if (targetDataSize == nullptr) return kErrParam;
    *targetDataSize = g->targetDataSize;
    return kErrNone;
}

VYStatus ExportJFIFSetCompressionQuality(JFIFExporterGlobals* g, CodecQ quality) {
    g->quality = quality;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetCompressionQuality(JFIFExporterGlobals* g, CodecQ* quality) {
    if (quality == nullptr) return kErrParam;
    *quality = g->quality;
    return kErrNone;
}

VYStatus ExportJFIFSetResolution(JFIFExporterGlobals* g, Fixed horizontal, Fixed vertical) {
    g->hRes = horizontal;
    g->vRes = vertical;
    // Marks the resolution as chosen, which is what lets the settings container carry it.
    g->resolutionSet = true;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetResolution(JFIFExporterGlobals* g, Fixed* horizontal, Fixed* vertical) {
    // Either pointer may be null to ask for one direction, but not both.
    if (horizontal == nullptr && vertical == nullptr) return kErrParam;
    if (horizontal != nullptr) *horizontal = g->hRes;
    if (vertical != nullptr) *vertical = g->vRes;
    return kErrNone;
}

VYStatus ExportJFIFSetDepth(JFIFExporterGlobals* g, SInt32 depth) {
    // 32 is accepted as another way to ask for 24. After this 0 (best depth), 24 and 40 (256
    // greys) pass; 8, for example, gives kErrParam and the old depth stays.
    if (depth == 32) depth = 24;
    if (depth != 0 && depth != 24 && depth != 40) return kErrParam;
    g->depth = depth;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetDepth(JFIFExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

// Frees the old profile before copying the new one and clears the field in between, so a failed
// copy leaves no profile. Passing null removes the profile.
VYStatus ExportJFIFSetHuelinkProfile(JFIFExporterGlobals* g, Handle profile) {
    DisposeHandle(g->profile);
    g->profile = nullptr;
    const VYStatus err = CopyHandle(profile, &g->profile);
    KeepInvariant(g);
    return err;
}

// The caller gets a copy of its own to dispose, or null with kErrNone when no profile is set.
VYStatus ExportJFIFGetHuelinkProfile(JFIFExporterGlobals* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    return CopyHandle(g->profile, profile);
}

VYStatus ExportJFIFSetThumbnailEnabled(JFIFExporterGlobals* g, Boolean enable, SInt32 maxWidth, SInt32 maxHeight) {
    // The maximum sizes are stored as given even when enable is false, so the getter returns them
    // either way.
    g->thumbnailEnabled = enable ? 1 : 0;
    g->thumbnailMaxWidth = maxWidth;
    g->thumbnailMaxHeight = maxHeight;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetThumbnailEnabled(JFIFExporterGlobals* g, Boolean* enabled, SInt32* maxWidth,
                                       SInt32* maxHeight) {
    if (enabled == nullptr && maxWidth == nullptr && maxHeight == nullptr) return kErrParam;
    if (enabled != nullptr) *enabled = g->thumbnailEnabled;
    if (maxWidth != nullptr) *maxWidth = g->thumbnailMaxWidth;
    if (maxHeight != nullptr) *maxHeight = g->thumbnailMaxHeight;
    return kErrNone;
}

VYStatus ExportJFIFSetExifEnabled(JFIFExporterGlobals* g, Boolean enable) {
    // Turning Exif off needs no compressor, and leaves the depth at the 24 that Exif forced until
    // it is set again.
    if (!enable) {
        g->exifEnabled = false;
        return kErrNone;
    }
    // Exif needs the TIFF compressor for its directory. If that is missing, Exif ends off even if
    // it was on before, and the caller gets the error.
    if (VYStatus err = VYJFIFFindTIFFCompressor(nullptr)) {
        g->exifEnabled = false;
        return err;
    }
    g->exifEnabled = true;
    KeepInvariant(g);
    return kErrNone;
}

VYStatus ExportJFIFGetExifEnabled(JFIFExporterGlobals* g, Boolean* enabled) {
    if (enabled == nullptr) return kErrParam;
    *enabled = g->exifEnabled;
    return kErrNone;
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus ExportJFIFGetSettingsAsAtomContainer(JFIFExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    // Owns the container until release at the end, so the error returns free it and *settings
    // stays null.
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    const UInt8 dntr = g->dontRecompress ? 1 : 0;
    VYStatus err = VYExporterSetOption(c.get(), kDontRecompressAtom, &dntr, 1);
    // From here each step runs only if those before it succeeded, and the first error is the one
    // returned.
    if (err == kErrNone)
        err = VYExporterWriteSpatial(c.get(), VYSpatialSettings{kJPEGCodecType, 0, static_cast<SInt16>(g->depth),
                                                                g->quality});
    if (err == kErrNone && g->resolutionSet) err = VYExporterStoreResolution(c.get(), true, g->hRes, g->vRes);
    if (err == kErrNone && g->targetDataSize != 0) {
        UInt8 dasz[4];
        // Stored big-endian whatever the host's byte order: 5000 is 0x1388 and becomes the bytes
        // 00 00 13 88. The reader uses LoadBE32 to match.
        StoreBE32(dasz, g->targetDataSize);
        err = VYExporterSetOption(c.get(), kTargetSizeAtom, dasz, sizeof dasz);
    }
    if (err == kErrNone && g->metaData != nullptr) {
        OwnedHandle flat;
        // User data is a live list, so it has to be flattened to plain bytes before it can go into
        // an atom.
        err = VYExporterFlattenUserData(g->metaData, flat.out());
        if (err == kErrNone) err = SetOptionHandle(c.get(), kVYSettingsMetaDataAtom, flat.get());
    }
    const UInt8 exif = g->exifEnabled ? 1 : 0;
    const UInt8 tife = g->exifLittleEndian ? 1 : 0;
    if (err == kErrNone) err = VYExporterSetOption(c.get(), kExifAtom, &exif, 1);
    if (err == kErrNone) err = VYExporterSetOption(c.get(), kByteOrderAtom, &tife, 1);
    if (err == kErrNone) {
        // Three big-endian 32-bit numbers: the enabled flag at 0, the maximum width at 4 and the
        // maximum height at 8.
        UInt8 thum[12];
        StoreBE32(thum, g->thumbnailEnabled ? 1 : 0);
        StoreBE32(thum + 4, static_cast<UInt32>(g->thumbnailMaxWidth));
        StoreBE32(thum + 8, static_cast<UInt32>(g->thumbnailMaxHeight));
        err = VYExporterSetOption(c.get(), kThumbnailAtom, thum, sizeof thum);
    }
    // Written when on; the reader leaves the flag alone if the atom is absent.
    if (err == kErrNone && g->keepOtherMarkers) {
        const UInt8 cpum = 1;
        err = VYExporterSetOption(c.get(), kKeepMarkersAtom, &cpum, 1);
    }
    if (err == kErrNone && g->quantTables != nullptr) err = SetOptionHandle(c.get(), kQuantTablesAtom, g->quantTables);
    if (err != kErrNone) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus ExportJFIFSetSettingsFromAtomContainer(JFIFExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    // A container without a video atom has nothing for this exporter, which counts as success and
    // changes nothing.
    if (video == 0) return kErrNone;
    VYStatus result = kErrNone;
    UInt8 flag = 0;
    // Each option is optional: one that cannot be read leaves the present value in place.
    if (VYExporterReadOption(settings, kDontRecompressAtom, &flag, 1)) g->dontRecompress = flag ? 1 : 0;
    VYSpatialSettings spatial;
    // The depth goes through the target's own setter, so a component built on this one can take
    // part. When the target is this exporter, 32 becomes 24 and an unsupported depth is refused.
    // The refusal is ignored, so one bad value does not stop the remaining options.
    if (VYExporterReadSpatial(settings, &spatial)) {
        (void)GraphicsExportSetDepth(g->target, spatial.depth);
        if (spatial.quality <= kMaxQuality) g->quality = spatial.quality;
    }
    UInt8 four[4];
    if (VYExporterReadOption(settings, kTargetSizeAtom, four, sizeof four)) g->targetDataSize = LoadBE32(four);
    if (VYExporterReadResolution(settings, &g->hRes, &g->vRes)) g->resolutionSet = true;
    // An unreadable 'meta' keeps the list there is.
    (void)VYExporterRestoreUserData(settings, &g->metaData);
    if (VYExporterReadOption(settings, kExifAtom, &flag, 1)) {
        if (flag == 0) {
            g->exifEnabled = false;
        } else if (VYStatus err = VYJFIFFindTIFFCompressor(nullptr)) {
            // A missing TIFF compressor switches Exif off, but the error is only noted: the
            // options below are still read, and it is returned at the end.
            g->exifEnabled = false;
            result = err;
        } else {
            g->exifEnabled = true;
        }
    }
    if (VYExporterReadOption(settings, kByteOrderAtom, &flag, 1)) g->exifLittleEndian = flag ? 1 : 0;
    UInt8 thum[12];
    if (VYExporterReadOption(settings, kThumbnailAtom, thum, sizeof thum)) {
        g->thumbnailEnabled = LoadBE32(thum) != 0;
        g->thumbnailMaxWidth = static_cast<SInt32>(LoadBE32(thum + 4));
        g->thumbnailMaxHeight = static_cast<SInt32>(LoadBE32(thum + 8));
    }
    if (VYExporterReadOption(settings, kKeepMarkersAtom, &flag, 1)) g->keepOtherMarkers = flag ? 1 : 0;
    if (const VYAtom q = VYFindChildByID(settings, video, kQuantTablesAtom, 1, nullptr)) {
        // The tables are copied into a new handle and swapped in after the copy succeeds. A failed
        // read or a lack of memory keeps the old ones.
        OwnedHandle tables(NewHandle(0));
        if (tables && VYCopyAtomDataToHandle(settings, q, tables.get()) == kErrNone) {
            DisposeHandle(g->quantTables);
            g->quantTables = tables.release();
        }
    }
    // Comes after both depth and Exif have been read, because the container may hold a pair that
    // does not fit: depth 40 with Exif on ends as 24.
    KeepInvariant(g);
    return result;
}

VYStatus ExportJFIFGetSettingsAsText(JFIFExporterGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    OwnedHandle h(NewHandle(0));
    if (!h) return MemErrorOr(kErrMemFull);
    const ComponentInstance self = g->self;
    // Adds one line: fetches string valueIndex and puts it into the template string templateIndex.
    // The value is a Pascal string, with its length in byte 0 and its text from byte 1.
    auto line = [&](SInt16 templateIndex, SInt16 valueIndex) -> VYStatus {
        Str255 value{};
        if (VYStatus err = GetComponentIndString(self, value, kJFIFExporterStringList, valueIndex)) return err;
        return VYExporterAppendTextLine(self, kJFIFExporterStringList, templateIndex, value + 1, value[0], h.get());
    };
    VYStatus err = kErrNone;
    // When the data is copied the depth, quality and target size have no effect, so the text is
    // this one line.
    if (g->dontRecompress) {
        err = VYExporterAppendTextLine(self, kJFIFExporterStringList, 1, nullptr, 0, h.get());
    } else {
        // These are numbers in the string list: 4 for 24 or 32 bits, 5 for 40, and 3, "Best
        // depth", for anything else, 0 included.
        const SInt16 depthName = g->depth == 24 || g->depth == 32 ? 4 : g->depth == 40 ? 5 : 3;
        const UInt32 q = g->quality;
        // Each name covers a band around a round value of the scale: 512 falls in 384 to 639 and
        // reads "Medium" (9), while 896 and up reads "Best" (11).
        const SInt16 qualityName = q <= 127 ? 7 : q <= 383 ? 8 : q <= 639 ? 9 : q <= 895 ? 10 : 11;
        err = line(2, depthName);
        if (err == kErrNone) err = line(6, qualityName);
        if (err == kErrNone) {
            char size[16];
            // An unsigned 32-bit number has at most 10 digits, so 16 bytes always hold it with its
            // terminator. With no limit set the line shows 0.
            const int n = std::snprintf(size, sizeof size, "%u", static_cast<unsigned>(g->targetDataSize));
            err = VYExporterAppendTextLine(self, kJFIFExporterStringList, 12, reinterpret_cast<const UInt8*>(size),
                                           static_cast<size_t>(n), h.get());
        }
    }
    if (err != kErrNone) return err;
    *text = h.release();
    return kErrNone;
}

// ---- The paths ---------------------------------------------------------------------------------------

VYStatus ExportJFIFCanTranscode(JFIFExporterGlobals* g, Boolean* canTranscode) {
    if (canTranscode == nullptr) return kErrParam;
    *canTranscode = false;
    Boolean mayRead = false;
    if (VYStatus err = GraphicsExportMayExporterReadInputData(g->target, &mayRead)) return err;
    // Input that may not be read is a plain "no", not an error.
    if (!mayRead) return kErrNone;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = GraphicsExportGetInputImageDescription(g->target, &desc)) return err;
    // The description belongs to this routine once returned, and held disposes it on every path
    // below.
    OwnedHandle held(reinterpret_cast<Handle>(desc));
    ImageDescriptionFields f{};
    // Copying needs input that is already JPEG. With Exif on the input must also be 24-bit, so a
    // grey JPEG of depth 40 can be copied with Exif off but not with it on.
    if (desc != nullptr && GetImageDescriptionFields(desc, &f) == kErrNone && f.cType == kJPEGCodecType)
        *canTranscode = !g->exifEnabled || f.depth == 24;
    return kErrNone;
}

VYStatus ExportJFIFCanUseCompressor(JFIFExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings) {
    // The caller may ask for the answer, the settings or both. With compressorSettings null the
    // routine ends after the yes.
    if (canUseCompressor == nullptr && compressorSettings == nullptr) return kErrParam;
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    // The untyped parameter is really the address of an atom container, which the caller owns on
    // success. It is set to null first, so an error does not leave an old value in it.
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out == nullptr) return kErrNone;
    *out = nullptr;
    OwnedAtomContainer settings;
    // Asked of the target, not of this file's routine directly, so a component that overrides the
    // settings has its version used.
    if (VYStatus err = GraphicsExportGetSettingsAsAtomContainer(g->target, settings.out())) return err;
    if (!settings) return kErrParam;
    VYAtom video = 0;
    if (VYStatus err = VYExporterEnsureVideoAtom(settings.get(), &video)) return err;
    // The compressor's own container, root atoms in this order.
    OwnedHandle directory;
    // With Exif off the directory stays empty, and the insert further down is skipped.
    if (g->exifEnabled)
        if (VYStatus err = VYJFIFMakeExifDirectory(g, directory.out())) return err;
    OwnedAtomContainer codec;
    if (VYStatus err = VYNewAtomContainer(codec.out())) return err;
    VYStatus err = kErrNone;
    if (g->profile != nullptr) err = InsertRootHandle(codec.get(), kProfileAtom, g->profile);
    // With Exif on the metadata is not given as an atom of its own; the compressor gets the Exif
    // directory instead.
    if (err == kErrNone && g->metaData != nullptr && !g->exifEnabled) {
        OwnedHandle flat;
        err = VYExporterFlattenUserData(g->metaData, flat.out());
        if (err == kErrNone) err = InsertRootHandle(codec.get(), kVYSettingsMetaDataAtom, flat.get());
    }
    const UInt8 exif = g->exifEnabled ? 1 : 0;
    if (err == kErrNone) err = InsertRoot(codec.get(), kExifAtom, &exif, 1);
    if (err == kErrNone && directory) err = InsertRootHandle(codec.get(), kExifDirectoryAtom, directory.get());
    if (err == kErrNone && g->quantTables != nullptr)
        err = InsertRootHandle(codec.get(), kQuantTablesAtom, g->quantTables);
    // An atom container is itself a handle, so the whole codec container goes into the settings as
    // the bytes of one option.
    if (err == kErrNone) err = SetOptionHandle(settings.get(), kVYSettingsCodecSettingsAtom, codec.get());
    if (err != kErrNone) return err;
    *out = settings.release();
    return kErrNone;
}
